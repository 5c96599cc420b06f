#include "ListFollower.h"

#include "ComponentError.h"

namespace velmora {

ListFollower::ListFollower(Source source, std::function<ChangeMark()> readMark)
    : m_source(std::move(source)), m_watch(std::move(readMark))
{
}

const std::shared_ptr<RowSet>& ListFollower::read()
{
    drop();
    m_watch.start();
    std::unique_ptr<RowSet> rows = m_source.read();
    if (!rows)
        throw ComponentError(QStringLiteral("一覧を受け取れませんでした"));
    m_rows = std::shared_ptr<RowSet>(rows.release());
    return m_rows;
}

void ListFollower::beginRead()
{
    drop();
    m_watch.start();
}

void ListFollower::endRead(std::shared_ptr<RowSet> rows)
{
    if (!rows)
        throw ComponentError(QStringLiteral("一覧を受け取れませんでした"));
    m_rows = std::move(rows);
}

void ListFollower::drop()
{
    m_rows.reset();
    m_watch.forget();
    m_names.clear();
    m_namesKnown = false;
}

ListFollower::Step ListFollower::follow(Look look)
{
    if (!m_rows)
        return {};
    if (!m_watch.known())
        return {look == Look::Always ? Step::ReadAgain : Step::Blind};
    std::optional<ChangeMark> now = m_watch.look();
    if (!now) {
        if (look == Look::IfMoved)
            return {};
        now = m_watch.mark();
    }
    const ChangeMark& since = m_watch.mark();
    if (now->rights != since.rights)
        return {Step::RightsChanged, 0, now->rights};
    if (now->generation != since.generation)
        return {Step::ReadAgain};
    const ListChanges changes = m_source.changes(since);
    if (!changes.rows)
        return {Step::ReadAgain, int(changes.changed.size())};
    const int applied = apply(changes);
    m_watch.moveTo(*now);
    return {applied > 0 ? Step::Patched : Step::Unchanged, applied};
}

int ListFollower::apply(const ListChanges& changes)
{
    RowSet& rows = *m_rows;
    const int idColumn = rows.columnIndex(QStringLiteral("ID"));
    if (idColumn < 0)
        throw ComponentError(QStringLiteral("一覧に ID の列がありません"));
    const int namedColumn =
        m_source.namedIdField.isEmpty() ? -1 : rows.columnIndex(m_source.namedIdField);
    const int nameColumn = m_source.nameField.isEmpty() ? -1 : rows.columnIndex(m_source.nameField);
    const bool names = namedColumn >= 0 && nameColumn >= 0;
    const bool renames = names && changes.names && changes.names->RecordCount() > 0;
    // The names as the rows show them before this look's rows come in: a
    // row that comes in already bearing a new name must not make its
    // record's rename look like no change to the others.
    if (renames && !m_namesKnown)
        gatherNames(namedColumn, nameColumn);

    const RowSet& in = *changes.rows;
    // The incoming rows in the list's own column order.
    QList<int> from;
    for (const ColumnInfo& column : rows.columns())
        from << in.columnIndex(column.name);
    int applied = 0;
    QSet<qint32> shown;
    for (int p = 0; p < in.RecordCount(); ++p) {
        QList<QVariant> values;
        values.reserve(from.size());
        for (const int c : std::as_const(from))
            values << (c < 0 ? QVariant() : in.value(p, c));
        shown.insert(values.value(idColumn).toInt());
        // A record no row showed so far: all its rows are this look's.
        if (names && m_namesKnown) {
            const qint32 named = values.value(namedColumn).toInt();
            if (!m_names.contains(named))
                m_names.insert(named, values.value(nameColumn).toString());
        }
        if (rows.upsertRow(idColumn, std::move(values)))
            ++applied;
    }
    for (const qint32 id : changes.changed)
        if (!shown.contains(id) && rows.removeRow(idColumn, id))
            ++applied;
    if (renames)
        applied += followNames(*changes.names, idColumn, namedColumn, nameColumn);
    return applied;
}

void ListFollower::gatherNames(int namedColumn, int nameColumn)
{
    const RowSet& rows = *m_rows;
    // Each record's name is read once, however many rows show it: all its
    // rows show the same, read with them in one read and patched together.
    for (int p = 0; p < rows.RecordCount(); ++p) {
        const qint32 id = rows.value(p, namedColumn).toInt();
        if (!m_names.contains(id))
            m_names.insert(id, rows.value(p, nameColumn).toString());
    }
    m_namesKnown = true;
}

int ListFollower::followNames(const RowSet& names, int idColumn, int namedColumn, int nameColumn)
{
    const int inId = names.columnIndex(QStringLiteral("ID"));
    const int inName = names.columnIndex(m_source.nameField);
    if (inId < 0 || inName < 0)
        return 0;
    QHash<qint32, QString> renamed;
    for (int p = 0; p < names.RecordCount(); ++p) {
        const qint32 id = names.value(p, inId).toInt();
        const QString name = names.value(p, inName).toString();
        const auto shown = m_names.constFind(id);
        if (shown != m_names.cend() && *shown != name)
            renamed.insert(id, name);
        m_names.insert(id, name);
    }
    if (renamed.isEmpty())
        return 0;
    RowSet& rows = *m_rows;
    // The rows of those records, gathered first: each patch moves rows.
    QList<QList<QVariant>> patched;
    for (int p = 0; p < rows.RecordCount(); ++p) {
        const auto name = renamed.constFind(rows.value(p, namedColumn).toInt());
        if (name == renamed.cend() || rows.value(p, nameColumn).toString() == *name)
            continue;
        QList<QVariant> values;
        values.reserve(rows.columnCount());
        for (int c = 0; c < rows.columnCount(); ++c)
            values << (c == nameColumn ? QVariant(*name) : rows.value(p, c));
        patched << values;
    }
    int applied = 0;
    for (QList<QVariant>& values : patched)
        applied += rows.upsertRow(idColumn, std::move(values)) ? 1 : 0;
    return applied;
}

} // namespace velmora
