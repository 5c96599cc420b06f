#pragma once

namespace velmora {

// Registers Velmora.Customer, Velmora.Product and Velmora.Utility, backed by
// the database of ComponentHost, with ComponentRegistry.
void registerSqlComponents();

} // namespace velmora
