#pragma once

// Generated databases shared by the benchmarks. Each size is generated once
// into the folder VELMORA_BENCH_DIR (default: bench-data in the build tree)
// and reused by later runs. The rows are written for the operating system's
// login, which therefore holds every right, so that the list windows run on
// the same file.

#include "Database.h"

#include <memory>

namespace velmora::bench {

// The file of `customers` generated customers, one product per 20 customers
// and as many stock movements as customers, generated when missing.
QString generatedDatabasePath(int customers);

// That database, opened once per process for the operating system's login.
std::shared_ptr<Database> generatedDatabase(int customers);

// The generated database of `slips` / 10 customers with `slips` slips added,
// ten a customer, entered or delivered, some deleted, each with its totals;
// the slips have no lines (the slip list reads none). Made once and cached
// as slips-N.sqlite.
QString slipDatabasePath(int slips);

// Adds `customers` customers closing at the month's end to `db`, each with
// `slips` delivered slips of `lines` lines, written as the server takes them
// (a new slip is entered, then delivered), with their totals.
void fillDeliveredSlips(Database& db, int customers, int slips, int lines);

// Closes the databases opened above. Call before main returns: the
// connections must go while the database drivers still exist.
void closeDatabases();

// The resident set of this process in bytes, after handing freed memory back
// to the system.
qint64 residentBytes();

} // namespace velmora::bench
