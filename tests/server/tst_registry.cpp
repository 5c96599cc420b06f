#include "ComponentRegistry.h"
#include "TestSupport.h"

#include <QTest>

using namespace velmora;

namespace {
class FixedRights : public IUtility {
public:
    explicit FixedRights(qint32 rights) : m_rights(rights) {}
    qint32 GetUserRights() override { return m_rights; }
    ChangeMark GetChangeMark() override { return {0, 0, 0, m_rights}; }

private:
    qint32 m_rights;
};
} // namespace

class TestRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void createsByNameIgnoringCase()
    {
        ComponentRegistry::Override utility(kUtilityComponent,
                                            [] { return std::make_unique<FixedRights>(0x24); });
        QCOMPARE(CreateObject<IUtility>(QStringLiteral("velmora.utility"))->GetUserRights(), 0x24);
    }

    void unknownNameFailsWithDescription()
    {
        try {
            CreateObject<IUtility>(QStringLiteral("Velmora.Nothing"));
            QFAIL("an unknown name must fail");
        } catch (const ComponentError& e) {
            QVERIFY(e.description().contains(QStringLiteral("Velmora.Nothing")));
        }
    }

    void wrongInterfaceFails()
    {
        ComponentRegistry::Override utility(kUtilityComponent,
                                            [] { return std::make_unique<FixedRights>(1); });
        QVERIFY_THROWS_EXCEPTION(ComponentError, CreateObject<ICustomer>(kUtilityComponent));
    }

    void failingFactoryAndOverrideRestores()
    {
        ComponentRegistry::Override outer(kUtilityComponent,
                                          [] { return std::make_unique<FixedRights>(7); });
        {
            ComponentRegistry::Override inner(
                kUtilityComponent, []() -> std::unique_ptr<Component> {
                    throw ComponentError(QStringLiteral("サーバーに接続できません"));
                });
            QVERIFY_THROWS_EXCEPTION(ComponentError, CreateObject<IUtility>(kUtilityComponent));
        }
        QCOMPARE(CreateObject<IUtility>(kUtilityComponent)->GetUserRights(), 7);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
