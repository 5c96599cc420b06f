// The CSV writer over a real grid: numbers and dates as a spreadsheet reads
// them, texts as the cell shows them with formulas kept as text, quoted where
// RFC 4180 wants it, in UTF-8 with a byte-order mark or in CP932; the shown
// columns in their order, the rows in their order; a character CP932 lacks
// stops the writing before anything exists. Where LibreOffice is installed it
// reads the files back.

#include "Conversions.h"
#include "CsvWriter.h"
#include "DataGrid.h"
#include "GridSnapshot.h"
#include "TestSupport.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

using namespace velmora;

Q_DECLARE_METATYPE(velmora::CsvEncoding)

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

GridColumnDef column(const QString& caption, const QString& field,
                     const QString& format = GridPattern::General)
{
    GridColumnDef def{caption, field, format};
    return def;
}

// One text column and one yen column, with one row holding `text`, `price`.
std::unique_ptr<DataGrid> oneRow(const QVariant& text, const QVariant& price)
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("NOTE"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Currency},
    });
    rs->appendRow({text, price});
    auto grid = std::make_unique<DataGrid>();
    grid->setColumnDefs(
        {column(QStringLiteral("備考"), QStringLiteral("NOTE")),
         column(QStringLiteral("単価"), QStringLiteral("PRICE"), GridPattern::Yen)});
    grid->setDataSource(rs);
    return grid;
}

// A list of every kind of column a list window has: numbers, a yen price,
// a grouped quantity, a date, a date-time, a Boolean mark and a text.
std::unique_ptr<DataGrid> everyKind()
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("PRICE"), FieldType::Currency},
        {QStringLiteral("NUMBER"), FieldType::Integer},
        {QStringLiteral("DATE"), FieldType::DateTime},
        {QStringLiteral("LASTDATE"), FieldType::DateTime},
        {QStringLiteral("CONFIRMEDFLAG"), FieldType::Boolean},
        {QStringLiteral("MEMO"), FieldType::VarWChar},
    });
    const QDate day(2026, 12, 20);
    rs->appendRow({1, qint64(1234567), -1500, conv::makeDateTime(day),
                   conv::makeDateTime(day, QTime(14, 5)), true, QStringLiteral("=1+1")});
    rs->appendRow({2, qint64(0), 20, conv::makeDateTime(QDate(2026, 1, 5)),
                   conv::makeDateTime(QDate(2026, 1, 5)), false, QStringLiteral("-5個〜")});
    rs->appendRow({3, QVariant(), QVariant(), QVariant(),
                   conv::makeDateTime(conv::kTimeOnlyDate, QTime(9, 30)), QVariant(), QVariant()});
    auto grid = std::make_unique<DataGrid>();
    GridColumnDef confirmed = column(QStringLiteral("施行"), QStringLiteral("CONFIRMEDFLAG"));
    confirmed.trueText = QStringLiteral("済");
    confirmed.falseText = QStringLiteral("未");
    grid->setColumnDefs(
        {column(QStringLiteral("番号"), QStringLiteral("ID")),
         column(QStringLiteral("価格"), QStringLiteral("PRICE"), GridPattern::Yen),
         column(QStringLiteral("数量"), QStringLiteral("NUMBER"), GridPattern::Grouped),
         column(QStringLiteral("施行予定日"), QStringLiteral("DATE"), GridPattern::Date),
         column(QStringLiteral("最終更新日"), QStringLiteral("LASTDATE")), confirmed,
         column(QStringLiteral("摘要"), QStringLiteral("MEMO"))});
    grid->setDataSource(rs);
    return grid;
}

// One cell as LibreOffice holds it after reading the file.
struct SheetCell {
    QString type;  // float, date, string, … (office:value-type)
    QString value; // office:value or office:date-value
    QString formula;
    QString text;
};

// The cells of the first sheet of a flat OpenDocument spreadsheet, by row.
QList<QList<SheetCell>> readSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QList<SheetCell>> rows;
    QXmlStreamReader xml(&file);
    int tables = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"table")
            break;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"table") {
            ++tables;
        } else if (xml.name() == u"table-row" && tables == 1) {
            rows.append(QList<SheetCell>());
        } else if (xml.name() == u"table-cell" && !rows.isEmpty()) {
            const QXmlStreamAttributes a = xml.attributes();
            SheetCell cell;
            cell.type = a.value(QLatin1String("office:value-type")).toString();
            cell.value = a.hasAttribute(QLatin1String("office:date-value"))
                             ? a.value(QLatin1String("office:date-value")).toString()
                             : a.value(QLatin1String("office:value")).toString();
            cell.formula = a.value(QLatin1String("table:formula")).toString();
            const int repeated =
                qBound(1, a.value(QLatin1String("table:number-columns-repeated")).toInt(), 16);
            // Its paragraphs, one per line of the cell.
            QStringList lines;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"p")
                    lines << xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    xml.skipCurrentElement();
            }
            cell.text = lines.join(QLatin1Char('\n'));
            for (int i = 0; i < repeated; ++i)
                rows.last().append(cell);
        }
    }
    return rows;
}

} // namespace

class TestCsvWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void fields_data();
    void fields();
    void shownColumnsAndRowsInTheirOrder();
    void valuesAsSpreadsheetsReadThem();
    void libreOfficeReadsTheValues_data();
    void libreOfficeReadsTheValues();
    void workbookHoldsTheCellsOfTheCsv();
    void cancelledWorkbookLeavesWhatWasThere();
    void charactersCp932LacksStopTheWriting_data();
    void charactersCp932LacksStopTheWriting();
    void cancelWritesNothing();
};

void TestCsvWriter::fields_data()
{
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<QString>("line"); // the data record, as text
    QTest::addColumn<QByteArray>("cp932");

    // The price is a plain number: no yen sign, no grouping, so it sums.
    QTest::newRow("plain") << QVariant(QStringLiteral("abc")) << QVariant(qint64(5)) << "abc,5"
                           << QByteArray("abc,5\r\n");
    QTest::newRow("comma") << QVariant(QStringLiteral("a,b")) << QVariant() << "\"a,b\","
                           << QByteArray("\"a,b\",\r\n");
    QTest::newRow("quote") << QVariant(QStringLiteral("say \"hi\"")) << QVariant()
                           << "\"say \"\"hi\"\"\"," << QByteArray("\"say \"\"hi\"\"\",\r\n");
    QTest::newRow("line break") << QVariant(QStringLiteral("一行\n二行\r\n三")) << QVariant()
                                << "\"一行\n二行\r\n三\","
                                << QByteArray(
                                       "\"\x88\xea\x8d\x73\n\x93\xf1\x8d\x73\r\n\x8e\x4f\",\r\n");
    QTest::newRow("Japanese") << QVariant(QStringLiteral("山田商店")) << QVariant() << "山田商店,"
                              << QByteArray("\x8e\x52\x93\x63\x8f\xa4\x93\x58,\r\n");
    QTest::newRow("large price") << QVariant(QStringLiteral("～①")) << QVariant(qint64(1234567))
                                 << "～①,1234567" << QByteArray("\x81\x60\x87\x40,1234567\r\n");
    QTest::newRow("Null") << QVariant() << QVariant() << "," << QByteArray(",\r\n");
    // A negative number in a number column is the number, never guarded.
    QTest::newRow("spaces kept, negative price")
        << QVariant(QStringLiteral(" x ")) << QVariant(qint64(-3)) << " x ,-3"
        << QByteArray(" x ,-3\r\n");
    // The JIS forms an input method gives become the characters CP932 has
    // (what converting 0x8160 and the rest back gives); UTF-8 keeps them.
    QTest::newRow("JIS forms") << QVariant(QStringLiteral("〜−‖—¢£¬¥")) << QVariant()
                               << "〜−‖—¢£¬¥,"
                               << QByteArray("\x81\x60\x81\x7c\x81\x61\x81\x5c\x81\x91\x81\x92"
                                             "\x81\xca\x5c,\r\n");
    // Texts a spreadsheet would run as a formula stay text.
    QTest::newRow("formula") << QVariant(QStringLiteral("=1+1")) << QVariant() << "'=1+1,"
                             << QByteArray("'=1+1,\r\n");
    QTest::newRow("plus") << QVariant(QStringLiteral("+81 3")) << QVariant() << "'+81 3,"
                          << QByteArray("'+81 3,\r\n");
    QTest::newRow("minus in a text") << QVariant(QStringLiteral("-5個")) << QVariant() << "'-5個,"
                                     << QByteArray("'-5\x8c\xc2,\r\n");
    QTest::newRow("at") << QVariant(QStringLiteral("@SUM(A1)")) << QVariant() << "'@SUM(A1),"
                        << QByteArray("'@SUM(A1),\r\n");
    QTest::newRow("tab") << QVariant(QStringLiteral("\t=2")) << QVariant() << "'\t=2,"
                         << QByteArray("'\t=2,\r\n");
    QTest::newRow("carriage return") << QVariant(QStringLiteral("\r=2")) << QVariant()
                                     << "\"'\r=2\"," << QByteArray("\"'\r=2\",\r\n");
    QTest::newRow("lone minus is a mark")
        << QVariant(QStringLiteral("-")) << QVariant() << "-," << QByteArray("-,\r\n");
    QTest::newRow("formula sign inside")
        << QVariant(QStringLiteral("a=b")) << QVariant() << "a=b," << QByteArray("a=b,\r\n");
}

void TestCsvWriter::fields()
{
    QFETCH(QVariant, text);
    QFETCH(QVariant, price);
    QFETCH(QString, line);
    QFETCH(QByteArray, cp932);

    auto grid = oneRow(text, price);
    const CsvWriter writer(gridSnapshot(*grid, QString()));
    const CsvWriter::Result utf8 = writer.render(CsvEncoding::Utf8Bom);
    QVERIFY(!utf8.unencodable);
    QCOMPARE(utf8.bytes, kBom + QStringLiteral("備考,単価\r\n%1\r\n").arg(line).toUtf8());

    const CsvWriter::Result sjis = writer.render(CsvEncoding::Cp932);
    QVERIFY(!sjis.unencodable);
    QCOMPARE(sjis.bytes, QByteArray("\x94\xf5\x8d\x6c,\x92\x50\x89\xbf\r\n") + cp932);
}

void TestCsvWriter::shownColumnsAndRowsInTheirOrder()
{
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("NAME"), FieldType::VarWChar},
        {QStringLiteral("DELETEDFLAG"), FieldType::Boolean},
        {QStringLiteral("STOCK"), FieldType::Integer},
    });
    rs->appendRow({1, QStringLiteral("乙"), false, 1500});
    rs->appendRow({2, QStringLiteral("甲"), true, 20});
    rs->appendRow({3, QStringLiteral("丙"), false, QVariant()});
    auto grid = std::make_unique<DataGrid>();
    GridColumnDef deleted = column(QStringLiteral("削除"), QStringLiteral("DELETEDFLAG"));
    deleted.trueText = QStringLiteral("削除済み");
    deleted.falseText = QStringLiteral("-");
    grid->setColumnDefs(
        {column(QStringLiteral("番号"), QStringLiteral("ID")),
         column(QStringLiteral("名前"), QStringLiteral("NAME")), deleted,
         column(QStringLiteral("在庫"), QStringLiteral("STOCK"), GridPattern::Grouped)});
    grid->setDataSource(rs);
    grid->Columns().Item(0).setVisible(false);   // hidden: not written
    grid->horizontalHeader()->moveSection(3, 1); // 在庫 now shows before 名前
    rs->setSort(QStringLiteral("ID DESC"));

    const CsvWriter writer(gridSnapshot(*grid, QString()));
    QCOMPARE(writer.header(),
             (QStringList{QStringLiteral("在庫"), QStringLiteral("名前"), QStringLiteral("削除")}));
    const CsvWriter::Result result = writer.render(CsvEncoding::Utf8Bom);
    QCOMPARE(QString::fromUtf8(result.bytes.mid(3)), QStringLiteral("在庫,名前,削除\r\n"
                                                                    ",丙,-\r\n"
                                                                    "20,甲,削除済み\r\n"
                                                                    "1500,乙,-\r\n"));
}

void TestCsvWriter::valuesAsSpreadsheetsReadThem()
{
    auto grid = everyKind();
    const CsvWriter::Result result =
        CsvWriter(gridSnapshot(*grid, QString())).render(CsvEncoding::Utf8Bom);
    QCOMPARE(QString::fromUtf8(result.bytes.mid(3)),
             QStringLiteral("番号,価格,数量,施行予定日,最終更新日,施行,摘要\r\n"
                            "1,1234567,-1500,2026-12-20,2026-12-20 14:05:00,済,'=1+1\r\n"
                            "2,0,20,2026-01-05,2026-01-05,未,'-5個〜\r\n"
                            "3,,,,09:30:00,,\r\n"));
}

void TestCsvWriter::libreOfficeReadsTheValues_data()
{
    QTest::addColumn<CsvEncoding>("encoding");
    QTest::addColumn<QString>("charset"); // LibreOffice's number for the encoding
    QTest::newRow("UTF-8") << CsvEncoding::Utf8Bom << QStringLiteral("76");
    QTest::newRow("Shift_JIS") << CsvEncoding::Cp932 << QStringLiteral("60");
}

void TestCsvWriter::libreOfficeReadsTheValues()
{
    QFETCH(CsvEncoding, encoding);
    QFETCH(QString, charset);

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto grid = everyKind();
    const CsvWriter::Result result = CsvWriter(gridSnapshot(*grid, QString())).render(encoding);
    QVERIFY(!result.unencodable);
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(result.bytes), result.bytes.size());
    file.close();

    // Read as a user opens it: comma separated, double quotes, the file's
    // encoding, the locale left to LibreOffice (this machine's, not Japanese).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    const test::ProcessResult run = test::runProcess(
        soffice,
        {QStringLiteral("-env:UserInstallation=") +
             QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
         QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,%1,1").arg(charset),
         QStringLiteral("--convert-to"), QStringLiteral("fods"), QStringLiteral("--outdir"),
         dir.path(), csv},
        env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QList<QList<SheetCell>> rows = readSheet(dir.filePath(QStringLiteral("list.fods")));
    QVERIFY2(rows.size() >= 4, qPrintable(run.out + run.err));

    QCOMPARE(rows[0][0].text, QStringLiteral("番号"));
    QCOMPARE(rows[0][6].text, QStringLiteral("摘要"));
    const QList<SheetCell>& first = rows[1];
    QCOMPARE(first[0].type, QStringLiteral("float"));
    QCOMPARE(first[1].type, QStringLiteral("float")); // the price sums
    QCOMPARE(first[1].value, QStringLiteral("1234567"));
    QCOMPARE(first[2].type, QStringLiteral("float"));
    QCOMPARE(first[2].value, QStringLiteral("-1500"));
    QCOMPARE(first[3].type, QStringLiteral("date"));
    QCOMPARE(first[3].value, QStringLiteral("2026-12-20"));
    QCOMPARE(first[4].type, QStringLiteral("date"));
    QCOMPARE(first[4].value, QStringLiteral("2026-12-20T14:05:00"));
    QCOMPARE(first[5].type, QStringLiteral("string"));
    QCOMPARE(first[5].text, QStringLiteral("済"));
    // The memo stays text: no formula, and it reads as the memo.
    QCOMPARE(first[6].type, QStringLiteral("string"));
    QCOMPARE(first[6].formula, QString());
    QCOMPARE(first[6].text, QStringLiteral("'=1+1"));
    const QList<SheetCell>& second = rows[2];
    QCOMPARE(second[1].value, QStringLiteral("0"));
    QCOMPARE(second[3].value, QStringLiteral("2026-01-05"));
    QCOMPARE(second[6].type, QStringLiteral("string"));
    // CP932 has 〜 as ～, which is what Windows shows for it.
    QCOMPARE(second[6].text, encoding == CsvEncoding::Cp932 ? QStringLiteral("'-5個～")
                                                            : QStringLiteral("'-5個〜"));
}

void TestCsvWriter::workbookHoldsTheCellsOfTheCsv()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto grid = everyKind();
    const ListSnapshot list = gridSnapshot(*grid, QStringLiteral("一覧: 全件"));
    const QString csv = dir.filePath(QStringLiteral("csv/list.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("xlsx/list.xlsx"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("csv"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("xlsx"))));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(CsvWriter(list).render(CsvEncoding::Utf8Bom).bytes);
    file.close();
    const XlsxWriter::Result written = XlsxWriter(list).write(xlsx);
    QVERIFY2(written.ok(), qPrintable(written.error));
    QCOMPARE(QDir(dir.filePath(QStringLiteral("xlsx")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("list.xlsx")});

    // Both as LibreOffice opens them, each cell with its type and value.
    auto open = [&](const QString& path, const QStringList& filter) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        const test::ProcessResult run = test::runProcess(
            soffice,
            QStringList{QStringLiteral("-env:UserInstallation=") +
                            QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                        QStringLiteral("--headless")} +
                filter +
                QStringList{QStringLiteral("--convert-to"), QStringLiteral("fods"),
                            QStringLiteral("--outdir"), QFileInfo(path).absolutePath(), path},
            env);
        return run.exitCode == 0
                   ? readSheet(QFileInfo(path).absolutePath() + QStringLiteral("/list.fods"))
                   : QList<QList<SheetCell>>();
    };
    const auto fromCsv = open(csv, {QStringLiteral("--infilter=CSV:44,34,76,1")});
    const auto fromXlsx = open(xlsx, {});
    QVERIFY(fromCsv.size() >= 4);
    QVERIFY(fromXlsx.size() >= 4);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < list.columns().size(); ++c) {
            const SheetCell& a = fromCsv[r].value(c);
            const SheetCell& b = fromXlsx[r].value(c);
            const QString where = QStringLiteral("row %1 column %2").arg(r).arg(c);
            QVERIFY2(a.type == b.type, qPrintable(where + QStringLiteral(": ") + a.type +
                                                  QStringLiteral(" / ") + b.type));
            QVERIFY2(a.value == b.value, qPrintable(where + QStringLiteral(": ") + a.value +
                                                    QStringLiteral(" / ") + b.value));
            QVERIFY(b.formula.isEmpty());
            // A text is the same text; the CSV's guard against formulas is
            // the apostrophe LibreOffice shows, the workbook needs none.
            if (a.type == QLatin1String("string") || a.type.isEmpty())
                QCOMPARE(b.text, a.text.startsWith(QLatin1Char('\'')) ? a.text.mid(1) : a.text);
        }
    }
    QCOMPARE(fromXlsx[1][1].type, QStringLiteral("float"));
    QCOMPARE(fromXlsx[1][3].type, QStringLiteral("date"));
    QCOMPARE(fromXlsx[1][3].text, QStringLiteral("2026/12/20")); // shown as the list shows it
    QCOMPARE(fromXlsx[1][6].text, QStringLiteral("=1+1"));

    // The header row stays while the rows scroll, and each column is as
    // wide as in the list (1515 twips, 101 pixels): read from the sheet itself.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        QSKIP("unzip is not installed: the sheet's frozen row is not checked");
    const test::ProcessResult sheet = test::runProcess(
        unzip, {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")},
        QProcessEnvironment::systemEnvironment());
    QVERIFY(sheet.out.contains(QStringLiteral("ySplit=\"1\"")));
    QVERIFY(sheet.out.contains(QStringLiteral("state=\"frozen\"")));
    QCOMPARE(sheet.out.count(QStringLiteral("width=\"14.4")), list.columns().size());
}

void TestCsvWriter::cancelledWorkbookLeavesWhatWasThere()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto rows =
        std::make_shared<RowSet>(QList<ColumnInfo>{{QStringLiteral("ID"), FieldType::Integer}});
    for (int i = 0; i < 5000; ++i)
        rows->appendRow({i});
    const ListSnapshot list(
        QString(),
        ListSnapshot::visibleColumns({column(QStringLiteral("番号"), QStringLiteral("ID"))}),
        rows.get());
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    QFile before(path);
    QVERIFY(before.open(QIODevice::WriteOnly));
    before.write("kept");
    before.close();
    int asked = 0;
    const XlsxWriter::Result result = XlsxWriter(list).write(path, [&asked](int done, int total) {
        ++asked;
        return done < total / 2;
    });
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok());
    QVERIFY(asked >= 1);
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), QByteArray("kept"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("list.xlsx")});
    // Written to the end, it replaces the file.
    QVERIFY(XlsxWriter(list).write(path).ok());
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.read(2), QByteArray("PK"));
}

void TestCsvWriter::charactersCp932LacksStopTheWriting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("character");
    QTest::newRow("emoji") << QStringLiteral("注文😀済") << QStringLiteral("😀");
    QTest::newRow("umlaut") << QStringLiteral("Müller") << QStringLiteral("ü");
    QTest::newRow("beyond JIS X 0208") << QStringLiteral("𠮷野商店") << QStringLiteral("𠮷");
}

void TestCsvWriter::charactersCp932LacksStopTheWriting()
{
    QFETCH(QString, text);
    QFETCH(QString, character);

    // Far down a long list, past the first chunk the writer encodes.
    auto rs = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("NOTE"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Currency},
    });
    for (int i = 1; i <= 5000; ++i)
        rs->appendRow({i == 4321 ? text : QStringLiteral("品%1").arg(i), qint64(i)});
    auto grid = std::make_unique<DataGrid>();
    grid->setColumnDefs({column(QStringLiteral("単価"), QStringLiteral("PRICE"), GridPattern::Yen),
                         column(QStringLiteral("備考"), QStringLiteral("NOTE"))});
    grid->setDataSource(rs);

    const CsvWriter writer(gridSnapshot(*grid, QString()));
    const CsvWriter::Result result = writer.render(CsvEncoding::Cp932);
    QVERIFY(result.bytes.isEmpty());
    QVERIFY(result.unencodable);
    QCOMPARE(result.unencodable->row, 4321);
    QCOMPARE(result.unencodable->caption, QStringLiteral("備考"));
    QCOMPARE(result.unencodable->character, character);
    // UTF-8 holds it.
    QVERIFY(QString::fromUtf8(writer.render(CsvEncoding::Utf8Bom).bytes).contains(text));
}

void TestCsvWriter::cancelWritesNothing()
{
    auto rs =
        std::make_shared<RowSet>(QList<ColumnInfo>{{QStringLiteral("ID"), FieldType::Integer}});
    for (int i = 0; i < 10000; ++i)
        rs->appendRow({i});
    auto grid = std::make_unique<DataGrid>();
    grid->setColumnDefs({column(QStringLiteral("番号"), QStringLiteral("ID"))});
    grid->setDataSource(rs);

    QList<int> seen;
    const CsvWriter::Result result = CsvWriter(gridSnapshot(*grid, QString()))
                                         .render(CsvEncoding::Utf8Bom, [&](int done, int total) {
                                             seen << done;
                                             return total == 10000 && done < 4000;
                                         });
    QVERIFY(result.cancelled);
    QVERIFY(result.bytes.isEmpty());
    QVERIFY(seen.size() >= 2);
    QVERIFY(seen.last() >= 4000 && seen.last() < 10000);
}

QTEST_MAIN(TestCsvWriter)
#include "tst_csvwriter.moc"
