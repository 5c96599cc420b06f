// CSV import on both engines: the encodings and the quoting offices' files
// come in; every refused row listed with its row, column and reason while
// nothing is stored; a dry run and a cancel that store nothing; and the
// lists' own CSV export, written by the real writer, read back into an empty
// database as the same records.

#include "BrowserTable.h"
#include "ComponentFixture.h"
#include "CsvWriter.h"
#include "GridSnapshot.h"
#include "DataGrid.h"
#include "Import.h"
#include "OsLogin.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "TestSupport.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

// The test tables carry these enums through QVariant, so each must be known to the meta-type
// system. The macro specialises a Qt template and has to stand outside any namespace, with the
// enum's full name.
Q_DECLARE_METATYPE(velmora::CsvInputEncoding)
Q_DECLARE_METATYPE(velmora::ImportKind)
Q_DECLARE_METATYPE(velmora::CsvEncoding)

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

// Gives the bytes an office spreadsheet saves in CP932. The codec is looked up by name, and codecs
// beyond the Unicode ones and Latin-1 exist only where the Qt build supplies them, so the CP932
// rows need such a build.
QByteArray cp932(const QString& text)
{
    QStringEncoder encoder("CP932");
    return encoder.encode(text);
}

// Each stored record as one line of the fields an import takes.
QStringList customersOf(const std::shared_ptr<Database>& db)
{
    auto rows = SqlCustomer(db).GetCustomerList();
    QStringList out;
    // The order matters beyond this function: readsOfficeFiles splits the line again and takes
    // cells 0, 3 and 6 as name, address and memo. The customer number is left out, so records in
    // two databases compare equal even when they were numbered differently.
    const QStringList fields{"NAME",      "YOMIGANA", "ZIP",  "ADDRESS",
                             "TELEPHONE", "FAX",      "MEMO", "BILLDAY"};
    for (int r = 0; r < rows->RecordCount(); ++r) {
        QStringList cells;
        for (const QString& f : fields)
            cells << rows->value(r, rows->columnIndex(f)).toString();
        // The bar is not escaped, so sample values must not contain one, or the split in
        // readsOfficeFiles would shift the cells after it.
        out << cells.join(u'|');
    }
    return out;
}

// Works like customersOf: the product number is left out, and the rows keep the order of the list,
// so a comparison also covers that order.
QStringList productsOf(const std::shared_ptr<Database>& db)
{
    auto rows = SqlProduct(db).GetProductList();
    QStringList out;
    for (int r = 0; r < rows->RecordCount(); ++r) {
        QStringList cells;
        for (const char* f : {"PRODUCTNAME", "YOMIGANA", "PRICE", "STOCK", "MEMO"})
            cells << rows->value(r, rows->columnIndex(QString::fromLatin1(f))).toString();
        out << cells.join(u'|');
    }
    return out;
}

// Names the product by its name rather than its number, so movements in two databases can be
// compared. The confirmed flag is part of the line, so a mark lost on import shows up as a
// difference.
QStringList movementsOf(const std::shared_ptr<Database>& db)
{
    auto rows = SqlProduct(db).GetStockList(0, {}, {}, {}, {});
    QStringList out;
    for (int r = 0; r < rows->RecordCount(); ++r) {
        QStringList cells;
        for (const char* f : {"PRODUCTNAME", "DATE", "NUMBER", "MEMO", "CONFIRMEDFLAG"})
            cells << rows->value(r, rows->columnIndex(QString::fromLatin1(f))).toString();
        out << cells.join(u'|');
    }
    // Sorted so that two databases holding the same movements compare equal whatever order their
    // lists come in.
    out.sort();
    return out;
}

} // namespace

// Each test function builds its own ComponentFixture, so no test sees the records of another.
// QTest pairs a slot with the slot of the same name ending in _data and runs it once for every row
// added there, so the two names must be changed together.
class TestImport : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the run and removed with its files when this object is destroyed, so
    // paths handed out by fileWith stay valid throughout a test.
    QTemporaryDir m_dir;
    int m_files = 0;

    // Writes the bytes untouched, without text mode, so line ends and encodings reach the reader
    // exactly as the row gives them. The counter gives in1.csv, in2.csv and so on, so a test that
    // imports several times does not overwrite an earlier file. The QFile is closed when the
    // function returns, which flushes the data before anyone reads it.
    QString fileWith(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("in%1.csv").arg(++m_files));
        QFile file(path);
        // QVERIFY returns without a value and cannot be used in a function that returns a path, so
        // a failed or short write ends the run here.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The one path from bytes to report for most tests: the bytes go to a file, a CsvReader opens
    // it in the given encoding, and SqlImport stores through the connection passed in. That
    // connection decides whose rights apply.
    ImportReport import(const std::shared_ptr<Database>& db, ImportKind kind,
                        const QByteArray& bytes, CsvInputEncoding encoding = CsvInputEncoding::Utf8,
                        const ImportOptions& options = {})
    {
        CsvReader reader(fileWith(bytes), encoding);
        return SqlImport(db).Import(kind, reader, options);
    }

    // Flattens each problem to row, column and reason, so a failing comparison prints readable
    // text. A problem with no column leaves the middle part empty, as in "1||reason", and one
    // about the file as a whole has row 0.
    static QStringList problemsOf(const ImportReport& report)
    {
        QStringList out;
        // The two texts are filled in by a single arg call, so a percent sign and digit inside a
        // column name is not mistaken for the next placeholder.
        for (const ImportProblem& p : report.problems)
            out << QStringLiteral("%1|%2|%3").arg(p.row).arg(p.column, p.reason);
        return out;
    }

private slots:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    void readsOfficeFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CsvInputEncoding>("encoding");
        QTest::addColumn<QStringList>("expected"); // NAME|ADDRESS|MEMO, in order

        const auto utf8 = CsvInputEncoding::Utf8;
        // The second record ends in a comma, so its memo cell is present but empty and must be
        // stored as an empty memo, not refused as a missing cell.
        const QByteArray plain = QStringLiteral("顧客名,住所,摘要\r\n山田商事,東京都千代田区,"
                                                "至急\r\n鈴木工業,大阪市,\r\n")
                                     .toUtf8();
        const QStringList plainRows{QStringLiteral("山田商事|東京都千代田区|至急"),
                                    QStringLiteral("鈴木工業|大阪市|")};
        QTest::newRow("UTF-8") << plain << utf8 << plainRows;
        QTest::newRow("UTF-8 with BOM") << kBom + plain << utf8 << plainRows;
        QTest::newRow("CP932") << cp932(QString::fromUtf8(plain)) << CsvInputEncoding::Cp932
                               << plainRows;
        // The characters Windows gives for the JIS forms, and 0x5C.
        QTest::newRow("CP932 forms")
            << cp932(QStringLiteral("顧客名,住所,摘要\r\n")) +
                   QByteArray("A,\x81\x60\x81\x7C\x81\x61\x81\x5C,\x81\x91\x81\x92\x81\xCA\x5C\r\n")
            << CsvInputEncoding::Cp932 << QStringList{QStringLiteral("A|～－∥―|￠￡￢\\")};
        // A doubled quote inside a quoted cell becomes one quote, and commas and line breaks there
        // belong to the value. The CRLF and the lone LF must both survive as they are; neither is
        // turned into the other.
        QTest::newRow("quotes, commas, line breaks")
            << QStringLiteral("顧客名,住所,摘要\r\n\"株式会社 \"\"山田\"\"\",\"千代田区1-1, "
                              "2F\",\"一行目\r\n二行目\nthree\"\r\n")
                   .toUtf8()
            << utf8
            << QStringList{
                   QStringLiteral("株式会社 \"山田\"|千代田区1-1, 2F|一行目\r\n二行目\nthree")};
        // After "A,1" the first CR ends the record and the CRLF that follows is a blank line.
        // Blank and comma-only lines are passed over and not counted, so report.rows is 3. A quote
        // in the middle of an unquoted cell is an ordinary character, and the last record counts
        // without a line end.
        QTest::newRow("LF and CR ends, blank and comma-only lines, no end")
            << QStringLiteral("顧客名,住所\n\nA,1\r\r\nB,2\n,\nC,a\"b").toUtf8() << utf8
            << QStringList{QStringLiteral("A|1|"), QStringLiteral("B|2|"),
                           QStringLiteral("C|a\"b|")};
        // Columns are found by caption, not by position: the spaces around the name caption are
        // trimmed, the unknown column is ignored, and the address, which has no column, is stored
        // empty.
        QTest::newRow("other order, unknown columns, spaced caption")
            << QStringLiteral("摘要,区分, 顧客名 \r\nm,x,Z\r\n").toUtf8() << utf8
            << QStringList{QStringLiteral("Z||m")};
        // The apostrophe is dropped where it guards a formula start, here before = and -. In front
        // of "abc", or standing alone, it is part of the value and must be kept.
        QTest::newRow("the export's formula guard")
            << QStringLiteral("顧客名,摘要\r\n'=HYPERLINK(1),'-5 個\r\n'abc,'\r\n").toUtf8() << utf8
            << QStringList{QStringLiteral("=HYPERLINK(1)||-5 個"), QStringLiteral("'abc||'")};
    }
    void readsOfficeFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CsvInputEncoding, encoding);
        QFETCH(QStringList, expected);
        ComponentFixture f;
        const ImportReport report = import(f.admin(), ImportKind::Customers, bytes, encoding);
        // Compared before the stored flag, so a failing row prints the reasons for the refusal
        // rather than just a false value.
        QCOMPARE(problemsOf(report), QStringList());
        QVERIFY(report.stored);
        QCOMPARE(report.rows, expected.size());
        QStringList stored;
        for (const QString& line : customersOf(f.admin())) {
            // Positions follow the field list in customersOf: 0 is the name, 3 the address, 6 the
            // memo.
            const QStringList c = line.split(u'|');
            stored << QStringList{c.at(0), c.at(3), c.at(6)}.join(u'|');
        }
        QCOMPARE(stored, expected);
    }

    void refusesAndStoresNothing_data()
    {
        QTest::addColumn<ImportKind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CsvInputEncoding>("encoding");
        QTest::addColumn<qint32>("rights");        // 0: the administrator
        QTest::addColumn<QStringList>("expected"); // row|column|start of the reason

        const auto customers = ImportKind::Customers;
        const auto utf8 = CsvInputEncoding::Utf8;
        auto u = [](const char* text) { return QString::fromUtf8(text).toUtf8(); };
        // The header is row 1, so the bad closing day 40 is on row 2. The name on row 3 holds only
        // spaces and counts as empty. Row 4 is good, and still must not be stored.
        QTest::newRow("values the server refuses, among good rows")
            << customers << u("顧客名,締め日\r\nA,40\r\n  ,5\r\nB,5\r\n") << utf8 << 0
            << QStringList{QStringLiteral("2|締め日|締め日は空欄にするか"),
                           QStringLiteral("3|顧客名|顧客名を入力してください")};
        // With this right alone, row 2 passes because its closing day is empty; only setting one,
        // as row 3 does, asks for more.
        QTest::newRow("a right the login lacks")
            << customers << u("顧客名,締め日\r\nA,\r\nB,10\r\n") << utf8
            << Rights::CustomerRegistration
            << QStringList{QStringLiteral("3|締め日|この操作を行う権限がありません")};
        // Rows count as the spreadsheet shows them, blank ones too.
        QTest::newRow("blank lines before the header and between rows")
            << customers << u("\r\n\r\n顧客名\r\nA\r\n\r\n \r\n") << utf8 << 0
            << QStringList{QStringLiteral("6|顧客名|顧客名を入力してください")};
        // The last row also has three cells under two captions, but its extra cell is empty and is
        // let through. Only an extra cell with text, as on row 3, is a problem.
        QTest::newRow("too few and too many cells")
            << customers << u("顧客名,住所\r\nA\r\nB,x,y\r\nC,z,\r\n") << utf8 << 0
            << QStringList{QStringLiteral("2||見出しは 2 列ですが、この行のセルは 1 個です"),
                           QStringLiteral("3||見出しは 2 列ですが、この行のセルは 3 個です")};
        // The open quote swallows the rest of the file, so there is one problem, reported where
        // the cell began and not where the file ended.
        QTest::newRow("a quote that never closes")
            << customers << u("顧客名,住所\r\nA,\"x\r\nB,y\r\n") << utf8 << 0
            << QStringList{QStringLiteral("2|住所|引用符 \" で始まったセルが閉じられないまま")};
        QTest::newRow("text after a closing quote")
            << customers << u("顧客名,住所\r\nA,b\r\n\"B\"x,y\r\n") << utf8 << 0
            << QStringList{QStringLiteral("3|顧客名|閉じる引用符 \" のあとに文字があります")};
        // The opening quote plus kMaxRecordBytes letters makes the record one byte longer than the
        // limit. It is reported in the same words as a quote that never closes.
        QTest::newRow("a record longer than the limit")
            << customers << u("顧客名\r\n\"") + QByteArray(CsvReader::kMaxRecordBytes, 'a') << utf8
            << 0 << QStringList{QStringLiteral("2|顧客名|引用符 \" で始まったセルが閉じられない")};
        // The header itself is unreadable, so there is no caption to name; the column part stays
        // empty and the reason gives the column's position instead. In the next row the header is
        // readable, and the column is named.
        QTest::newRow("CP932 said UTF-8")
            << customers << cp932(QStringLiteral("顧客名\r\nA\r\n")) << utf8 << 0
            << QStringList{QStringLiteral("1||1 列目: UTF-8 として読めない文字があります")};
        QTest::newRow("UTF-8 in a later row")
            << customers << u("顧客名,住所\r\nA,b\r\nB,") + cp932(QStringLiteral("東京")) + "\r\n"
            << utf8 << 0 << QStringList{QStringLiteral("3|住所|UTF-8 として読めない文字")};
        QTest::newRow("UTF-8 said CP932")
            << customers << u("顧客名\r\nA\r\n") << CsvInputEncoding::Cp932 << 0
            << QStringList{QStringLiteral("1||見出しが UTF-8 で書かれています")};
        // The mark speaks for the whole file, so the problem has row 0; without it, as in the row
        // above, the mismatch is found in the header and has row 1.
        QTest::newRow("UTF-8 with BOM said CP932")
            << customers << kBom + u("顧客名\r\nA\r\n") << CsvInputEncoding::Cp932 << 0
            << QStringList{QStringLiteral("0||このファイルは UTF-8（BOM 付き）です")};
        QTest::newRow("an empty file") << customers << QByteArray() << utf8 << 0
                                       << QStringList{QStringLiteral("0||ファイルが空です")};
        QTest::newRow("a header alone") << customers << u("顧客名,住所\r\n\r\n") << utf8 << 0
                                        << QStringList{QStringLiteral("0||読み込む行がありません")};
        QTest::newRow("no column for a required field")
            << ImportKind::Products << u("名前,価格\r\nA,1\r\n") << utf8 << 0
            << QStringList{QStringLiteral("1||見出しに「製品名」の列がありません")};
        // The later row is the one refused, and the reason points back to the first row with that
        // number.
        QTest::newRow("a number twice in the file")
            << customers << u("顧客番号,顧客名,電話番号\r\n7,A,1\r\n7,B,2\r\n") << utf8 << 0
            << QStringList{QStringLiteral("3|顧客番号|顧客番号 7 が 2 行目と重複しています")};
        // Name and telephone together identify a customer, so "A,2" on row 4 is accepted. Row 5
        // matches the customer the test body stores beforehand, which has number 1 because it is
        // the first in a fresh database.
        QTest::newRow("a customer twice in the file, and one stored")
            << customers << u("顧客名,電話番号\r\nA,1\r\nA,1\r\nA,2\r\n既存商事,03-0000-0000\r\n")
            << utf8 << 0
            << QStringList{QStringLiteral("3|顧客名|顧客名と電話番号が 2 行目と同じです"),
                           QStringLiteral("5|顧客名|顧客名と電話番号が同じ顧客（顧客番号 1）")};
        // A price of 0 is allowed, so row 5 raises no problem; text and negative numbers do. Row 3
        // is refused for its name alone, since its price is valid.
        QTest::newRow("products: a price refused, a name stored")
            << ImportKind::Products << u("製品名,価格\r\nX,abc\r\n既存品,100\r\nY,-1\r\nZ,0\r\n")
            << utf8 << 0
            << QStringList{QStringLiteral("2|価格|価格は 0 以上の整数"),
                           QStringLiteral("3|製品名|製品名が同じ製品（製品番号 1）"),
                           QStringLiteral("4|価格|価格は 0 以上の整数")};
        // Each row breaks one rule, which shows that checking goes on after a refused row and that
        // each problem names the column at fault.
        QTest::newRow("stock: product, quantity, date and mark")
            << ImportKind::Stock
            << u("製品名,施行予定日,数量,施行ずみ\r\nなし,2026-05-01,1,\r\n既存品,2026-05-01,x,"
                 "\r\n既存品,きのう,1,\r\n既存品,2026-05-01,1,たぶん\r\n既存品,2026-05-01,-3,\r\n")
            << utf8 << 0
            << QStringList{QStringLiteral("2|製品名|製品名「なし」の製品が見つかりません"),
                           QStringLiteral("3|数量|数量は整数で入力してください"),
                           QStringLiteral("4|施行予定日|施行予定日を日付で入力してください"),
                           QStringLiteral("5|施行ずみ|施行ずみは「済」か「未」で"),
                           QStringLiteral("6|数量|入庫の数量は 0 以上で")};
        // When both number and name are given they must agree. The last row gives 1 together with
        // the stored name and passes, so the two problems come from the mismatch and the unknown
        // number.
        QTest::newRow("stock: a number and a name that disagree, a number nobody has")
            << ImportKind::Stock
            << u("製品番号,製品名,施行予定日,数量\r\n1,違う名前,2026-05-01,1\r\n999,,2026-05-01,"
                 "1\r\n1,既存品,2026-05-01,1\r\n")
            << utf8 << 0
            << QStringList{QStringLiteral("2|製品名|製品番号 1 の製品名は「既存品」で"),
                           QStringLiteral("3|製品番号|製品番号 999 のデータが見つかりません")};
    }
    void refusesAndStoresNothing()
    {
        QFETCH(ImportKind, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(CsvInputEncoding, encoding);
        QFETCH(qint32, rights);
        QFETCH(QStringList, expected);
        ComponentFixture f;
        // The table rows depend on these two records: their names serve as the duplicates already
        // stored and as the product the stock rows refer to. Both must be the first of their kind,
        // because the expected reasons say number 1.
        SqlCustomer(f.admin()).AddCustomer(QStringLiteral("既存商事"), {}, {}, {},
                                           QStringLiteral("03-0000-0000"), {}, {});
        SqlProduct(f.admin()).AddProduct(QStringLiteral("既存品"), {}, QStringLiteral("100"), {});
        const QStringList customersBefore = customersOf(f.admin());
        const QStringList productsBefore = productsOf(f.admin());
        // The snapshots and the final comparisons go through the administrator; only the import
        // runs under the limited login.
        const auto db = rights ? f.as(QStringLiteral("tanaka"), rights) : f.admin();

        const ImportReport report = import(db, kind, bytes, encoding);
        const QStringList problems = problemsOf(report);
        QCOMPARE(problems.size(), expected.size());
        // The table holds just the start of each reason, so the wording after it may change
        // freely. The sizes were compared first, which keeps at(i) within range.
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(problems.at(i).startsWith(expected.at(i)),
                     qPrintable(problems.at(i) + QStringLiteral(" ≠ ") + expected.at(i)));
        QCOMPARE(report.problemCount, expected.size());
        QVERIFY(!report.stored);
        QCOMPARE(customersOf(f.admin()), customersBefore);
        QCOMPARE(productsOf(f.admin()), productsBefore);
        // No movement is added before the import, so an empty list is the unchanged state.
        QCOMPARE(movementsOf(f.admin()), QStringList());
    }

    void refusesHugeFileUnread()
    {
        ComponentFixture f;
        const QString path = m_dir.filePath(QStringLiteral("huge.csv"));
        {
            // The inner block closes the file before the reader opens it. The size is worked out
            // in qint64 because 2 × 1024 × 1024 × 1024 is 2147483648, one more than a 32-bit int
            // can hold.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("顧客名\r\n").toUtf8());
            // Sparse: 2 GB on paper, nothing on the disk.
            QVERIFY(file.resize(qint64(2) * 1024 * 1024 * 1024));
        }
        CsvReader reader(path, CsvInputEncoding::Utf8);
        const ImportReport report = SqlImport(f.admin()).Import(ImportKind::Customers, reader, {});
        QCOMPARE(problemsOf(report),
                 QStringList{QStringLiteral("0||ファイルが大きすぎます（2048 MB）。読み込めるのは "
                                            "512 MB までです。ファイルを分けてください")});
        // Still at the start: the file was refused by its size, before any of it was read.
        QCOMPARE(reader.position(), 0);
        QCOMPARE(customersOf(f.admin()), QStringList());
    }

    void dryRunAndCancelStoreNothing()
    {
        ComponentFixture f;
        QByteArray bytes = QStringLiteral("顧客名,電話番号\r\n").toUtf8();
        // The header is row 1, so customer i stands on row i + 2 and the last one on row 1001. The
        // line appended further down is therefore row 1002, and it repeats customer 1 from row 3.
        for (int i = 0; i < 1000; ++i)
            bytes += QStringLiteral("顧客%1,%1\r\n").arg(i).toUtf8();
        ImportOptions dry;
        dry.dryRun = true;
        // The empty braces for the encoding give the enum's zero value, which has to read UTF-8
        // for this test to pass.
        ImportReport report = import(f.admin(), ImportKind::Customers, bytes, {}, dry);
        QCOMPARE(report.problemCount, 0);
        QCOMPARE(report.rows, 1000);
        QVERIFY(!report.stored);
        QCOMPARE(customersOf(f.admin()).size(), 0);

        // A dry run of a file with a refused row says so, as the real run would.
        report = import(f.admin(), ImportKind::Customers,
                        bytes + QStringLiteral("顧客1,1\r\n").toUtf8(), {}, dry);
        QCOMPARE(
            problemsOf(report),
            QStringList{QStringLiteral("1002|顧客名|顧客名と電話番号が 3 行目と同じです（重複）")});

        ImportOptions cancelled;
        qint64 lastDone = -1;
        // Returning false asks the import to stop. This does so once half of the total is done,
        // when there has been work that must not remain in the database.
        cancelled.progress = [&](qint64 done, qint64 total) {
            lastDone = done;
            return done < total / 2;
        };
        report = import(f.admin(), ImportKind::Customers, bytes, {}, cancelled);
        QVERIFY(report.cancelled);
        QVERIFY(!report.stored);
        // Starting from -1, a value above 0 shows that progress was reported after some work, and
        // that the import was not simply stopped at its first step.
        QVERIFY(lastDone > 0);
        QCOMPARE(customersOf(f.admin()).size(), 0);

        // The same bytes now go in completely, so the empty lists above were due to the dry run
        // and the cancel, not to the data. A customer left behind by either would be refused here
        // as a duplicate.
        report = import(f.admin(), ImportKind::Customers, bytes);
        QVERIFY(report.stored);
        QCOMPARE(customersOf(f.admin()).size(), 1000);
    }

    void exportReadsBack_data()
    {
        QTest::addColumn<CsvEncoding>("encoding");
        QTest::addColumn<bool>("everyColumn"); // else the columns a list shows at first
        // Every column: the numbers, the stamps and 削除ずみ are passed over, and
        // the movements name their products by number.
        QTest::newRow("UTF-8, every column") << CsvEncoding::Utf8Bom << true;
        // As shown: the movements name their products by name.
        QTest::newRow("CP932, shown columns") << CsvEncoding::Cp932 << false;
    }
    void exportReadsBack()
    {
        QFETCH(CsvEncoding, encoding);
        QFETCH(bool, everyColumn);
        ComponentFixture from;
        SqlCustomer customers(from.admin());
        // The address holds a comma, and the memo holds quotes and a line break, so the writer has
        // to quote these cells and the reader has to undo it.
        const qint32 yamada = customers.AddCustomer(
            QStringLiteral("株式会社山田商事"), QStringLiteral("やまだしょうじ"),
            QStringLiteral("100-0001"), QStringLiteral("東京都千代田区1-1, 山田ビル2F"),
            QStringLiteral("03-1111-2222"), QStringLiteral("03-1111-2223"),
            QStringLiteral("「重要」\"至急\"\r\n二行目"));
        customers.SetBillDay(yamada, QStringLiteral("20"));
        // The name begins with = and the memo with -, which puts the formula guard through a full
        // round trip. The memo also holds the wave dash U+301C, the character asWritten deals with
        // below.
        customers.AddCustomer(QStringLiteral("=SUM(A1)商店"), {}, {}, {}, {}, {},
                              QStringLiteral("-5個〜10個"));
        customers.AddCustomer(QStringLiteral("ｶﾅ商会"), QStringLiteral("かなしょうかい"), {}, {},
                              {}, {}, {});
        SqlProduct products(from.admin());
        const qint32 pen =
            products.AddProduct(QStringLiteral("ボールペン 黒"), QStringLiteral("ぼーるぺん"),
                                QStringLiteral("1,200"), QStringLiteral("1,000本入り"));
        const qint32 note =
            products.AddProduct(QStringLiteral("ノート\"A4\""), {}, QStringLiteral("0"), {});
        // One movement is confirmed and the next is not, so both states of the flag have to
        // survive the trip.
        products.ConfirmStock(products.AddStock(QStringLiteral("2026/04/01"), pen,
                                                QStringLiteral("100"), QStringLiteral("初期在庫")));
        products.AddStock(QStringLiteral("2026/04/02"), note, QStringLiteral("5"), {});

        // Each list as its window writes it: its columns, the real writer.
        auto exported = [&](BrowserKind kind, std::unique_ptr<RowSet> rows) {
            // A copy, so switching the columns to visible does not touch the definitions the table
            // hands out to others.
            QList<GridColumnDef> columns = BrowserTable::of(kind).columns;
            if (everyColumn)
                for (GridColumnDef& c : columns)
                    c.visible = true;
            DataGrid grid;
            grid.setColumnDefs(columns);
            // The row set's ownership moves from the caller's unique_ptr to the shared pointer
            // given to the grid.
            grid.setDataSource(std::shared_ptr<RowSet>(rows.release()));
            const CsvWriter::Result result =
                CsvWriter(gridSnapshot(grid, QString())).render(encoding);
            // A character the encoding cannot hold would make the later comparison meaningless, so
            // the run ends here. The lambda returns bytes, which rules out QVERIFY.
            if (result.unencodable)
                qFatal("the sample cannot be written");
            return result.bytes;
        };
        const QByteArray customerFile =
            exported(BrowserKind::Customer, SqlCustomer(from.admin()).GetCustomerList());
        const QByteArray productFile =
            exported(BrowserKind::Product, SqlProduct(from.admin()).GetProductList());
        const QByteArray stockFile =
            exported(BrowserKind::Stock, SqlProduct(from.admin()).GetStockList(0, {}, {}, {}, {}));

        // A second, empty database beside the first; both stay open so their records can be
        // compared at the end.
        ComponentFixture to;
        const auto read =
            encoding == CsvEncoding::Cp932 ? CsvInputEncoding::Cp932 : CsvInputEncoding::Utf8;
        // Products must come before stock: a movement refers to its product by number or name, and
        // is refused when that product is not found.
        for (const auto& [kind, file] : {std::pair{ImportKind::Customers, customerFile},
                                         std::pair{ImportKind::Products, productFile},
                                         std::pair{ImportKind::Stock, stockFile}}) {
            const ImportReport report = import(to.admin(), kind, file, read);
            QVERIFY2(report.problems.isEmpty(),
                     qPrintable(problemsOf(report).join(u'\n') + u'\n' + QString::fromUtf8(file)));
            QVERIFY(report.stored);
        }
        // What CP932 cannot tell apart comes back as Windows has it.
        auto asWritten = [&](QStringList lines) {
            // CP932 has one code for the wave dash U+301C and the fullwidth tilde U+FF5E, and
            // Windows reads it as the tilde. The expected text is changed in the same way; for
            // UTF-8 it stays as it was.
            if (encoding == CsvEncoding::Cp932)
                for (QString& line : lines)
                    line.replace(QChar(0x301C), QChar(0xFF5E));
            return lines;
        };
        // Only the customer sample contains the wave dash, so products and movements are compared
        // without the replacement.
        QCOMPARE(customersOf(to.admin()), asWritten(customersOf(from.admin())));
        QCOMPARE(productsOf(to.admin()), productsOf(from.admin()));
        QCOMPARE(movementsOf(to.admin()), movementsOf(from.admin()));
    }

    void adminCommand_data()
    {
        QTest::addColumn<QStringList>("arguments"); // FILE stands for the file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // a line of what it printed
        QTest::addColumn<int>("stored");

        // The rows below tell three exit codes apart: 0 when the file was read or checked without
        // a problem, 1 when the file or its rows were refused, and 2 when the arguments themselves
        // were wrong.
        const QByteArray good = QStringLiteral("顧客名,電話番号\r\nA,1\r\nB,2\r\n").toUtf8();
        QTest::newRow("stores") << QStringList{"customers", "FILE"} << good << 0
                                << QStringLiteral("2 行を読み込みました") << 2;
        QTest::newRow("dry run")
            << QStringList{"customers", "FILE", "--dry-run"} << good << 0
            << QStringLiteral("2 行を確かめました。すべて保存できます（--dry-run のため保存して"
                              "いません）")
            << 0;
        // Here the option stands before the file, and in other rows after it; both orders must be
        // accepted.
        QTest::newRow("CP932") << QStringList{"customers", "--encoding", "cp932", "FILE"}
                               << cp932(QString::fromUtf8(good)) << 0
                               << QStringLiteral("2 行を読み込みました") << 2;
        // Row 2 is good, yet nothing is stored: the command refuses the whole file as the import
        // does, and prints the file, row and column in front of the reason.
        QTest::newRow("refused rows")
            << QStringList{"customers", "FILE"}
            << QStringLiteral("顧客名,締め日\r\nA,1\r\n,2\r\n").toUtf8() << 1
            << QStringLiteral("FILE: 3 行目「顧客名」列: 顧客名を入力してください") << 0;
        // The replacement in the test body turns this into the real path with ".missing" added, a
        // file that was never written. The bracketed part of the message is the system's own error
        // text.
        QTest::newRow("no such file")
            << QStringList{"products", "FILE.missing"} << QByteArray() << 1
            << QStringLiteral("FILE.missing: ファイルを開けません（No such file or directory）")
            << 0;
        QTest::newRow("unknown kind")
            << QStringList{"people", "FILE"} << good << 2
            << QStringLiteral("velmora-admin: 読み込むものは customers、products、stock のどれか"
                              "で指定してください（「people」）")
            << 0;
        QTest::newRow("unknown encoding")
            << QStringList{"customers", "FILE", "--encoding", "latin1"} << good << 2
            << QStringLiteral("velmora-admin: 文字コード「latin1」は使えません（utf-8 か cp932 "
                              "を指定してください）")
            << 0;
    }
    void adminCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(int, stored);
        ComponentFixture f;
        // The command runs as a separate process under the account running the tests, so that
        // account's login needs to exist in the test database, with full rights, before the
        // process starts.
        f.as(osLoginName(), Rights::All);
        const QString file = fileWith(bytes);
        for (QString& a : arguments)
            a.replace(QStringLiteral("FILE"), file);
        // The path is known only at run time, so the expected line gets the same replacement as
        // the arguments.
        said.replace(QStringLiteral("FILE"), file);
        // Starts from the current environment so the child keeps what it needs to run; only the
        // database location is set to this fixture's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMORA_DATABASE"), f.locationFor(osLoginName()));
        const ProcessResult result =
            runProcess(QStringLiteral(VELMORA_ADMIN),
                       QStringList{QStringLiteral("import")} + arguments, environment, 60000);
        QCOMPARE(result.exitCode, exitCode);
        const QStringList lines = (result.out + result.err).split(u'\n');
        // A whole output line must equal the expected text; a line that merely contains it does
        // not count. Both streams are searched, so the test does not fix which of them a message
        // goes to.
        QVERIFY2(lines.contains(said), qPrintable(result.out + result.err));
        // The fixture adds no customers or products of its own, so the sum is exactly what the
        // command stored.
        QCOMPARE(customersOf(f.admin()).size() + productsOf(f.admin()).size(), stored);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class; without it the program would not link.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
