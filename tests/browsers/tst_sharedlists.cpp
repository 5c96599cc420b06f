// List windows on a database that other people change: a command acts on
// the row as the user saw it, and a row changed meanwhile is not acted on.

#include "BrowserFixture.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "TestSupport.h"

#include <QPushButton>

using namespace velmora;
using namespace velmora::test;

namespace {
const QString kOther = QStringLiteral("suzuki");

struct Seeded {
    qint32 customer = 0;
    qint32 product = 0;
    qint32 receipt = 0;
};

using OtherChange = std::function<void(const std::shared_ptr<Database>&, const Seeded&)>;
} // namespace

Q_DECLARE_METATYPE(OtherChange)

class TestSharedLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::clear(); }

    void commandOnAChangedRow_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<OtherChange>("theirs");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("column"); // of the refreshed list
        QTest::addColumn<QVariant>("value"); // the other user's value there

        const OtherChange rename = [](const std::shared_ptr<Database>& db, const Seeded& s) {
            SqlCustomer(db).UpdateCustomer(s.customer, QStringLiteral("乙商店"), {}, {}, {}, {}, {},
                                           {});
        };
        QTest::newRow("customer renamed, then deleted")
            << BrowserKind::Customer << QByteArray("BTN_DELETE") << rename
            << "顧客名が変更されました"
            << "NAME" << QVariant(QStringLiteral("乙商店"));
        QTest::newRow("product repriced, then deleted")
            << BrowserKind::Product << QByteArray("BTN_DELETE")
            << OtherChange([](const std::shared_ptr<Database>& db, const Seeded& s) {
                   SqlProduct(db).UpdateProduct(s.product, QStringLiteral("品"), {},
                                                QStringLiteral("200"), {});
               })
            << "価格が変更されました"
            << "PRICE" << QVariant(qint64(200));
        const OtherChange requantify = [](const std::shared_ptr<Database>& db, const Seeded& s) {
            SqlProduct(db).UpdateStock(s.receipt, QStringLiteral("2026/05/01"), s.product,
                                       QStringLiteral("7"), {});
        };
        QTest::newRow("receipt changed, then confirmed")
            << BrowserKind::Stock << QByteArray("BTN_DUE") << requantify << "数量が変更されました"
            << "NUMBER" << QVariant(7);
        QTest::newRow("receipt confirmed, then deleted")
            << BrowserKind::Stock << QByteArray("BTN_DELETE")
            << OtherChange([](const std::shared_ptr<Database>& db, const Seeded& s) {
                   SqlProduct(db).ConfirmStock(s.receipt);
               })
            << "入庫施行されました"
            << "CONFIRMEDFLAG" << QVariant(true);
    }
    void commandOnAChangedRow()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(QByteArray, command);
        QFETCH(OtherChange, theirs);
        QFETCH(QString, said);
        QFETCH(QString, column);
        QFETCH(QVariant, value);

        BrowserFixture db;
        Seeded s;
        s.customer = db.customer(QStringLiteral("甲商店"));
        s.product = db.product(QStringLiteral("品"), QStringLiteral("100"));
        s.receipt = db.receipt(s.product, QStringLiteral("2026/05/01"), 5);
        auto other = db.as(kOther, 0xff);
        auto form = openBrowser(kind);
        moveTo(form->recordSet(), kind == BrowserKind::Customer  ? s.customer
                                  : kind == BrowserKind::Product ? s.product
                                                                 : s.receipt);

        theirs(other, s);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(form.get(), command.constData())->click();

        const QStringList shown = messages();
        QCOMPARE(shown.size(), 2); // the question, then what happened
        QVERIFY2(shown.last().contains(kOther + QStringLiteral("さんが変更しました")),
                 qPrintable(shown.last()));
        QVERIFY2(shown.last().contains(said), qPrintable(shown.last()));
        // The list is current and on the row; the command did nothing.
        RowSet* rows = form->recordSet();
        QVERIFY(rows->hasCurrentRow());
        QCOMPARE(rows->Fields(column).Value(), value);
        QVERIFY(!rows->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
        if (command == "BTN_DUE")
            QVERIFY(!rows->Fields(QStringLiteral("CONFIRMEDFLAG")).Value().toBool());
    }

    // An unchanged row is acted on as before.
    void commandOnAnUnchangedRow()
    {
        BrowserFixture db;
        const qint32 id = db.customer(QStringLiteral("甲商店"));
        auto form = openBrowser(BrowserKind::Customer);
        moveTo(form->recordSet(), id);
        MessageBox::queueAnswer(MsgAnswer::Yes);
        button(form.get(), "BTN_DELETE")->click();
        QCOMPARE(messages().size(), 1);
        moveTo(form->recordSet(), id);
        QVERIFY(form->recordSet()->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool());
    }
};

QTEST_MAIN(TestSharedLists)
#include "tst_sharedlists.moc"
