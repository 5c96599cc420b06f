// The CSV writer over a real grid: what a cell shows is what the field
// holds, quoted where RFC 4180 wants it, in UTF-8 with a byte-order mark or
// in CP932; the shown columns in their order, the rows in their order; a
// character CP932 lacks stops the writing before anything exists.

#include "CsvWriter.h"
#include "DataGrid.h"
#include "TestSupport.h"

#include <QTest>
#include <memory>

using namespace velmora;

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

} // namespace

class TestCsvWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void fields_data();
    void fields();
    void shownColumnsAndRowsInTheirOrder();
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

    QTest::newRow("plain") << QVariant(QStringLiteral("abc")) << QVariant(qint64(5)) << "abc,¥5"
                           << QByteArray("abc,\\5\r\n");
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
    // A grouped yen price holds a comma, so it is quoted.
    QTest::newRow("yen price") << QVariant(QStringLiteral("～①")) << QVariant(qint64(1234567))
                               << "～①,\"¥1,234,567\""
                               << QByteArray("\x81\x60\x87\x40,\"\\1,234,567\"\r\n");
    QTest::newRow("Null") << QVariant() << QVariant() << "," << QByteArray(",\r\n");
    QTest::newRow("spaces kept") << QVariant(QStringLiteral(" x ")) << QVariant(qint64(-3))
                                 << " x ,¥-3" << QByteArray(" x ,\\-3\r\n");
}

void TestCsvWriter::fields()
{
    QFETCH(QVariant, text);
    QFETCH(QVariant, price);
    QFETCH(QString, line);
    QFETCH(QByteArray, cp932);

    auto grid = oneRow(text, price);
    const CsvWriter writer(*grid);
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

    const CsvWriter writer(*grid);
    QCOMPARE(writer.header(),
             (QStringList{QStringLiteral("在庫"), QStringLiteral("名前"), QStringLiteral("削除")}));
    const CsvWriter::Result result = writer.render(CsvEncoding::Utf8Bom);
    QCOMPARE(QString::fromUtf8(result.bytes.mid(3)), QStringLiteral("在庫,名前,削除\r\n"
                                                                    ",丙,-\r\n"
                                                                    "20,甲,削除済み\r\n"
                                                                    "\"1,500\",乙,-\r\n"));
}

void TestCsvWriter::charactersCp932LacksStopTheWriting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("character");
    QTest::newRow("emoji") << QStringLiteral("注文😀済") << QStringLiteral("😀");
    QTest::newRow("umlaut") << QStringLiteral("Müller") << QStringLiteral("ü");
    QTest::newRow("wave dash") << QStringLiteral("10〜20") << QStringLiteral("〜");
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

    const CsvWriter writer(*grid);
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
    const CsvWriter::Result result =
        CsvWriter(*grid).render(CsvEncoding::Utf8Bom, [&](int done, int total) {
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
