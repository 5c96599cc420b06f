#include "SqlComponents.h"

#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Import.h"
#include "ListStream.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlSales.h"
#include "SqlUtility.h"

namespace velmora {

namespace {

// A list read on its own thread reads on a connection of its own: the
// window's goes on serving its other calls meanwhile (opening a record).
class ListConnection : public ListStream::Context {
public:
    ListConnection() : m_database(ComponentHost::instance().takeListDatabase()) {}
    ~ListConnection() override
    {
        ComponentHost::instance().giveBackListDatabase(std::move(m_database));
    }
    void enter() override { ComponentHost::enterOnThisThread(m_database); }
    void leave() override { ComponentHost::enterOnThisThread(nullptr); }

private:
    std::shared_ptr<Database> m_database;
};

} // namespace

void registerSqlComponents()
{
    ListStream::setContextMaker([] { return std::make_unique<ListConnection>(); });
    auto& registry = ComponentRegistry::instance();
    registry.registerFactory(kCustomerComponent, [] {
        return std::make_unique<SqlCustomer>(ComponentHost::instance().database());
    });
    registry.registerFactory(kProductComponent, [] {
        return std::make_unique<SqlProduct>(ComponentHost::instance().database());
    });
    registry.registerFactory(kImportComponent, [] {
        return std::make_unique<SqlImport>(ComponentHost::instance().database());
    });
    registry.registerFactory(kSalesComponent, [] {
        return std::make_unique<SqlSales>(ComponentHost::instance().database());
    });
    registry.registerFactory(kUtilityComponent, [] {
        return std::make_unique<SqlUtility>(ComponentHost::instance().database());
    });
}

} // namespace velmora
