#include "Import.h"

#include "ComponentError.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlValues.h"

#include <QHash>
#include <exception>

namespace velmora {

namespace {

constexpr int kProgressEvery = 256;

// Ends a run whose changes must not stay: a refused row, a dry run, a cancel.
struct Undo {
    ImportReport report;
};

// The first run found a refusal that may have ended the server's
// transaction: the file is checked again, row by row.
struct CheckRowByRow {};

// The words the server's messages use for each field, to tell which column a
// refusal is about.
QHash<QString, QStringList> serverWords(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Customers:
        return {{QStringLiteral("NAME"), {QStringLiteral("顧客名")}},
                {QStringLiteral("YOMIGANA"), {QStringLiteral("読み仮名")}},
                {QStringLiteral("ZIP"), {QStringLiteral("郵便番号")}},
                {QStringLiteral("ADDRESS"), {QStringLiteral("住所")}},
                {QStringLiteral("TELEPHONE"), {QStringLiteral("電話番号")}},
                {QStringLiteral("FAX"), {QStringLiteral("FAX 番号")}},
                {QStringLiteral("MEMO"), {QStringLiteral("メモ")}},
                {QStringLiteral("BILLDAY"), {QStringLiteral("締め日")}}};
    case ImportKind::Products:
        return {{QStringLiteral("PRODUCTNAME"), {QStringLiteral("製品名")}},
                {QStringLiteral("YOMIGANA"), {QStringLiteral("読み仮名")}},
                {QStringLiteral("PRICE"), {QStringLiteral("価格")}},
                {QStringLiteral("MEMO"), {QStringLiteral("メモ")}}};
    case ImportKind::Stock:
        break;
    }
    return {{QStringLiteral("DATE"), {QStringLiteral("施行予定日")}},
            {QStringLiteral("NUMBER"), {QStringLiteral("数量"), QStringLiteral("入庫の数量")}},
            {QStringLiteral("MEMO"), {QStringLiteral("メモ")}},
            {QStringLiteral("PRODUCTID"), {QStringLiteral("製品番号")}}};
}

// A text the CSV export guarded against a spreadsheet's formulas, as it was.
QString unguarded(const QString& text)
{
    static const QString starts = QStringLiteral("=+-@\t\r");
    if (text.size() > 1 && text.front() == QLatin1Char('\'') && starts.contains(text.at(1)))
        return text.mid(1);
    return text;
}

// What the reader could not read, where it stands.
ImportProblem readProblem(const CsvReader& file)
{
    const CsvReader::Error& e = *file.error();
    const QStringList& header = file.header();
    ImportProblem p{e.row, QString(), e.reason};
    if (e.row > 1 && e.column >= 0 && e.column < header.size() && !header.at(e.column).isEmpty())
        p.column = header.at(e.column);
    else if (e.column >= 0)
        p.reason = QStringLiteral("%1 列目: %2").arg(e.column + 1).arg(e.reason);
    return p;
}

class Run {
public:
    Run(std::shared_ptr<Database> database, ImportKind kind, CsvReader& file,
        const QList<int>& columns, const ImportOptions& options, bool rowByRow)
        : m_db(*database), m_kind(kind), m_file(file), m_columns(columns), m_options(options),
          m_rowByRow(rowByRow), m_fields(importFields(kind)), m_words(serverWords(kind)),
          m_customers(database), m_products(database)
    {
        for (int i = 0; i < m_fields.size(); ++i)
            m_index.insert(m_fields.at(i).key, i);
    }

    ImportReport all()
    {
        if (!m_file.rewind())
            fileProblem();
        loadStored();
        QStringList cells;
        while (m_file.next(cells)) {
            ++m_report.rows;
            row(cells);
            if (m_report.rows % kProgressEvery == 0 && m_options.progress &&
                !m_options.progress(m_file.position(), m_file.size())) {
                m_report.cancelled = true;
                throw Undo{m_report};
            }
        }
        if (m_file.error())
            fileProblem();
        if (m_report.rows == 0)
            problem(0, QString(),
                    QStringLiteral("読み込む行がありません（見出しの行のほかに行がありません）"));
        if (m_options.progress)
            m_options.progress(m_file.size(), m_file.size());
        return m_report;
    }

private:
    // Stops at what the file itself cannot give.
    [[noreturn]] void fileProblem()
    {
        const ImportProblem p = readProblem(m_file);
        problem(p.row, p.column, p.reason);
        throw Undo{m_report};
    }

    void problem(qint64 row, const QString& column, const QString& reason)
    {
        ++m_report.problemCount;
        if (m_report.problems.size() < ImportReport::kMostProblems)
            m_report.problems << ImportProblem{row, column, reason};
    }

    int column(const char* key) const
    {
        const int i = m_index.value(QString::fromLatin1(key), -1);
        return i < 0 || i >= m_columns.size() ? -1 : m_columns.at(i);
    }
    bool has(const char* key) const { return column(key) >= 0; }
    QString value(const QStringList& cells, const char* key) const
    {
        const int c = column(key);
        return c >= 0 && c < cells.size() ? unguarded(cells.at(c)) : QString();
    }
    // The file's caption of a field's column (the field's own when unnamed).
    QString caption(const QString& key) const
    {
        const int i = m_index.value(key, -1);
        if (i < 0)
            return QString();
        const int c = i < m_columns.size() ? m_columns.at(i) : -1;
        const QString shown = c >= 0 ? m_file.header().value(c) : QString();
        return shown.isEmpty() ? m_fields.at(i).caption : shown;
    }

    // What is stored already, for the duplicates and the products' names.
    void loadStored()
    {
        if (m_kind == ImportKind::Customers) {
            Query q = m_db.run(QStringLiteral(
                "SELECT ID, NAME, TELEPHONE FROM CUSTOMER WHERE DELETEDFLAG = 0 ORDER BY ID"));
            while (q.next())
                m_storedKeys.insert(customerKey(q.value(1).toString(), q.value(2).toString()),
                                    q.value(0).toInt());
        } else {
            Query q = m_db.run(
                QStringLiteral("SELECT ID, PRODUCTNAME, DELETEDFLAG FROM PRODUCT ORDER BY ID"));
            while (q.next()) {
                const qint32 id = q.value(0).toInt();
                const QString name = q.value(1).toString();
                m_productNames.insert(id, name);
                if (q.value(2).toInt() != 0)
                    continue;
                if (m_kind == ImportKind::Products)
                    m_storedKeys.insert(name, id);
                else
                    m_liveProducts[name] << id;
            }
        }
    }

    static QString customerKey(const QString& name, const QString& telephone)
    {
        return name + QChar(0x1F) + telephone;
    }

    // The row's own shape and the duplicates; false when refused.
    bool shapeAndDuplicates(const QStringList& cells)
    {
        const qint64 r = m_file.row();
        const int width = m_file.header().size();
        if (cells.size() < width) {
            problem(r, QString(),
                    QStringLiteral("見出しは %1 列ですが、この行のセルは %2 個です。区切りのコンマ"
                                   "が抜けていないか確かめてください")
                        .arg(width)
                        .arg(cells.size()));
            return false;
        }
        for (int i = width; i < cells.size(); ++i)
            if (!cells.at(i).isEmpty()) {
                problem(r, QString(),
                        QStringLiteral("見出しは %1 列ですが、この行のセルは %2 個です（%3 "
                                       "列目に見出しがありません）")
                            .arg(width)
                            .arg(cells.size())
                            .arg(i + 1));
                return false;
            }
        bool fine = true;
        const QString number = value(cells, "ID").trimmed();
        if (!number.isEmpty()) {
            const auto earlier = m_seenNumbers.constFind(number);
            if (earlier != m_seenNumbers.constEnd()) {
                problem(r, caption(QStringLiteral("ID")),
                        QStringLiteral("%1 %2 が %3 行目と重複しています")
                            .arg(m_fields.at(m_index.value(QStringLiteral("ID"))).caption, number)
                            .arg(*earlier));
                fine = false;
            } else {
                m_seenNumbers.insert(number, r);
            }
        }
        QString key;
        QString what;
        if (m_kind == ImportKind::Customers) {
            key = customerKey(value(cells, "NAME"), value(cells, "TELEPHONE"));
            what = QStringLiteral("顧客名と電話番号");
        } else if (m_kind == ImportKind::Products) {
            key = value(cells, "PRODUCTNAME");
            what = QStringLiteral("製品名");
        }
        if (!key.isEmpty() && fine) {
            const QString at =
                caption(m_kind == ImportKind::Customers ? QStringLiteral("NAME")
                                                        : QStringLiteral("PRODUCTNAME"));
            if (const auto stored = m_storedKeys.constFind(key); stored != m_storedKeys.cend()) {
                problem(r, at,
                        QStringLiteral("%1が同じ%2（%3 %4）がすでに登録されています（重複）")
                            .arg(what,
                                 m_kind == ImportKind::Customers ? QStringLiteral("顧客")
                                                                 : QStringLiteral("製品"),
                                 m_kind == ImportKind::Customers ? QStringLiteral("顧客番号")
                                                                 : QStringLiteral("製品番号"))
                            .arg(*stored));
                fine = false;
            } else if (const auto earlier = m_seenKeys.constFind(key);
                       earlier != m_seenKeys.cend()) {
                problem(r, at,
                        QStringLiteral("%1が %2 行目と同じです（重複）").arg(what).arg(*earlier));
                fine = false;
            } else {
                m_seenKeys.insert(key, r);
            }
        }
        return fine;
    }

    // The product a movement names; -1 after a problem.
    qint32 productOf(const QStringList& cells)
    {
        const qint64 r = m_file.row();
        const QString name = value(cells, "PRODUCTNAME");
        const QString number = value(cells, "PRODUCTID").trimmed();
        if (!number.isEmpty()) {
            bool ok = false;
            const qint32 id = number.toInt(&ok);
            if (!ok) {
                problem(r, caption(QStringLiteral("PRODUCTID")),
                        QStringLiteral("製品番号は整数で入力してください"));
                return -1;
            }
            const auto stored = m_productNames.constFind(id);
            if (stored != m_productNames.cend() && !name.isEmpty() && name != *stored) {
                problem(r, caption(QStringLiteral("PRODUCTNAME")),
                        QStringLiteral("製品番号 %1 の製品名は「%2」で、この行の「%3」と違います")
                            .arg(id)
                            .arg(*stored, name));
                return -1;
            }
            return id; // an ID nobody has is the server's to refuse
        }
        if (name.isEmpty()) {
            problem(r,
                    caption(has("PRODUCTNAME") ? QStringLiteral("PRODUCTNAME")
                                               : QStringLiteral("PRODUCTID")),
                    QStringLiteral("製品を製品番号か製品名で指定してください"));
            return -1;
        }
        const QList<qint32> ids = m_liveProducts.value(name);
        if (ids.size() == 1)
            return ids.constFirst();
        problem(
            r, caption(QStringLiteral("PRODUCTNAME")),
            ids.isEmpty()
                ? QStringLiteral("製品名「%1」の製品が見つかりません（削除された製品は指定できま"
                                 "せん）")
                      .arg(name)
                : QStringLiteral("製品名「%1」の製品が %2 件あります。製品番号の列で指定してく"
                                 "ださい")
                      .arg(name)
                      .arg(ids.size()));
        return -1;
    }

    // The server's refusal, placed at the column its words name (else at
    // `fallback`'s column, else the row as a whole).
    void refused(const ComponentError& error, const QString& fallback)
    {
        const QString& reason = error.description();
        QString key;
        for (auto it = m_words.cbegin(); it != m_words.cend() && key.isEmpty(); ++it)
            for (const QString& word : it.value())
                if (reason.startsWith(word))
                    key = it.key();
        for (auto it = m_words.cbegin(); it != m_words.cend() && key.isEmpty(); ++it)
            for (const QString& word : it.value())
                if (reason.contains(word))
                    key = it.key();
        if (key.isEmpty())
            key = fallback;
        // A product named by its name is placed at that column.
        if (key == QLatin1String("PRODUCTID") && !has("PRODUCTID"))
            key = QStringLiteral("PRODUCTNAME");
        problem(m_file.row(),
                key.isEmpty() || column(key.toLatin1().constData()) < 0 ? QString() : caption(key),
                reason);
    }

    // One row's calls; throws what the server refused.
    void add(const QStringList& cells, QString& calling)
    {
        switch (m_kind) {
        case ImportKind::Customers: {
            calling.clear();
            const qint32 id = m_customers.AddCustomer(
                value(cells, "NAME"), value(cells, "YOMIGANA"), value(cells, "ZIP"),
                value(cells, "ADDRESS"), value(cells, "TELEPHONE"), value(cells, "FAX"),
                value(cells, "MEMO"));
            const QString billDay = value(cells, "BILLDAY");
            if (!billDay.trimmed().isEmpty()) {
                calling = QStringLiteral("BILLDAY");
                m_customers.SetBillDay(id, billDay);
            }
            return;
        }
        case ImportKind::Products:
            calling.clear();
            m_products.AddProduct(value(cells, "PRODUCTNAME"), value(cells, "YOMIGANA"),
                                  value(cells, "PRICE"), value(cells, "MEMO"));
            return;
        case ImportKind::Stock:
            break;
        }
        const QString confirmed = value(cells, "CONFIRMEDFLAG").trimmed();
        if (!confirmed.isEmpty() && confirmed != QStringLiteral("済") &&
            confirmed != QStringLiteral("未")) {
            problem(m_file.row(), caption(QStringLiteral("CONFIRMEDFLAG")),
                    QStringLiteral("施行ずみは「済」か「未」で入力するか、空欄にしてください"));
            return;
        }
        const qint32 product = productOf(cells);
        if (product < 0)
            return;
        calling.clear();
        const qint32 id = m_products.AddStock(value(cells, "DATE"), product, value(cells, "NUMBER"),
                                              value(cells, "MEMO"));
        if (confirmed != QStringLiteral("未")) {
            calling = QStringLiteral("CONFIRMEDFLAG");
            m_products.ConfirmStock(id);
        }
    }

    static bool endsTheRun(const SqlError& error)
    {
        // Transact's to handle: the whole run goes again, or is reported.
        return error.kind() == SqlErrorKind::ConnectionLost ||
               error.kind() == SqlErrorKind::Serialization || error.kind() == SqlErrorKind::Busy;
    }

    void row(const QStringList& cells)
    {
        if (!shapeAndDuplicates(cells))
            return;
        QString calling;
        // Checked row by row, each row in a savepoint of its own, so that one
        // the server refused leaves the next to meet the rules as if it had
        // never been there. Only a run that met a refusal pays for that.
        if (m_rowByRow)
            m_db.run(QStringLiteral("SAVEPOINT velmora_import_row"));
        try {
            add(cells, calling);
            if (m_rowByRow)
                m_db.run(QStringLiteral("RELEASE SAVEPOINT velmora_import_row"));
            return;
        } catch (const SqlError& error) {
            if (endsTheRun(error))
                throw;
            if (!m_rowByRow)
                throw CheckRowByRow{};
            undoRow();
            refused(error, calling);
        } catch (const ComponentError& error) {
            if (!m_rowByRow)
                throw CheckRowByRow{};
            undoRow();
            refused(error, calling);
        }
    }

    void undoRow()
    {
        m_db.run(QStringLiteral("ROLLBACK TO SAVEPOINT velmora_import_row"));
        m_db.run(QStringLiteral("RELEASE SAVEPOINT velmora_import_row"));
    }

    Database& m_db;
    ImportKind m_kind;
    CsvReader& m_file;
    const QList<int>& m_columns;
    const ImportOptions& m_options;
    bool m_rowByRow;
    QList<ImportField> m_fields;
    QHash<QString, QStringList> m_words;
    QHash<QString, int> m_index;
    SqlCustomer m_customers;
    SqlProduct m_products;
    ImportReport m_report;
    QHash<QString, qint64> m_seenNumbers;
    QHash<QString, qint64> m_seenKeys;
    QHash<QString, qint32> m_storedKeys;
    QHash<qint32, QString> m_productNames;
    QHash<QString, QList<qint32>> m_liveProducts;
};

} // namespace

SqlImport::SqlImport(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

ImportReport SqlImport::Import(ImportKind kind, CsvReader& file, const ImportOptions& options)
{
    ImportReport report;
    if (!file.isOpen() && !file.open()) {
        report.problems << readProblem(file);
        report.problemCount = 1;
        return report;
    }
    const QList<int> columns =
        options.columns.isEmpty() ? matchColumns(kind, file.header()) : options.columns;
    for (int c : columns)
        if (c >= file.header().size()) {
            report.problems << ImportProblem{
                1, QString(), QStringLiteral("対応づけた列 %1 はファイルにありません").arg(c + 1)};
            report.problemCount = 1;
            return report;
        }
    const QStringList missing = missingFields(kind, columns);
    if (!missing.isEmpty()) {
        for (const QString& name : missing)
            report.problems << ImportProblem{
                1, QString(),
                QStringLiteral("見出しに「%1」の列がありません。列の見出しを一覧の見出しと同じに"
                               "するか、列を対応づけてください")
                    .arg(name)};
        report.problemCount = report.problems.size();
        return report;
    }

    Database& db = *m_database;
    auto once = [&](bool rowByRow) {
        return db.transact(Transaction::Write, [&] {
            db.requireRights(kind == ImportKind::Customers ? Rights::AddCustomer
                                                           : Rights::ChangeStock);
            Run run(m_database, kind, file, columns, options, rowByRow);
            ImportReport done = run.all();
            if (done.problemCount > 0 || options.dryRun)
                throw Undo{done};
            done.stored = true;
            return done;
        });
    };
    try {
        try {
            return once(false);
        } catch (const CheckRowByRow&) {
            return once(true);
        }
    } catch (const Undo& undone) {
        return undone.report;
    }
}

} // namespace velmora
