#include "SqlCustomer.h"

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

bool SqlCustomer::deletedFlag(qint32 id)
{
    Query query =
        m_database->run(QStringLiteral("SELECT DELETEDFLAG FROM CUSTOMER WHERE ID = ?"), {id});
    if (!query.next())
        notFound(id);
    return query.value(0).toInt() != 0;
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

void SqlCustomer::GetCustomer(qint32 id, QVariant& name, QVariant& yomigana, QVariant& zip,
                              QVariant& address, QVariant& telephone, QVariant& fax,
                              QVariant& billDay, QVariant& memo, QVariant& madeUser,
                              QVariant& madeDate, QVariant& lastUser, QVariant& lastDate)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReader();
        Query query = db.run(
            QStringLiteral("SELECT NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, BILLDAY, MEMO, "
                           "MADEUSER, MADEDATE, LASTUSER, LASTDATE FROM CUSTOMER WHERE ID = ?"),
            {id});
        if (!query.next())
            notFound(id);
        name = sqlvalue::text(query.value(0));
        yomigana = sqlvalue::text(query.value(1));
        zip = sqlvalue::text(query.value(2));
        address = sqlvalue::text(query.value(3));
        telephone = sqlvalue::text(query.value(4));
        fax = sqlvalue::text(query.value(5));
        billDay = sqlvalue::int32(query.value(6));
        memo = sqlvalue::text(query.value(7));
        madeUser = sqlvalue::text(query.value(8));
        madeDate = db.fromDatabase(query.value(9));
        lastUser = sqlvalue::text(query.value(10));
        lastDate = db.fromDatabase(query.value(11));
    });
}

void SqlCustomer::UpdateCustomer(qint32 id, const QString& name, const QString& yomigana,
                                 const QString& zip, const QString& address,
                                 const QString& telephone, const QString& fax, const QString& memo)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeCustomer);
        validation::requireName(name, kName);
        requireSeen(id);
        if (deletedFlag(id))
            throw ComponentError(QStringLiteral("削除された顧客は更新できません"));
        db.run(QStringLiteral("UPDATE CUSTOMER SET NAME = ?, YOMIGANA = ?, ZIP = ?, ADDRESS = ?, "
                              "TELEPHONE = ?, FAX = ?, MEMO = ?, LASTUSER = ?, LASTDATE = ? "
                              "WHERE ID = ?"),
               {name, validation::storedText(yomigana, kYomigana),
                validation::storedText(zip, kZip), validation::storedText(address, kAddress),
                validation::storedText(telephone, kTelephone), validation::storedText(fax, kFax),
                validation::storedMemo(memo, kMemo), db.login(), db.now(), id});
        noteVersion(id);
    });
}

void SqlCustomer::SetBillDay(qint32 id, const QString& billDay)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::SetBillDay);
        const QVariant day = validation::readBillDay(billDay);
        requireSeen(id);
        if (deletedFlag(id))
            throw ComponentError(QStringLiteral("削除された顧客は更新できません"));
        db.run(QStringLiteral(
                   "UPDATE CUSTOMER SET BILLDAY = ?, LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
               {day, db.login(), db.now(), id});
        noteVersion(id);
    });
}

void SqlCustomer::setDeleted(qint32 id, bool deleted, qint32 rights)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(rights);
        requireSeen(id);
        // Marking a record the way it already is changes nothing, stamps included.
        if (deletedFlag(id) != deleted)
            db.setDeletedFlag(QStringLiteral("CUSTOMER"), id, deleted);
    });
}

void SqlCustomer::DeleteCustomer(qint32 id)
{
    setDeleted(id, true, Rights::ChangeCustomer);
}

void SqlCustomer::UndeleteCustomer(qint32 id)
{
    setDeleted(id, false, Rights::UndeleteCustomer);
}

void SqlCustomer::requireSeen(qint32 id)
{
    if (m_seen)
        versions::require(*m_database, versions::customers(), id, *m_seen);
}

qint32 SqlCustomer::versionNow(qint32 id)
{
    return versions::current(*m_database, versions::customers(), id);
}

void SqlCustomer::noteVersion(qint32 id)
{
    if (m_seen)
        m_after = versionNow(id);
}

qint32 SqlCustomer::GetCustomerVersion(qint32 id)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReader();
        return versionNow(id);
    });
}

qint32 SqlCustomer::UpdateCustomerAt(qint32 id, qint32 version, const QString& name,
                                     const QString& yomigana, const QString& zip,
                                     const QString& address, const QString& telephone,
                                     const QString& fax, const QString& memo)
{
    // The check, the change and the new version in one write transaction.
    versions::Seen seen(m_seen, version);
    UpdateCustomer(id, name, yomigana, zip, address, telephone, fax, memo);
    return m_after;
}

qint32 SqlCustomer::SetBillDayAt(qint32 id, qint32 version, const QString& billDay)
{
    versions::Seen seen(m_seen, version);
    SetBillDay(id, billDay);
    return m_after;
}

void SqlCustomer::DeleteCustomerAt(qint32 id, qint32 version)
{
    versions::Seen seen(m_seen, version);
    DeleteCustomer(id);
}

void SqlCustomer::UndeleteCustomerAt(qint32 id, qint32 version)
{
    versions::Seen seen(m_seen, version);
    UndeleteCustomer(id);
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

std::unique_ptr<RowSet> SqlCustomer::listRows(const QList<qint32>* only)
{
    Database& db = *m_database;
    const qint32 rights = db.requireReader();
    const bool withDeleted = (rights & Rights::SeeDeletedCustomers) != 0;
    QVariantList values;
    QString restriction;
    if (only) {
        restriction = versions::onlyIds(QStringLiteral("ID"), *only, values);
        if (restriction.isEmpty())
            return nullptr;
    }
    auto rows = std::make_unique<RowSet>(listColumns());
    Query query =
        db.run(QStringLiteral("SELECT ID, NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, "
                              "BILLDAY, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG, "
                              "VERSION FROM CUSTOMER WHERE ") +
                   (withDeleted ? QStringLiteral("1 = 1") : QStringLiteral("DELETEDFLAG = 0")) +
                   restriction + QStringLiteral(" ORDER BY ID"),
               values);
    db.readRows(query, *rows);
    return rows;
}

ListChanges SqlCustomer::GetCustomerListChanges(const ChangeMark& since)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReader();
        ListChanges changes;
        for (const versions::Changed& c :
             versions::changedSince(db, QStringLiteral("CUSTOMER"), since.customer))
            changes.changed << c.id;
        changes.rows = listRows(&changes.changed);
        return changes;
    });
}

} // namespace velmora
