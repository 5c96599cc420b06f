#include "SqlCustomer.h"

#include "BusyWait.h"
#include "ComponentError.h"
#include "SqlValues.h"
#include "Validation.h"
#include "Versions.h"

namespace velmora {

namespace {
const QString kYomigana = QStringLiteral("読み仮名");
const QString kMemo = QStringLiteral("メモ");
const QString kZip = QStringLiteral("郵便番号");
const QString kAddress = QStringLiteral("住所");
const QString kTelephone = QStringLiteral("電話番号");
const QString kFax = QStringLiteral("FAX 番号");
const QString kName = QStringLiteral("顧客名");

[[noreturn]] void notFound(qint32 id)
{
    throw ComponentError(QStringLiteral("顧客番号 %1 のデータが見つかりません").arg(id));
}
} // namespace

SqlCustomer::SqlCustomer(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

void SqlCustomer::lockLive(qint32 id, SeenVersion version)
{
    if (versions::lockForChange(*m_database, versions::customers(), id, version)
            .flag(QStringLiteral("DELETEDFLAG")))
        throw ComponentError(QStringLiteral("削除された顧客は更新できません"));
}

qint32 SqlCustomer::AddCustomer(const QString& name, const QString& yomigana, const QString& zip,
                                const QString& address, const QString& telephone,
                                const QString& fax, const QString& memo)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::AddCustomer);
        validation::requireName(name, kName);
        const QVariant now = db.now();
        const qint32 id = db.insert(
            QStringLiteral(
                "INSERT INTO CUSTOMER (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, "
                "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {name, validation::storedText(yomigana, kYomigana), validation::storedText(zip, kZip),
             validation::storedText(address, kAddress),
             validation::storedText(telephone, kTelephone), validation::storedText(fax, kFax),
             validation::storedMemo(memo, kMemo), db.login(), now, db.login(), now});
        return id;
    });
}

CustomerRecord SqlCustomer::GetCustomer(qint32 id)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReading();
        Query query = db.run(
            QStringLiteral("SELECT NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, BILLDAY, MEMO, "
                           "MADEUSER, MADEDATE, LASTUSER, LASTDATE, VERSION "
                           "FROM CUSTOMER WHERE ID = ?"),
            {id});
        if (!query.next())
            notFound(id);
        CustomerRecord r;
        r.name = sqlvalue::text(query.value(0));
        r.yomigana = sqlvalue::text(query.value(1));
        r.zip = sqlvalue::text(query.value(2));
        r.address = sqlvalue::text(query.value(3));
        r.telephone = sqlvalue::text(query.value(4));
        r.fax = sqlvalue::text(query.value(5));
        r.billDay = sqlvalue::int32(query.value(6));
        r.memo = sqlvalue::text(query.value(7));
        r.madeUser = sqlvalue::text(query.value(8));
        r.madeDate = db.fromDatabase(query.value(9));
        r.lastUser = sqlvalue::text(query.value(10));
        r.lastDate = db.fromDatabase(query.value(11));
        r.version = qint32(query.value(12).toLongLong());
        return r;
    });
}

qint32 SqlCustomer::UpdateCustomer(qint32 id, const QString& name, const QString& yomigana,
                                   const QString& zip, const QString& address,
                                   const QString& telephone, const QString& fax,
                                   const QString& memo, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeCustomer);
        validation::requireName(name, kName);
        lockLive(id, version);
        db.runLater(
            QStringLiteral("UPDATE CUSTOMER SET NAME = ?, YOMIGANA = ?, ZIP = ?, ADDRESS = ?, "
                           "TELEPHONE = ?, FAX = ?, MEMO = ?, LASTUSER = ?, LASTDATE = ? "
                           "WHERE ID = ?"),
            {name, validation::storedText(yomigana, kYomigana), validation::storedText(zip, kZip),
             validation::storedText(address, kAddress),
             validation::storedText(telephone, kTelephone), validation::storedText(fax, kFax),
             validation::storedMemo(memo, kMemo), db.login(), db.now(), id});
        return versions::written(db, versions::customers(), id);
    });
}

qint32 SqlCustomer::SetBillDay(qint32 id, const QString& billDay, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::SetBillDay);
        const QVariant day = validation::readBillDay(billDay);
        lockLive(id, version);
        db.runLater(QStringLiteral(
                        "UPDATE CUSTOMER SET BILLDAY = ?, LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
                    {day, db.login(), db.now(), id});
        return versions::written(db, versions::customers(), id);
    });
}

void SqlCustomer::setDeleted(qint32 id, bool deleted, qint32 rights, SeenVersion version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(rights);
        const versions::Stored stored =
            versions::lockForChange(db, versions::customers(), id, version);
        // Marking a record the way it already is changes nothing, stamps included.
        if (stored.flag(QStringLiteral("DELETEDFLAG")) != deleted)
            db.setDeletedFlag(QStringLiteral("CUSTOMER"), id, deleted);
    });
}

void SqlCustomer::DeleteCustomer(qint32 id, SeenVersion version)
{
    setDeleted(id, true, Rights::ChangeCustomer, version);
}

void SqlCustomer::UndeleteCustomer(qint32 id, SeenVersion version)
{
    setDeleted(id, false, Rights::UndeleteCustomer, version);
}

QList<ColumnInfo> SqlCustomer::listColumns()
{
    using namespace FieldType;
    return {
        {QStringLiteral("ID"), Integer},        {QStringLiteral("NAME"), VarWChar},
        {QStringLiteral("YOMIGANA"), VarWChar}, {QStringLiteral("ZIP"), VarWChar},
        {QStringLiteral("ADDRESS"), VarWChar},  {QStringLiteral("TELEPHONE"), VarWChar},
        {QStringLiteral("FAX"), VarWChar},      {QStringLiteral("MEMO"), VarWChar},
        {QStringLiteral("BILLDAY"), Integer},   {QStringLiteral("MADEUSER"), VarWChar},
        {QStringLiteral("MADEDATE"), DateTime}, {QStringLiteral("LASTUSER"), VarWChar},
        {QStringLiteral("LASTDATE"), DateTime}, {QStringLiteral("DELETEDFLAG"), Boolean},
        {QStringLiteral("VERSION"), Integer},
    };
}

std::unique_ptr<RowSet> SqlCustomer::GetCustomerList()
{
    return m_database->transact(Transaction::Read, [&] { return listRows(nullptr); });
}

std::unique_ptr<RowSet> SqlCustomer::listRows(const versions::ChangedQuery* only)
{
    Database& db = *m_database;
    db.requireReading();
    QVariantList values;
    const QString shown =
        db.unlessRights(Rights::SeeDeletedCustomers, QStringLiteral("DELETEDFLAG = 0"), values);
    const QString restriction =
        only ? versions::onlyChanged(QStringLiteral("ID"), *only, values) : QString();
    auto rows = std::make_unique<RowSet>(listColumns());
    if (!only) // the changed rows are few: their read keeps the limit
        BusyWait::exemptListRead(db);
    Query query =
        db.stream(QStringLiteral("SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, "
                                 "BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, "
                                 "VERSION FROM CUSTOMER WHERE ") +
                      shown + restriction + QStringLiteral(" ORDER BY ID"),
                  values);
    db.readRows(query, *rows);
    return rows;
}

ListChanges SqlCustomer::GetCustomerListChanges(const ChangeMark& since)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        // The IDs and their rows in one round trip (the rights with them).
        const versions::ChangedQuery changed =
            versions::changedQuery(db, QStringLiteral("CUSTOMER"), since.customer);
        const Later<QList<qint32>> ids = versions::readChanged(db, changed);
        std::unique_ptr<RowSet> rows = listRows(&changed);
        ListChanges changes;
        changes.changed = ids.value();
        if (changes.changed.size() <= versions::kMostIdsNamed)
            changes.rows = std::move(rows);
        return changes;
    });
}

} // namespace velmora
