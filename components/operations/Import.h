#pragma once

#include "Database.h"
#include "Importer.h"

#include <memory>

namespace velmora {

// Velmora.Import on the SQL database. Every row goes through SqlCustomer's
// and SqlProduct's own Add… calls, which join the import's one write
// transaction, so that a row meets every rule an editor's save meets.
//
// Besides those rules it refuses what would store a record twice: a number
// (顧客番号, 製品番号, 入出庫番号) repeated within the file; a customer whose
// 顧客名 and 電話番号 both equal an earlier row's or a stored customer's; a
// product whose 製品名 equals an earlier row's or a stored product's. A
// movement is added as a receipt and confirmed (施行ずみ) unless its
// 施行ずみ reads 未.
class SqlImport : public IImport {
public:
    explicit SqlImport(std::shared_ptr<Database> database);
    ImportReport Import(ImportKind kind, CsvReader& file, const ImportOptions& options) override;

private:
    std::shared_ptr<Database> m_database;
};

} // namespace velmora
