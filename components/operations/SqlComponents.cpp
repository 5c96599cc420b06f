#include "SqlComponents.h"

#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Import.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlSales.h"
#include "SqlUtility.h"

namespace velmora {

void registerSqlComponents()
{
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
