#pragma once

// Generated databases shared by the benchmarks. Each size is generated once
// into the folder VELMORA_BENCH_DIR (default: a folder in the temporary
// directory) and reused by later runs.

#include "Database.h"

#include <memory>

namespace velmora::bench {

// A database of `customers` generated customers (velmora-admin generate),
// opened for its creator.
std::shared_ptr<Database> generatedDatabase(int customers);

} // namespace velmora::bench
