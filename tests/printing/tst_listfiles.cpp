// What a fixed list becomes, compared with the files kept beside this suite:
// its CSV file in both encodings byte for byte, and its report laid out on a
// surface of fixed metrics, text by text and rule by rule. Then the admin
// tool writing a list of the sample data. Run with VELMORA_UPDATE_GOLDEN=1
// to write the files anew after a change that is meant.

#include "CsvWriter.h"
#include "FakeSurface.h"
#include "ListSnapshot.h"
#include "Report.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;
using velmora::test::FakeSurface;

namespace {

GridColumnDef column(const char* caption, const char* field, int alignment,
                     const QString& format = GridPattern::General, bool visible = true)
{
    GridColumnDef def;
    def.caption = QString::fromUtf8(caption);
    def.dataField = QString::fromLatin1(field);
    def.alignment = alignment;
    def.format = format;
    def.visible = visible;
    return def;
}

// A product list with what a file must take care of: a comma, a quote, a
// line break, a Null, a text that reads as a formula, a wave dash, the yen
// sign, a negative quantity, a date with a time, a hidden column.
ListSnapshot fixedList(std::shared_ptr<RowSet>& rows)
{
    rows = std::make_shared<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), FieldType::Integer},
        {QStringLiteral("PRODUCTNAME"), FieldType::VarWChar},
        {QStringLiteral("PRICE"), FieldType::Currency},
        {QStringLiteral("STOCK"), FieldType::Integer},
        {QStringLiteral("LASTDATE"), FieldType::DateTime},
        {QStringLiteral("CONFIRMEDFLAG"), FieldType::Boolean},
        {QStringLiteral("MEMO"), FieldType::VarWChar},
    });
    const QDateTime day(QDate(2026, 4, 1), QTime(0, 0));
    rows->appendRow(
        {1, QStringLiteral("ボールペン 黒"), qint64(120), 1500, day, true, QStringLiteral("定番")});
    rows->appendRow({2, QStringLiteral("ノート, A4"), qint64(1980), -3, day.addDays(1), false,
                     QStringLiteral("\"至急\"\n再入荷待ち")});
    rows->appendRow({3, QStringLiteral("=1+1"), QVariant(), 0, QVariant(), true, QVariant()});
    rows->appendRow({4, QStringLiteral("波〜ダッシュ"), qint64(1234567), 42,
                     QDateTime(QDate(2026, 4, 3), QTime(9, 30)), false,
                     QStringLiteral("¥100 引き")});
    rows->appendRow({5, QStringLiteral("とても長い製品名のために折り返される行"), qint64(5), 7,
                     day.addDays(4), true, QStringLiteral("-")});
    rows->setSort(QStringLiteral("ID DESC"));

    GridColumnDef confirmed = column("施行ずみ", "CONFIRMEDFLAG", GridAlign::Left);
    confirmed.trueText = QStringLiteral("済");
    confirmed.falseText = QStringLiteral("未");
    const QList<GridColumnDef> defs{
        column("製品番号", "ID", GridAlign::Right),
        column("製品名", "PRODUCTNAME", GridAlign::Left),
        column("価格", "PRICE", GridAlign::Right, GridPattern::Yen),
        column("在庫数", "STOCK", GridAlign::General, GridPattern::Grouped),
        column("最終更新日", "LASTDATE", GridAlign::Left, GridPattern::Date),
        confirmed,
        column("摘要", "MEMO", GridAlign::General),
        column("作成者", "MADEUSER", GridAlign::Left, GridPattern::General, false),
    };
    QList<ShownColumn> shown = ListSnapshot::visibleColumns(defs);
    shown[1].width = 2400; // as the user widened it
    return ListSnapshot(QStringLiteral("登録製品一覧"), shown, rows.get());
}

QString goldenPath(const QString& name)
{
    return QStringLiteral(VELMORA_GOLDEN_DIR "/") + name;
}

// Compares `actual` with the kept file, or writes it when asked to.
void compareWithGolden(const QByteArray& actual, const QString& name)
{
    QFile file(goldenPath(name));
    if (qEnvironmentVariableIsSet("VELMORA_UPDATE_GOLDEN")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(actual);
        return;
    }
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray expected = file.readAll();
    if (actual != expected) {
        const QString got = QDir::temp().filePath(name);
        QFile out(got);
        if (out.open(QIODevice::WriteOnly))
            out.write(actual);
        QFAIL(qPrintable(
            QStringLiteral("%1 differs from the kept file; written as %2").arg(name, got)));
    }
}

// Every text and rule of a layout, in the order drawn, one a line.
QByteArray drawing(const FakeSurface& s)
{
    QByteArray out;
    int text = 0, rule = 0;
    for (const QString& op : s.ops) {
        if (op == QLatin1String("Text")) {
            const FakeSurface::Text& t = s.texts.at(text++);
            out += QStringLiteral("text %1 %2 %3 %4\n")
                       .arg(t.sheet)
                       .arg(t.x)
                       .arg(t.y)
                       .arg(QString(t.text).replace(u'\n', QStringLiteral("\\n")))
                       .toUtf8();
        } else if (op == QLatin1String("Line")) {
            const FakeSurface::Rule& r = s.rules.at(rule++);
            out += QStringLiteral("line %1 %2 %3 %4 %5\n")
                       .arg(r.sheet)
                       .arg(r.x1)
                       .arg(r.y1)
                       .arg(r.x2)
                       .arg(r.y2)
                       .toUtf8();
        } else {
            out += op.toUtf8() + '\n';
        }
    }
    return out;
}

} // namespace

class TestListFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void csvOfAFixedList_data()
    {
        QTest::addColumn<CsvEncoding>("encoding");
        QTest::addColumn<QString>("golden");
        QTest::newRow("UTF-8") << CsvEncoding::Utf8Bom << "products-utf8.csv";
        QTest::newRow("Shift_JIS") << CsvEncoding::Cp932 << "products-cp932.csv";
    }
    void csvOfAFixedList()
    {
        QFETCH(CsvEncoding, encoding);
        QFETCH(QString, golden);
        std::shared_ptr<RowSet> rows;
        const CsvWriter::Result result = CsvWriter(fixedList(rows)).render(encoding);
        QVERIFY(!result.unencodable && !result.cancelled);
        compareWithGolden(result.bytes, golden);
    }

    // The whole document, and pages 2 to 3 alone, on a surface with a
    // document: the pages, their breaks, and what is only measured.
    void reportOfAFixedList_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("golden");
        QTest::newRow("all pages") << 1 << 65535 << "products-pages.txt";
        QTest::newRow("pages 2 to 3") << 2 << 3 << "products-pages-2-3.txt";
    }
    void reportOfAFixedList()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, golden);
        std::shared_ptr<RowSet> rows;
        const ListSnapshot list = fixedList(rows);
        // Later changes to the list reach neither the file nor the pages.
        rows->setSort(QStringLiteral("ID"));
        rows->removeRow(0, 3);
        FakeSurface paper(9000, 2000, true);
        report::Settings settings;
        settings.title = list.title();
        settings.margins = report::readMargins(QStringLiteral("5"), QStringLiteral("5"),
                                               QStringLiteral("5"), QStringLiteral("5"));
        settings.footer = true;
        settings.printDate = QDate(2027, 1, 3);
        // Measured as the paper measures: widths from the content.
        const report::Result result = report::layOut(
            paper, from, to,
            report::ReportTable::fromList(list, QFont(), QFont(), true, &FakeSurface::fakeAdvance),
            settings);
        QVERIFY(!result.cancelled);
        compareWithGolden(drawing(paper), golden);
    }

    // The admin tool writes the sample data's customer list as the window
    // would, and a PDF of the stock list; arguments it cannot use touch nothing.
    void adminToolWritesAList()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_DATABASE"), dir.filePath(QStringLiteral("v.sqlite")));
        auto tool = [&](const QStringList& arguments) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral(VELMORA_ADMIN_TOOL), arguments);
            p.waitForFinished(120000);
            return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() +
                                                                  p.readAllStandardError()));
        };
        QCOMPARE(tool({QStringLiteral("init")}).first, 0);
        QCOMPARE(tool({QStringLiteral("sample")}).first, 0);

        const auto csv =
            tool({QStringLiteral("export"), QStringLiteral("customers"), QStringLiteral("c.csv"),
                  QStringLiteral("--encoding"), QStringLiteral("cp932")});
        QVERIFY2(csv.first == 0, qPrintable(csv.second));
        QFile written(dir.filePath(QStringLiteral("c.csv")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        compareWithGolden(written.readAll(), QStringLiteral("sample-customers-cp932.csv"));

        const auto pdf =
            tool({QStringLiteral("export"), QStringLiteral("stock"), QStringLiteral("s.pdf")});
        QVERIFY2(pdf.first == 0, qPrintable(pdf.second));
        QVERIFY2(pdf.second.contains(QStringLiteral("ページ")), qPrintable(pdf.second));
        QFile document(dir.filePath(QStringLiteral("s.pdf")));
        QVERIFY(document.open(QIODevice::ReadOnly));
        QVERIFY(document.read(5) == "%PDF-");

        const auto xlsx =
            tool({QStringLiteral("export"), QStringLiteral("products"), QStringLiteral("p.xlsx")});
        QVERIFY2(xlsx.first == 0, qPrintable(xlsx.second));
        QFile book(dir.filePath(QStringLiteral("p.xlsx")));
        QVERIFY(book.open(QIODevice::ReadOnly));
        QVERIFY(book.read(2) == "PK");

        for (const QStringList& wrong :
             {QStringList{QStringLiteral("export"), QStringLiteral("orders"),
                          QStringLiteral("x.csv")},
              QStringList{QStringLiteral("export"), QStringLiteral("stock"),
                          QStringLiteral("x.txt")},
              QStringList{QStringLiteral("export"), QStringLiteral("stock"),
                          QStringLiteral("x.pdf"), QStringLiteral("--encoding"),
                          QStringLiteral("cp932")},
              QStringList{QStringLiteral("export"), QStringLiteral("stock"),
                          QStringLiteral("x.csv"), QStringLiteral("--encoding"),
                          QStringLiteral("latin1")}}) {
            QCOMPARE(tool(wrong).first, 2);
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.pdf"))));
        }
    }
};

QTEST_MAIN(TestListFiles)
#include "tst_listfiles.moc"
