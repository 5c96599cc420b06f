#include "ComponentFixture.h"
#include "FieldRules.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {
QString u16(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t u : units)
        text.append(QChar(u));
    return text;
}

QVariant customerName(ICustomer& customers, qint32 id)
{
    return customers.GetCustomer(id).name;
}

QVariant customerMemo(ICustomer& customers, qint32 id)
{
    return customers.GetCustomer(id).memo;
}

// PRICE, STOCK and BACKORDER of GetProduct.
QList<QVariant> productNumbers(IProduct& products, qint32 id)
{
    const ProductRecord r = products.GetProduct(id);
    return {r.price, r.stock, r.backOrder};
}

QVariant listed(RowSet& rows, const QString& column)
{
    rows.MoveFirst();
    return rows.Fields(column).Value();
}
} // namespace

// What goes in comes back exactly, or is refused with a reason: never a
// changed text, a rounded price or a wrapped sum.
class TestValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    void textsComeBackAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("leading U+FEFF") << u16({0xFEFF}) + QStringLiteral("山田");
        QTest::newRow("leading U+FFFE") << u16({0xFFFE}) + QStringLiteral("山田");
        QTest::newRow("U+FEFF inside and at the end")
            << QStringLiteral("山") + u16({0xFEFF}) + QStringLiteral("田") + u16({0xFEFF});
        QTest::newRow("zero-width characters")
            << QStringLiteral("山") + u16({0x200B, 0x200D, 0x2060}) + QStringLiteral("田");
        QTest::newRow("surrogate pair") << QStringLiteral("𠮷野家 🍣");
        QTest::newRow("combining marks")
            << QStringLiteral("か") + u16({0x3099}) + QStringLiteral("き");
        QTest::newRow("blanks around") << QStringLiteral("\u3000 山田商事 \t");
        QTest::newRow("controls") << QStringLiteral("山田") + u16({0x0001, 0x001F, 0x007F});
    }

    // Through the single read, the list and the row set alike.
    void textsComeBackAsTyped()
    {
        QFETCH(QString, text);
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        const qint32 id = customers.AddCustomer(text, {}, {}, {}, {}, {}, text);
        QCOMPARE(customerName(customers, id).toString(), text);
        QCOMPARE(customerMemo(customers, id).toString(), text);
        auto rows = customers.GetCustomerList();
        QCOMPARE(listed(*rows, QStringLiteral("NAME")).toString(), text);
        QCOMPARE(listed(*rows, QStringLiteral("MEMO")).toString(), text);

        SqlProduct products(f.admin());
        const qint32 product = products.AddProduct(text, text, QStringLiteral("1"), text);
        auto productRows = products.GetProductList();
        QCOMPARE(listed(*productRows, QStringLiteral("PRODUCTNAME")).toString(), text);
        QCOMPARE(listed(*productRows, QStringLiteral("YOMIGANA")).toString(), text);
        const qint32 movement =
            products.AddStock(QStringLiteral("2026/05/02"), product, QStringLiteral("1"), text);
        auto stockRows = products.GetStockList(0, {}, {}, {}, {});
        QCOMPARE(listed(*stockRows, QStringLiteral("MEMO")).toString(), text);
        QCOMPARE(listed(*stockRows, QStringLiteral("ID")).toInt(), movement);
    }

    void loneSurrogatesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("reason");
        const QString high = QStringLiteral("山") + u16({0xD842}) + QStringLiteral("田");
        const QString low = u16({0xDFB7}) + QStringLiteral("田");
        const QString surrogate = QStringLiteral("サロゲート");
        const QString nul = QStringLiteral("NUL 文字");
        QTest::newRow("high surrogate in the name")
            << high << QString() << QStringLiteral("顧客名") << surrogate;
        QTest::newRow("low surrogate in the name")
            << low << QString() << QStringLiteral("顧客名") << surrogate;
        QTest::newRow("at the end of the memo")
            << QStringLiteral("山田") << QStringLiteral("メモ") + u16({0xD800})
            << QStringLiteral("メモ") << surrogate;
        // The server would keep only "山"; the file all of it.
        QTest::newRow("NUL inside the name")
            << QStringLiteral("山") + u16({0x0000}) + QStringLiteral("田") << QString()
            << QStringLiteral("顧客名") << nul;
        QTest::newRow("NUL at the start of the memo")
            << QStringLiteral("山田") << u16({0x0000}) + QStringLiteral("メモ")
            << QStringLiteral("メモ") << nul;
    }

    // Characters the engines cannot both keep as typed.
    void loneSurrogatesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, memo);
        QFETCH(QString, field);
        QFETCH(QString, reason);
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        QString description;
        VELMORA_ERROR_OF(customers.AddCustomer(name, {}, {}, {}, {}, {}, memo), description);
        QVERIFY2(description.startsWith(field), qPrintable(description));
        QVERIFY2(description.contains(reason), qPrintable(description));
        // The engine itself refuses one too, whatever the statement.
        VELMORA_ERROR_OF(f.admin()->run(QStringLiteral("SELECT ?"), {name + memo}), description);
        QVERIFY2(description.contains(reason), qPrintable(description));
        QCOMPARE(customers.GetCustomerList()->RecordCount(), 0);

        // An update is refused the same way and leaves the record as it was.
        const qint32 id = customers.AddCustomer(QStringLiteral("山田"), {}, {}, {}, {}, {}, {});
        VELMORA_ERROR_OF(customers.UpdateCustomer(id, name, {}, {}, {}, {}, {}, memo), description);
        QCOMPARE(customerName(customers, id).toString(), QStringLiteral("山田"));
    }

    void loginsFitTheServer_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("63 bytes") << QStringLiteral("u") + QString(62, u'x') << true;
        QTest::newRow("64 bytes") << QStringLiteral("u") + QString(63, u'x') << false;
        QTest::newRow("21 kanji, 63 bytes") << QString(21, u'漢') << true;
        QTest::newRow("22 kanji, 66 bytes") << QString(22, u'漢') << false;
    }

    // A login the server would cut is refused; one that fits gets the
    // rights it was granted.
    void loginsFitTheServer()
    {
        QFETCH(QString, login);
        QFETCH(bool, accepted);
        ComponentFixture f;
        if (!accepted) {
            QString description;
            VELMORA_ERROR_OF(UserRights(*f.admin()).grant(login, Rights::CustomerStaff),
                             description);
            QVERIFY2(description.contains(QStringLiteral("63 バイト以内")),
                     qPrintable(description));
            QCOMPARE(UserRights(*f.admin()).users().size(), 1);
            return;
        }
        auto staff = f.as(login, Rights::CustomerStaff);
        QCOMPARE(staff->login(), login);
        QCOMPARE(SqlUtility(staff).GetUserRights(), Rights::CustomerStaff);
    }

    void invisibleNamesAreRequiredNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("U+FEFF alone") << u16({0xFEFF});
        QTest::newRow("zero-width space") << u16({0x200B});
        QTest::newRow("ideographic space") << u16({0x3000});
        QTest::newRow("a mixture") << u16({0x200B, 0xFEFF, 0x20, 0x2060, 0x00AD, 0x3000, 0x200E});
        QTest::newRow("U+FFFE alone") << u16({0xFFFE});
        QTest::newRow("a variation selector") << u16({0xFE0F});
        QTest::newRow("controls") << u16({0x0001, 0x007F});
    }

    void invisibleNamesAreRequiredNames()
    {
        QFETCH(QString, name);
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        SqlProduct products(f.admin());
        QString description;
        VELMORA_ERROR_OF(customers.AddCustomer(name, {}, {}, {}, {}, {}, {}), description);
        QCOMPARE(description, QStringLiteral("顧客名を入力してください"));
        VELMORA_ERROR_OF(products.AddProduct(name, {}, QStringLiteral("1"), {}), description);
        QCOMPARE(description, QStringLiteral("製品名を入力してください"));
        QCOMPARE(customers.GetCustomerList()->RecordCount(), 0);
        QCOMPARE(products.GetProductList()->RecordCount(), 0);
        // The server holds to the same rule when a name reaches it directly.
        if (f.admin()->isServer() && !name.isEmpty()) {
            bool refused = false;
            try {
                f.admin()->run(QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, "
                                              "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE) "
                                              "VALUES (?, '', 1, '', 'x', now(), 'x', now())"),
                               {name});
            } catch (const SqlError&) {
                refused = true;
            }
            QVERIFY(refused);
        }
    }

    // Texts have the same limits on both engines (and the server's own
    // check has them too, see tst_server); at the limit a text is whole.
    void textsHaveLimits_data()
    {
        QTest::addColumn<int>("field"); // 0 name, 1 address, 2 memo
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        QTest::newRow("name at its limit") << 0 << FieldRules::kTextLength << true;
        QTest::newRow("name beyond") << 0 << FieldRules::kTextLength + 1 << false;
        QTest::newRow("address beyond") << 1 << FieldRules::kTextLength + 1 << false;
        QTest::newRow("memo at its limit") << 2 << FieldRules::kMemoLength << true;
        QTest::newRow("memo beyond") << 2 << FieldRules::kMemoLength + 1 << false;
    }

    void textsHaveLimits()
    {
        QFETCH(int, field);
        QFETCH(int, length);
        QFETCH(bool, taken);
        // Counted in characters: one outside the BMP counts once.
        QString text = QString(length - 1, u'名') + u16({0xD842, 0xDFB7});
        QString fields[3] = {QStringLiteral("山田"), QString(), QString()};
        fields[field] = text;
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        qint32 id = -1;
        try {
            id = customers.AddCustomer(fields[0], {}, {}, fields[1], {}, {}, fields[2]);
        } catch (const ComponentError& e) {
            QVERIFY2(e.description().contains(QString::number(
                         field == 2 ? FieldRules::kMemoLength : FieldRules::kTextLength)),
                     qPrintable(e.description()));
        }
        QCOMPARE(id > 0, taken);
        if (taken) {
            const CustomerRecord r = customers.GetCustomer(id);
            QCOMPARE((field == 0 ? r.name : field == 1 ? r.address : r.memo).toString(), text);
        }
    }

    void pricesAreExactOrRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored"); // -1: refused
        QTest::newRow("2^53 + 1") << "9007199254740993" << qint64(9007199254740993);
        QTest::newRow("grouped") << "9,007,199,254,740,995" << qint64(9007199254740995);
        QTest::newRow("full-width digits")
            << "９００７１９９２５４７４０９９３" << qint64(9007199254740993);
        QTest::newRow("largest 64-bit")
            << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("one more") << "9223372036854775808" << qint64(-1);
        QTest::newRow("far beyond") << "123456789012345678901234567890" << qint64(-1);
        QTest::newRow("a fraction of zeros") << "9007199254740993.00" << qint64(9007199254740993);
        QTest::newRow("a real fraction") << "12.5" << qint64(-1);
        QTest::newRow("exponent within 2^53") << "1.5e3" << qint64(1500);
        QTest::newRow("exponent beyond 2^53") << "1e17" << qint64(-1);
        QTest::newRow("negative") << "-1" << qint64(-1);
        QTest::newRow("zero") << " 0 " << qint64(0);
    }

    void pricesAreExactOrRefused()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        ComponentFixture f;
        SqlProduct products(f.admin());
        if (stored < 0) {
            QString description;
            VELMORA_ERROR_OF(products.AddProduct(QStringLiteral("紙"), {}, typed, {}), description);
            QVERIFY2(description.contains(QStringLiteral("価格")), qPrintable(description));
            return;
        }
        const qint32 id = products.AddProduct(QStringLiteral("紙"), {}, typed, {});
        QCOMPARE(productNumbers(products, id).at(0).toLongLong(), stored);
        auto rows = products.GetProductList();
        QCOMPARE(listed(*rows, QStringLiteral("PRICE")).toLongLong(), stored);
        products.UpdateProduct(id, QStringLiteral("紙"), {}, typed, {});
        QCOMPARE(productNumbers(products, id).at(0).toLongLong(), stored);
    }

    void stockSumsNeverWrap()
    {
        ComponentFixture f;
        SqlProduct products(f.admin());
        const qint32 product =
            products.AddProduct(QStringLiteral("紙"), {}, QStringLiteral("1"), {});
        const qint32 first = products.AddStock(QStringLiteral("2026/05/02"), product,
                                               QStringLiteral("2000000000"), {});
        const qint32 second = products.AddStock(QStringLiteral("2026/05/03"), product,
                                                QStringLiteral("2000000000"), {});
        products.ConfirmStock(first);
        QString description;
        VELMORA_ERROR_OF(products.ConfirmStock(second), description);
        QVERIFY2(description.contains(QStringLiteral("在庫数")), qPrintable(description));
        // Refused as a whole: the second receipt is still unconfirmed.
        QCOMPARE(productNumbers(products, product).at(1).toInt(), 2000000000);
        auto rows = products.GetProductList();
        QCOMPARE(listed(*rows, QStringLiteral("STOCK")).toInt(), 2000000000);
        auto stock = products.GetStockList(0x08, {}, {}, {}, {});
        QCOMPARE(stock->RecordCount(), 1);
    }

    // Shipments come from slips, written straight into the table; what
    // they add up to is reported when it does not fit, not wrapped.
    void backOrderBeyond32BitsIsReported()
    {
        ComponentFixture f;
        SqlProduct products(f.admin());
        const qint32 product =
            products.AddProduct(QStringLiteral("紙"), {}, QStringLiteral("1"), {});
        f.addShipment(product, QStringLiteral("2026-05-02 00:00:00"), 2000000000, false, 1);
        f.addShipment(product, QStringLiteral("2026-05-03 00:00:00"), 2000000000, false, 2);
        QString description;
        VELMORA_ERROR_OF(productNumbers(products, product), description);
        QVERIFY2(description.contains(QStringLiteral("4000000000")), qPrintable(description));
        VELMORA_ERROR_OF(products.GetProductList(), description);
        QVERIFY2(description.contains(QStringLiteral("BACKORDER")), qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("4000000000")), qPrintable(description));
    }
};

QTEST_GUILESS_MAIN(TestValues)
#include "tst_values.moc"
