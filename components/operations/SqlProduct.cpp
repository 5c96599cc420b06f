#include "SqlProduct.h"

#include "BusyWait.h"
#include "Clock.h"
#include "ComponentError.h"
#include "Conversions.h"
#include "FieldRules.h"
#include "SqlValues.h"
#include "StockSums.h"
#include "Validation.h"
#include "Versions.h"

#include <QScopedValueRollback>
#include <QSet>

namespace velmora {

namespace {
const QString kYomigana = QStringLiteral("読み仮名");
const QString kMemo = QStringLiteral("メモ");

[[noreturn]] void productNotFound(qint32 id)
{
    throw ComponentError(QStringLiteral("製品番号 %1 のデータが見つかりません").arg(id));
}

[[noreturn]] void movementNotFound(qint32 id)
{
    throw ComponentError(QStringLiteral("入出庫番号 %1 のデータが見つかりません").arg(id));
}

// STOCK and BACKORDER of each product, summed from its movements.
const QString kStockSums = QStringLiteral("COALESCE(SUM(%1), 0), COALESCE(SUM(%2), 0)")
                               .arg(stocksums::stockTerm(QStringLiteral("S")),
                                    stocksums::backorderTerm(QStringLiteral("S")));
const QString kProductJoin =
    QStringLiteral("FROM PRODUCT P LEFT JOIN STOCK S ON S.PRODUCTID = P.ID AND S.DELETEDFLAG = 0 ");

} // namespace

SqlProduct::SqlProduct(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

void SqlProduct::requireLiveProduct(qint32 id)
{
    // Held, so that it is not marked deleted before the movement is written.
    if (lockProduct(id, {}))
        throw ComponentError(
            QStringLiteral("製品番号 %1 の製品は削除されているため指定できません").arg(id));
}

SqlProduct::Movement SqlProduct::movementOf(const versions::Stored& stored)
{
    return {stored.flag(QStringLiteral("DELETEDFLAG")),
            stored.flag(QStringLiteral("CONFIRMEDFLAG")),
            stored.values.value(QStringLiteral("NUMBER")).toLongLong(),
            stored.values.value(QStringLiteral("PRODUCTID")).toInt()};
}

SqlProduct::Movement SqlProduct::lockMovement(qint32 id, SeenVersion version)
{
    return movementOf(versions::lockForChange(*m_database, versions::movements(), id, version));
}

bool SqlProduct::lockProduct(qint32 id, SeenVersion version)
{
    return versions::lockForChange(*m_database, versions::products(), id, version)
        .flag(QStringLiteral("DELETEDFLAG"));
}

void SqlProduct::requireSumsFit(qint32 productId)
{
    Query sums = m_database->run(QStringLiteral("SELECT ") + kStockSums + u' ' + kProductJoin +
                                     QStringLiteral("WHERE P.ID = ? GROUP BY P.ID"),
                                 {productId});
    refuseUnlessFit(sums, productId);
}

void SqlProduct::refuseUnlessFit(Query& sums, qint32 productId)
{
    if (!sums.next())
        return;
    for (int i = 0; i < 2; ++i) {
        const qint64 sum = sums.value(i).toLongLong();
        if (sum < FieldRules::kSumMin || sum > FieldRules::kSumMax)
            throw ComponentError(validation::sumOutOfRange(QString::number(productId), i == 1));
    }
}

// Products

qint32 SqlProduct::AddProduct(const QString& productName, const QString& yomigana,
                              const QString& price, const QString& memo)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeStock);
        validation::requireName(productName, QStringLiteral("製品名"));
        const qint64 amount = validation::readPrice(price);
        const QVariant now = db.now();
        const qint32 id = db.insert(
            QStringLiteral("INSERT INTO PRODUCT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, "
                           "MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {productName, validation::storedText(yomigana, kYomigana), amount,
             validation::storedMemo(memo, kMemo), db.login(), now, db.login(), now});
        return id;
    });
}

ProductRecord SqlProduct::GetProduct(qint32 id)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReading();
        Query query =
            db.run(QStringLiteral("SELECT P.PRODUCTNAME, P.YOMIGANA, P.PRICE, ") + kStockSums +
                       QStringLiteral(", P.MEMO, P.MADEUSER, P.MADEDATE, P.LASTUSER, "
                                      "P.LASTDATE, P.VERSION ") +
                       kProductJoin + QStringLiteral("WHERE P.ID = ? GROUP BY P.ID"),
                   {id});
        if (!query.next())
            productNotFound(id);
        ProductRecord r;
        r.productName = sqlvalue::text(query.value(0));
        r.yomigana = sqlvalue::text(query.value(1));
        r.price = sqlvalue::int64(query.value(2));
        r.stock = sqlvalue::sum32(query.value(3), QStringLiteral("在庫数"));
        r.backOrder = sqlvalue::sum32(query.value(4), QStringLiteral("受注残"));
        r.memo = sqlvalue::text(query.value(5));
        r.madeUser = sqlvalue::text(query.value(6));
        r.madeDate = db.fromDatabase(query.value(7));
        r.lastUser = sqlvalue::text(query.value(8));
        r.lastDate = db.fromDatabase(query.value(9));
        r.version = qint32(query.value(10).toLongLong());
        return r;
    });
}

qint32 SqlProduct::UpdateProduct(qint32 id, const QString& productName, const QString& yomigana,
                                 const QString& price, const QString& memo, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeStock);
        validation::requireName(productName, QStringLiteral("製品名"));
        const qint64 amount = validation::readPrice(price);
        if (lockProduct(id, version))
            throw ComponentError(QStringLiteral("削除された製品は更新できません"));
        db.runLater(
            QStringLiteral("UPDATE PRODUCT SET PRODUCTNAME = ?, YOMIGANA = ?, PRICE = ?, MEMO = ?, "
                           "LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
            {productName, validation::storedText(yomigana, kYomigana), amount,
             validation::storedMemo(memo, kMemo), db.login(), db.now(), id});
        return versions::written(db, versions::products(), id);
    });
}

void SqlProduct::setProductDeleted(qint32 id, bool deleted, qint32 rights, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(rights);
        // Marking a record the way it already is changes nothing, stamps included.
        if (lockProduct(id, version) != deleted)
            db.setDeletedFlag(QStringLiteral("PRODUCT"), id, deleted);
    });
}

void SqlProduct::DeleteProduct(qint32 id, SeenVersion version)
{
    setProductDeleted(id, true, Rights::ChangeStock, version);
}

void SqlProduct::UndeleteProduct(qint32 id, SeenVersion version)
{
    setProductDeleted(id, false, Rights::ManageStock, version);
}

std::unique_ptr<RowSet> SqlProduct::GetProductList()
{
    return productRows(nullptr);
}

std::unique_ptr<RowSet> SqlProduct::productRows(const versions::ChangedQuery* only)
{
    Database& db = *m_database;
    const auto read = [&] {
        db.requireReading();
        if (!only) // the changed rows are few: their read keeps the limit
            BusyWait::exemptListRead(db);

        using namespace FieldType;
        auto rows = std::make_unique<RowSet>(QList<ColumnInfo>{
            {QStringLiteral("ID"), Integer},
            {QStringLiteral("PRODUCTNAME"), VarWChar},
            {QStringLiteral("YOMIGANA"), VarWChar},
            {QStringLiteral("PRICE"), Currency},
            {QStringLiteral("STOCK"), Integer},
            {QStringLiteral("BACKORDER"), Integer},
            {QStringLiteral("MEMO"), VarWChar},
            {QStringLiteral("MADEUSER"), VarWChar},
            {QStringLiteral("MADEDATE"), DateTime},
            {QStringLiteral("LASTUSER"), VarWChar},
            {QStringLiteral("LASTDATE"), DateTime},
            {QStringLiteral("DELETEDFLAG"), Boolean},
            {QStringLiteral("VERSION"), Integer},
        });
        QVariantList values;
        const QString shown =
            db.unlessRights(Rights::SeeDeletedStock, QStringLiteral("P.DELETEDFLAG = 0"), values);
        const QString restriction =
            only ? versions::onlyChanged(QStringLiteral("P.ID"), *only, values) : QString();
        const QString where = QStringLiteral("WHERE ") + shown + restriction + u' ';
        // Kept sums are read as they are; otherwise every product's movements
        // are summed, from the index that holds their numbers.
        Query query = db.stream(
            db.engine().keepsStockSums()
                ? QStringLiteral("SELECT P.ID, P.PRODUCTNAME, P.YOMIGANA, P.PRICE, "
                                 "COALESCE(T.STOCK, 0), COALESCE(T.BACKORDER, 0), P.MEMO, "
                                 "P.MADEUSER, P.MADEDATE, P.LASTUSER, P.LASTDATE, P.DELETEDFLAG, "
                                 "P.VERSION "
                                 "FROM PRODUCT P LEFT JOIN PRODUCTSTOCK T ON T.PRODUCTID = P.ID ") +
                      where + QStringLiteral("ORDER BY P.ID")
                : QStringLiteral("SELECT P.ID, P.PRODUCTNAME, P.YOMIGANA, P.PRICE, ") + kStockSums +
                      QStringLiteral(", P.MEMO, P.MADEUSER, P.MADEDATE, P.LASTUSER, P.LASTDATE, "
                                     "P.DELETEDFLAG, P.VERSION ") +
                      kProductJoin + where + QStringLiteral("GROUP BY P.ID ORDER BY P.ID"),
            values);
        db.readRows(query, *rows);
        return rows;
    };
    return m_inRead ? read() : db.transact(Transaction::Read, read);
}

// Stock movements

qint32 SqlProduct::AddStock(const QString& date, qint32 productId, const QString& number,
                            const QString& memo)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeStock);
        const QDateTime scheduled = validation::readScheduledDate(date);
        const qint32 quantity = validation::readQuantity(number);
        if (quantity < 0)
            throw ComponentError(QStringLiteral("入庫の数量は 0 以上で入力してください"));
        requireLiveProduct(productId);
        const QVariant now = db.now();
        const qint32 id = db.insert(
            QStringLiteral(
                "INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, "
                "SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                "VALUES (?, ?, ?, ?, 0, NULL, NULL, ?, ?, ?, ?, 0)"),
            {productId, db.toDatabase(scheduled), quantity, validation::storedMemo(memo, kMemo),
             db.login(), now, db.login(), now});
        return id;
    });
}

void SqlProduct::ConfirmStock(qint32 id, SeenVersion version)
{
    setConfirmed(id, true, Rights::ChangeStock, version);
}

void SqlProduct::CancelStockConfirm(qint32 id, SeenVersion version)
{
    setConfirmed(id, false, Rights::ManageStock, version);
}

void SqlProduct::setConfirmed(qint32 id, bool confirmed, qint32 rights, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(rights);
        // On a server one round trip before the COMMIT's: the movement read
        // and locked, changed only where what is stored allows it (the
        // conditions the checks below make, which then undo the write), and
        // the sums of its product after the change.
        const Later<std::optional<versions::Stored>> found =
            versions::lockLater(db, versions::movements(), id);
        const QVariant now = db.now();
        QVariantList values;
        QString change;
        if (confirmed) {
            change = QStringLiteral("UPDATE STOCK SET CONFIRMEDFLAG = 1, DUEDATE = ?, "
                                    "LASTUSER = ?, LASTDATE = ? WHERE ID = ?");
            values = {now, db.login(), now, id};
        } else {
            change = QStringLiteral("UPDATE STOCK SET CONFIRMEDFLAG = 0, DUEDATE = NULL, "
                                    "LASTUSER = ?, LASTDATE = ? WHERE ID = ?");
            values = {db.login(), now, id};
        }
        change += QStringLiteral(" AND NUMBER >= 0 AND CONFIRMEDFLAG = ?");
        values << (confirmed ? 0 : 1);
        if (version) {
            change += QStringLiteral(" AND VERSION = ?");
            values << *version;
        }
        db.runLater(change, values);
        Query sums = db.run(QStringLiteral("SELECT ") + kStockSums + u' ' + kProductJoin +
                                QStringLiteral("WHERE P.ID = (SELECT PRODUCTID FROM STOCK "
                                               "WHERE ID = ?) GROUP BY P.ID"),
                            {id});
        const Movement m =
            movementOf(versions::checked(versions::movements(), id, found.value(), version));
        if (confirmed) {
            if (m.number < 0)
                throw ComponentError(QStringLiteral("出庫は入庫施行できません"));
            if (m.confirmed)
                throw ComponentError(
                    QStringLiteral("入出庫番号 %1 は既に入庫施行されています").arg(id));
        } else {
            if (m.number < 0)
                throw ComponentError(QStringLiteral("出庫の入庫施行は取り消せません"));
            if (!m.confirmed)
                throw ComponentError(
                    QStringLiteral("入出庫番号 %1 は入庫施行されていないため取り消せません")
                        .arg(id));
        }
        refuseUnlessFit(sums, m.productId);
    });
}

StockRecord SqlProduct::GetStock(qint32 id)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReading();
        Query query = db.run(
            QStringLiteral("SELECT DATE, CONFIRMEDFLAG, DUEDATE, PRODUCTID, NUMBER, MEMO, SLIPID, "
                           "MADEUSER, MADEDATE, LASTUSER, LASTDATE, VERSION "
                           "FROM STOCK WHERE ID = ?"),
            {id});
        if (!query.next())
            movementNotFound(id);
        StockRecord r;
        r.date = db.fromDatabase(query.value(0));
        r.confirmedFlag = sqlvalue::flag(query.value(1));
        r.dueDate = db.fromDatabase(query.value(2));
        r.productId = sqlvalue::int32(query.value(3));
        r.number = sqlvalue::int32(query.value(4));
        r.memo = sqlvalue::text(query.value(5));
        r.slipId = sqlvalue::int32(query.value(6));
        r.madeUser = sqlvalue::text(query.value(7));
        r.madeDate = db.fromDatabase(query.value(8));
        r.lastUser = sqlvalue::text(query.value(9));
        r.lastDate = db.fromDatabase(query.value(10));
        r.version = qint32(query.value(11).toLongLong());
        return r;
    });
}

qint32 SqlProduct::UpdateStock(qint32 id, const QString& date, qint32 productId,
                               const QString& number, const QString& memo, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeStock);
        const QDateTime scheduled = validation::readScheduledDate(date);
        const qint32 quantity = validation::readQuantity(number);
        if (quantity < 0)
            throw ComponentError(QStringLiteral("入庫の数量は 0 以上で入力してください"));
        const Movement m = lockMovement(id, version);
        if (m.deleted)
            throw ComponentError(QStringLiteral("削除された入出庫データは更新できません"));
        if (m.number < 0)
            throw ComponentError(QStringLiteral("出庫のデータは変更できません"));
        if (m.confirmed)
            throw ComponentError(QStringLiteral("入庫施行ずみのデータは変更できません"));
        requireLiveProduct(productId);
        db.runLater(
            QStringLiteral("UPDATE STOCK SET DATE = ?, PRODUCTID = ?, NUMBER = ?, MEMO = ?, "
                           "LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
            {db.toDatabase(scheduled), productId, quantity, validation::storedMemo(memo, kMemo),
             db.login(), db.now(), id});
        return versions::written(db, versions::movements(), id);
    });
}

void SqlProduct::setStockDeleted(qint32 id, bool deleted, qint32 rights, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(rights);
        const Movement m = lockMovement(id, version);
        if (deleted && m.number < 0)
            throw ComponentError(QStringLiteral("出庫のデータは削除できません"));
        if (deleted && m.confirmed)
            throw ComponentError(validation::confirmedNotDeleted());
        if (m.deleted != deleted) {
            db.setDeletedFlag(QStringLiteral("STOCK"), id, deleted);
            requireSumsFit(m.productId);
        }
    });
}

void SqlProduct::DeleteStock(qint32 id, SeenVersion version)
{
    setStockDeleted(id, true, Rights::ChangeStock, version);
}

void SqlProduct::UndeleteStock(qint32 id, SeenVersion version)
{
    setStockDeleted(id, false, Rights::ManageStock, version);
}

std::unique_ptr<RowSet> SqlProduct::GetStockList(qint32 filterFlag, const QVariant& startDate,
                                                 const QVariant& endDate,
                                                 const QVariant& startDueDate,
                                                 const QVariant& endDueDate)
{
    return stockRows(filterFlag, startDate, endDate, startDueDate, endDueDate, nullptr, nullptr);
}

std::unique_ptr<RowSet> SqlProduct::stockRows(qint32 filterFlag, const QVariant& startDate,
                                              const QVariant& endDate, const QVariant& startDueDate,
                                              const QVariant& endDueDate,
                                              const versions::ChangedQuery* only,
                                              const versions::ChangedQuery* fewToo)
{
    Database& db = *m_database;
    const auto read = [&] {
        db.requireReading();
        if (!only) // the changed rows are few: their read keeps the limit
            BusyWait::exemptListRead(db);

        QStringList where;
        QVariantList values;
        where << db.unlessRights(Rights::SeeDeletedStock, QStringLiteral("S.DELETEDFLAG = 0"),
                                 values);
        if (only)
            where << QStringLiteral("1 = 1") +
                         (fewToo ? versions::onlyChanged(QStringLiteral("S.ID"), *only, values,
                                                         {fewToo})
                                 : versions::onlyChanged(QStringLiteral("S.ID"), *only, values));
        if (filterFlag & FilterOwn) {
            where << QStringLiteral("S.MADEUSER = ?");
            values << db.login();
        }
        if (filterFlag & FilterReceipts)
            where << QStringLiteral("S.NUMBER >= 0");
        if (filterFlag & FilterShipments)
            where << QStringLiteral("S.NUMBER < 0");
        if (filterFlag & FilterConfirmed)
            where << QStringLiteral("S.CONFIRMEDFLAG = 1");
        if (filterFlag & FilterUnconfirmed)
            where << QStringLiteral("S.CONFIRMEDFLAG = 0");
        const struct {
            const QVariant& bound;
            bool isEnd;
            const char* condition;
            QString what;
        } bounds[] = {
            {startDate, false, "S.DATE >= ?", QStringLiteral("施行予定日の開始")},
            {endDate, true, "S.DATE <= ?", QStringLiteral("施行予定日の終了")},
            {startDueDate, false, "S.DUEDATE >= ?", QStringLiteral("施行日の開始")},
            {endDueDate, true, "S.DUEDATE <= ?", QStringLiteral("施行日の終了")},
        };
        for (const auto& b : bounds) {
            const QVariant value = validation::readBound(b.bound, b.isEnd, b.what);
            if (value.isNull())
                continue;
            where << QString::fromLatin1(b.condition);
            values << db.toDatabase(value.toDateTime());
        }

        using namespace FieldType;
        auto rows = std::make_unique<RowSet>(QList<ColumnInfo>{
            {QStringLiteral("ID"), Integer},
            {QStringLiteral("PRODUCTID"), Integer},
            {QStringLiteral("CONFIRMEDFLAG"), Boolean},
            {QStringLiteral("DATE"), DateTime},
            {QStringLiteral("DUEDATE"), DateTime},
            {QStringLiteral("PRODUCTNAME"), VarWChar},
            {QStringLiteral("NUMBER"), Integer},
            {QStringLiteral("MEMO"), VarWChar},
            {QStringLiteral("SLIPID"), Integer},
            {QStringLiteral("MADEUSER"), VarWChar},
            {QStringLiteral("MADEDATE"), DateTime},
            {QStringLiteral("LASTUSER"), VarWChar},
            {QStringLiteral("LASTDATE"), DateTime},
            {QStringLiteral("DELETEDFLAG"), Boolean},
            {QStringLiteral("VERSION"), Integer},
        });
        Query query = db.stream(
            QStringLiteral("SELECT S.ID, S.PRODUCTID, S.CONFIRMEDFLAG, S.DATE, S.DUEDATE, "
                           "P.PRODUCTNAME, S.NUMBER, S.MEMO, S.SLIPID, S.MADEUSER, S.MADEDATE, "
                           "S.LASTUSER, S.LASTDATE, S.DELETEDFLAG, S.VERSION "
                           "FROM STOCK S JOIN PRODUCT P ON P.ID = S.PRODUCTID ") +
                (where.isEmpty()
                     ? QString()
                     : QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) + u' ') +
                QStringLiteral("ORDER BY S.ID"),
            values);
        db.readRows(query, *rows);
        return rows;
    };
    return m_inRead ? read() : db.transact(Transaction::Read, read);
}

QVariant SqlProduct::CheckStock(qint32 productId, qint32 quantity)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReading();
        Query sums = db.run(QStringLiteral("SELECT ") + kStockSums + u' ' + kProductJoin +
                                QStringLiteral("WHERE P.ID = ? GROUP BY P.ID"),
                            {productId});
        if (!sums.next())
            productNotFound(productId);
        // What is on hand once the shipments already promised have gone out.
        qint64 available = sums.value(0).toLongLong() - sums.value(1).toLongLong();
        const QDateTime today = conv::makeDateTime(currentDateTime().date());
        QVariant answer;
        if (available >= quantity) {
            answer = today;
        } else {
            Query receipts =
                db.run(QStringLiteral("SELECT DATE, NUMBER FROM STOCK WHERE PRODUCTID = ? AND "
                                      "DELETEDFLAG = 0 AND CONFIRMEDFLAG = 0 AND NUMBER >= 0 "
                                      "ORDER BY DATE, ID"),
                       {productId});
            while (receipts.next()) {
                available += receipts.value(1).toLongLong();
                if (available >= quantity) {
                    // An overdue receipt is still to come: it arrives today at the
                    // earliest, never in the past.
                    const QDateTime due = db.fromDatabase(receipts.value(0)).toDateTime();
                    answer = due.isValid() && due < today ? today : due;
                    break;
                }
            }
        }
        return answer;
    });
}

} // namespace velmora

namespace velmora {

ListChanges SqlProduct::GetProductListChanges(const ChangeMark& since)
{
    Database& db = *m_database;
    // The IDs and their rows in one read, so that nothing changes between,
    // and in one round trip.
    return db.transact(Transaction::Read, [&] {
        const versions::ChangedQuery changed = versions::anyOf({
            versions::changedQuery(db, QStringLiteral("PRODUCT"), since.product),
            // A movement changes its product's STOCK and BACKORDER.
            versions::changedQuery(db, QStringLiteral("STOCK"), since.stock,
                                   versions::Column::Products),
            // And one that has left a product changes that product's (on the
            // STOCK table's sequence).
            versions::changedQuery(db, QStringLiteral("VELMORA_MOVEDFROM"), since.stock),
        });
        const Later<QList<qint32>> ids = versions::readChanged(db, changed);
        std::unique_ptr<RowSet> rows;
        {
            const QScopedValueRollback inRead(m_inRead, true);
            rows = productRows(&changed);
        }
        ListChanges changes;
        changes.changed = ids.value();
        if (changes.changed.size() <= versions::kMostIdsNamed)
            changes.rows = std::move(rows);
        return changes;
    });
}

ListChanges SqlProduct::GetStockListChanges(const ChangeMark& since, qint32 filterFlag,
                                            const QVariant& startDate, const QVariant& endDate,
                                            const QVariant& startDueDate,
                                            const QVariant& endDueDate)
{
    Database& db = *m_database;
    // The movements, their rows and the names of the products renamed
    // meanwhile in one read: no row then shows a name that the names do not.
    // All go in one round trip.
    return db.transact(Transaction::Read, [&] {
        const versions::ChangedQuery changed =
            versions::changedQuery(db, QStringLiteral("STOCK"), since.stock);
        const versions::ChangedQuery renamed =
            versions::changedQuery(db, QStringLiteral("PRODUCT"), since.product);
        const Later<QList<qint32>> ids = versions::readChanged(db, changed);
        const Later<QList<qint32>> products = versions::readChanged(db, renamed);
        QVariantList values;
        const QString onlyRenamed =
            versions::onlyChanged(QStringLiteral("ID"), renamed, values, {&changed});
        auto names = std::make_shared<std::unique_ptr<RowSet>>();
        db.readLater<bool>(
            QStringLiteral("SELECT ID, PRODUCTNAME FROM PRODUCT WHERE 1 = 1") + onlyRenamed +
                QStringLiteral(" ORDER BY ID"),
            values, [names](SqlCursor& cursor) {
                auto read = std::make_unique<RowSet>(QList<ColumnInfo>{
                    {QStringLiteral("ID"), FieldType::Integer},
                    {QStringLiteral("PRODUCTNAME"), FieldType::VarWChar},
                });
                while (cursor.next())
                    read->appendRow({qint32(cursor.int64(0)), cursor.value(1).toString()});
                *names = std::move(read);
                return true;
            });
        std::unique_ptr<RowSet> rows;
        {
            const QScopedValueRollback inRead(m_inRead, true);
            rows = stockRows(filterFlag, startDate, endDate, startDueDate, endDueDate, &changed,
                             &renamed);
        }
        ListChanges changes;
        changes.changed = ids.value();
        if (changes.changed.size() > versions::kMostIdsNamed ||
            products.value().size() > versions::kMostIdsNamed)
            return changes; // the list is better read whole
        changes.rows = std::move(rows);
        if (!products.value().isEmpty())
            changes.names = std::move(*names);
        return changes;
    });
}

} // namespace velmora
