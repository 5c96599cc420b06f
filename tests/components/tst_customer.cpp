#include "ComponentFixture.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {
QList<qint32> listedIds(ICustomer& c)
{
    QList<qint32> ids;
    auto rows = c.GetCustomerList();
    if (rows->RecordCount() == 0)
        return ids;
    for (rows->MoveFirst(); !rows->IsEOF(); rows->MoveNext())
        ids.append(rows->Fields(QStringLiteral("ID")).Value().toInt());
    return ids;
}
} // namespace

class TestCustomer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        prepareEnvironment();
        VELMORA_REQUIRE_ENGINE();
    }

    void addedCustomerReadsBackWithStamps()
    {
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        const qint32 id = customers.AddCustomer(
            QStringLiteral("株式会社山田商事"), QStringLiteral("やまだしょうじ"),
            QStringLiteral("100-0005"), QStringLiteral("東京都千代田区丸の内1-9-1\n本館"),
            QStringLiteral("03-1234-5678"), QString(), QStringLiteral("  "));
        QVERIFY(id > 0);

        const CustomerRecord r = customers.GetCustomer(id);
        QCOMPARE(r.name, QVariant(QStringLiteral("株式会社山田商事")));
        QCOMPARE(r.yomigana, QVariant(QStringLiteral("やまだしょうじ")));
        QCOMPARE(r.address, QVariant(QStringLiteral("東京都千代田区丸の内1-9-1\n本館")));
        // Texts come back as typed: an empty box is an empty text, blanks stay.
        QVERIFY(!r.fax.isNull());
        QCOMPARE(r.fax.toString(), QString());
        QCOMPARE(r.memo, QVariant(QStringLiteral("  ")));
        QVERIFY(r.billDay.isNull());
        QCOMPARE(r.madeUser, QVariant(kAdmin));
        QCOMPARE(r.madeDate, QVariant(f.now()));
        QCOMPARE(r.lastUser, QVariant(kAdmin));
        QCOMPARE(r.lastDate, QVariant(f.now()));

        const qint32 second =
            customers.AddCustomer(QStringLiteral("佐藤商店"), {}, {}, {}, {}, {}, {});
        QVERIFY(second > id);
    }

    void listCarriesTheGridColumns()
    {
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        const qint32 id = customers.AddCustomer(QStringLiteral("佐藤商店"),
                                                QStringLiteral("さとう"), {}, {}, {}, {}, {});
        customers.SetBillDay(id, QStringLiteral("20"));
        auto rows = customers.GetCustomerList();
        const QList<std::pair<QString, int>> expected = {
            {"ID", FieldType::Integer},        {"NAME", FieldType::VarWChar},
            {"YOMIGANA", FieldType::VarWChar}, {"ZIP", FieldType::VarWChar},
            {"ADDRESS", FieldType::VarWChar},  {"TELEPHONE", FieldType::VarWChar},
            {"FAX", FieldType::VarWChar},      {"MEMO", FieldType::VarWChar},
            {"BILLDAY", FieldType::Integer},   {"MADEUSER", FieldType::VarWChar},
            {"MADEDATE", FieldType::DateTime}, {"LASTUSER", FieldType::VarWChar},
            {"LASTDATE", FieldType::DateTime}, {"DELETEDFLAG", FieldType::Boolean},
            {"VERSION", FieldType::Integer},
        };
        QCOMPARE(rows->columnCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(rows->columns().at(i).name, expected.at(i).first);
            QCOMPARE(rows->columns().at(i).type, expected.at(i).second);
        }
        QCOMPARE(rows->RecordCount(), 1);
        rows->MoveFirst();
        QCOMPARE(rows->Fields(QStringLiteral("ID")).Value(), QVariant(qint32(id)));
        QCOMPARE(rows->Fields(QStringLiteral("BILLDAY")).Value(), QVariant(qint32(20)));
        QCOMPARE(rows->Fields(QStringLiteral("DELETEDFLAG")).Value(), QVariant(false));
        QCOMPARE(rows->Fields(QStringLiteral("MADEDATE")).Value(), QVariant(f.now()));
    }

    void changesStampOnlyTheLastUser()
    {
        ComponentFixture f;
        SqlCustomer byAdmin(f.admin());
        const qint32 id = byAdmin.AddCustomer(QStringLiteral("鈴木工業"), {}, {}, {}, {}, {}, {});
        const QDateTime made = f.now();
        const QString clerk = QStringLiteral("hanako");
        SqlCustomer byClerk(f.as(clerk, 0x10));

        const std::function<void()> changes[] = {
            [&] {
                byClerk.UpdateCustomer(id, QStringLiteral("鈴木工業株式会社"), {}, {}, {}, {}, {},
                                       {});
            },
            [&] { byClerk.SetBillDay(id, QStringLiteral("31")); },
            [&] { byClerk.DeleteCustomer(id); },
            [&] { byClerk.UndeleteCustomer(id); },
        };
        int hour = 10;
        for (const auto& change : changes) {
            f.pinClock(QDate(2026, 5, 2), QTime(hour++, 30));
            change();
            const CustomerRecord r = byAdmin.GetCustomer(id);
            QCOMPARE(r.madeUser, QVariant(kAdmin));
            QCOMPARE(r.madeDate, QVariant(made));
            QCOMPARE(r.lastUser, QVariant(clerk));
            QCOMPARE(r.lastDate, QVariant(f.now()));
        }
        const CustomerRecord r = byAdmin.GetCustomer(id);
        QCOMPARE(r.name, QVariant(QStringLiteral("鈴木工業株式会社")));
        QCOMPARE(r.billDay, QVariant(qint32(31)));
    }

    void billDay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored"); // Null for a refusal
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty clears") << QString() << QVariant() << true;
        QTest::newRow("blanks clear") << QStringLiteral("  ") << QVariant() << true;
        QTest::newRow("1") << QStringLiteral("1") << QVariant(qint32(1)) << true;
        QTest::newRow("31 with blanks") << QStringLiteral(" 31 ") << QVariant(qint32(31)) << true;
        QTest::newRow("0") << QStringLiteral("0") << QVariant() << false;
        QTest::newRow("32") << QStringLiteral("32") << QVariant() << false;
        QTest::newRow("fraction") << QStringLiteral("15.5") << QVariant() << false;
        QTest::newRow("letters") << QStringLiteral("末日") << QVariant() << false;
    }

    void billDay()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        QFETCH(bool, accepted);
        ComponentFixture f;
        SqlCustomer customers(f.admin());
        const qint32 id = customers.AddCustomer(QStringLiteral("田中商店"), {}, {}, {}, {}, {}, {});
        customers.SetBillDay(id, QStringLiteral("10"));
        if (accepted) {
            customers.SetBillDay(id, text);
            QCOMPARE(customers.GetCustomer(id).billDay, stored);
        } else {
            QString description;
            VELMORA_ERROR_OF(customers.SetBillDay(id, text), description);
            QVERIFY2(description.contains(QStringLiteral("締め日")), qPrintable(description));
            QCOMPARE(customers.GetCustomer(id).billDay, QVariant(qint32(10)));
        }
    }

    void refusals_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("needle");
        QTest::newRow("add without a name") << 0 << QStringLiteral("顧客名を入力");
        QTest::newRow("add with a blank name") << 1 << QStringLiteral("顧客名を入力");
        QTest::newRow("update without a name") << 2 << QStringLiteral("顧客名を入力");
        QTest::newRow("update a deleted customer") << 3 << QStringLiteral("削除された顧客");
        QTest::newRow("closing day of a deleted customer") << 4 << QStringLiteral("削除された顧客");
        QTest::newRow("get an unknown ID") << 5 << QStringLiteral("顧客番号 999");
        QTest::newRow("update an unknown ID") << 6 << QStringLiteral("顧客番号 999");
        QTest::newRow("delete an unknown ID") << 7 << QStringLiteral("顧客番号 999");
        QTest::newRow("undelete an unknown ID") << 8 << QStringLiteral("顧客番号 999");
    }

    void refusals()
    {
        QFETCH(int, operation);
        QFETCH(QString, needle);
        ComponentFixture f;
        SqlCustomer c(f.admin());
        const qint32 live = c.AddCustomer(QStringLiteral("林電機"), {}, {}, {}, {}, {}, {});
        const qint32 gone = c.AddCustomer(QStringLiteral("森物産"), {}, {}, {}, {}, {}, {});
        c.DeleteCustomer(gone);
        const QString name = QStringLiteral("新しい名前");
        QVariant v;
        QString description;
        switch (operation) {
        case 0:
            VELMORA_ERROR_OF(c.AddCustomer({}, {}, {}, {}, {}, {}, {}), description);
            break;
        case 1:
            VELMORA_ERROR_OF(c.AddCustomer(QStringLiteral(" 　"), {}, {}, {}, {}, {}, {}),
                             description);
            break;
        case 2:
            VELMORA_ERROR_OF(c.UpdateCustomer(live, {}, {}, {}, {}, {}, {}, {}), description);
            break;
        case 3:
            VELMORA_ERROR_OF(c.UpdateCustomer(gone, name, {}, {}, {}, {}, {}, {}), description);
            break;
        case 4:
            VELMORA_ERROR_OF(c.SetBillDay(gone, QStringLiteral("5")), description);
            break;
        case 5:
            VELMORA_ERROR_OF(c.GetCustomer(999), description);
            break;
        case 6:
            VELMORA_ERROR_OF(c.UpdateCustomer(999, name, {}, {}, {}, {}, {}, {}), description);
            break;
        case 7:
            VELMORA_ERROR_OF(c.DeleteCustomer(999), description);
            break;
        case 8:
            VELMORA_ERROR_OF(c.UndeleteCustomer(999), description);
            break;
        }
        QVERIFY2(description.contains(needle), qPrintable(description));
        // Nothing was written.
        QCOMPARE(c.GetCustomer(live).name, QVariant(QStringLiteral("林電機")));
        QCOMPARE(c.GetCustomer(live).lastDate, QVariant(f.now()));
        QCOMPARE(c.GetCustomerList()->RecordCount(), 2);
    }

    void deletedCustomersListedOnlyForManagers_data()
    {
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<bool>("seesDeleted");
        QTest::newRow("administrator 0x80") << 0x80 << true;
        QTest::newRow("customer manager 0x10") << 0x10 << true;
        QTest::newRow("customer staff 0x01") << 0x01 << false;
        QTest::newRow("customer staff 0x02") << 0x02 << false;
        QTest::newRow("registration 0x08") << 0x08 << false;
        QTest::newRow("stock manager 0x20") << 0x20 << false;
        QTest::newRow("stock staff 0x04") << 0x04 << false;
    }

    void deletedCustomersListedOnlyForManagers()
    {
        QFETCH(qint32, rights);
        QFETCH(bool, seesDeleted);
        ComponentFixture f;
        SqlCustomer byAdmin(f.admin());
        const qint32 a = byAdmin.AddCustomer(QStringLiteral("井上書店"), {}, {}, {}, {}, {}, {});
        const qint32 b = byAdmin.AddCustomer(QStringLiteral("木村薬局"), {}, {}, {}, {}, {}, {});
        const qint32 c = byAdmin.AddCustomer(QStringLiteral("清水建設"), {}, {}, {}, {}, {}, {});
        byAdmin.DeleteCustomer(b);
        SqlCustomer byUser(f.as(QStringLiteral("user"), rights));
        const QList<qint32> expected = seesDeleted ? QList<qint32>{a, b, c} : QList<qint32>{a, c};
        QCOMPARE(listedIds(byUser), expected);
        if (seesDeleted) {
            auto rows = byUser.GetCustomerList();
            rows->MoveFirst();
            rows->MoveNext();
            QCOMPARE(rows->Fields(QStringLiteral("DELETEDFLAG")).Value(), QVariant(true));
        }
    }

    void deleteAndUndeleteAreIdempotent()
    {
        ComponentFixture f;
        SqlCustomer c(f.admin());
        const qint32 id = c.AddCustomer(QStringLiteral("池田商事"), {}, {}, {}, {}, {}, {});
        c.DeleteCustomer(id);
        const QVariant deletedAt = c.GetCustomer(id).lastDate;
        f.pinClock(QDate(2026, 6, 1), QTime(8, 0));
        c.DeleteCustomer(id);
        QCOMPARE(c.GetCustomer(id).lastDate, deletedAt);
        c.UndeleteCustomer(id);
        QCOMPARE(c.GetCustomer(id).lastDate, QVariant(f.now()));
        QCOMPARE(listedIds(c), QList<qint32>{id});
    }
};

QTEST_GUILESS_MAIN(TestCustomer)
#include "tst_customer.moc"
