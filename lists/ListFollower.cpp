#include "ListFollower.h"

#include "ComponentError.h"

namespace velmora {

ListFollower::ListFollower(Source source, std::function<ChangeMark()> readMark)
    : m_source(std::move(source)), m_watch(std::move(readMark))
{
}

const std::shared_ptr<RowSet>& ListFollower::read()
{
    if (!beginRead())
        endRead(std::shared_ptr<RowSet>(m_source.read().release()));
    return m_rows;
}

bool ListFollower::openCopy()
{
    // Only for a login the server has just confirmed, with its rights now.
    if (!m_watch.start())
        return false;
    const ChangeMark now = m_watch.mark();
    m_copy = m_source.copy();
    if (!m_copy)
        return false;
    std::optional<ListCopy::Kept> kept = m_copy->load();
    if (!kept)
        return false;
    // Rows read under other rights, or from data since put back from a
    // backup: no change since the mark can tell what they are now.
    if (kept->mark.rights != now.rights || kept->mark.generation != now.generation) {
        m_copy->discard();
        return false;
    }
    m_rows = std::shared_ptr<RowSet>(kept->rows.release());
    // Asked even when the marks agree: a server's bound waits behind its
    // oldest writer, and what others committed meanwhile is above it.
    ListChanges changes;
    try {
        changes = m_source.changes(kept->mark);
    } catch (...) {
        m_rows.reset();
        throw;
    }
    const bool sameColumns = !changes.rows || changes.rows->columnCount() == 0 || [&] {
        const QList<ColumnInfo>& in = changes.rows->columns();
        const QList<ColumnInfo>& kept = m_rows->columns();
        if (in.size() != kept.size())
            return false;
        for (qsizetype c = 0; c < in.size(); ++c)
            if (in[c].name.compare(kept[c].name, Qt::CaseInsensitive) != 0 ||
                in[c].type != kept[c].type)
                return false;
        return true;
    }();
    if (!changes.rows || !sameColumns) {
        // Too much changed to name, or the list is not the one copied.
        m_rows.reset();
        m_copy->discard();
        return false;
    }
    QList<qint64> touched;
    apply(changes, &touched);
    if (!touched.isEmpty() || !ListCopy::sameData(kept->mark, now))
        m_copy->update(*m_rows, touched, kept->mark, now);
    m_watch.moveTo(now);
    m_fromCopy = true;
    return true;
}

bool ListFollower::beginRead()
{
    drop();
    if (m_source.copy && openCopy())
        return true;
    if (!m_watch.known())
        m_watch.start();
    return false;
}

void ListFollower::endRead(std::shared_ptr<RowSet> rows)
{
    if (!rows)
        throw ComponentError(QStringLiteral("一覧を受け取れませんでした"));
    m_rows = std::move(rows);
    if (m_copy && m_watch.known())
        m_copy->save(*m_rows, m_watch.mark());
}

void ListFollower::drop()
{
    if (m_copy)
        m_copy->wait();
    m_copy.reset();
    m_fromCopy = false;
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
    // The copy holds rows read under the old rights: it goes at once.
    if (now->rights != since.rights) {
        if (m_copy)
            m_copy->discard();
        return {Step::RightsChanged, 0, now->rights};
    }
    if (now->generation != since.generation)
        return {Step::ReadAgain};
    const ListChanges changes = m_source.changes(since);
    if (!changes.rows)
        return {Step::ReadAgain, int(changes.changed.size())};
    QList<qint64> touched;
    const int applied = apply(changes, m_copy ? &touched : nullptr);
    if (m_copy && (!touched.isEmpty() || !ListCopy::sameData(since, *now)))
        m_copy->update(*m_rows, touched, since, *now);
    m_watch.moveTo(*now);
    return {applied > 0 ? Step::Patched : Step::Unchanged, applied};
}

int ListFollower::apply(const ListChanges& changes, QList<qint64>* touched)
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
        const qint32 id = values.value(idColumn).toInt();
        if (rows.upsertRow(idColumn, std::move(values))) {
            ++applied;
            if (touched)
                *touched << id;
        }
    }
    for (const qint32 id : changes.changed)
        if (!shown.contains(id) && rows.removeRow(idColumn, id)) {
            ++applied;
            if (touched)
                *touched << id;
        }
    if (renames)
        applied += followNames(*changes.names, idColumn, namedColumn, nameColumn, touched);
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

int ListFollower::followNames(const RowSet& names, int idColumn, int namedColumn, int nameColumn,
                              QList<qint64>* touched)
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
    for (QList<QVariant>& values : patched) {
        const qint32 id = values.value(idColumn).toInt();
        if (rows.upsertRow(idColumn, std::move(values))) {
            ++applied;
            if (touched)
                *touched << id;
        }
    }
    return applied;
}

} // namespace velmora
