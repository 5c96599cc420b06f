/*
 * Keeps slips, payments, invoices and the office record in SQL, with each operation's work done
 * inside one transaction. A slip is entered with STATE 0, becomes 1 when shipped and 2 when a
 * closing puts it on an invoice; a shipped slip is undone by a counter-slip with negated lines,
 * and a cancelled invoice gives its slips back at 1. Reads are mostly queued first and collected
 * together by the next statement or by known(), while writes are queued to go out near the end.
 * Input is checked before anything is written, and a refusal is a thrown ComponentError that
 * abandons the transaction.
 */
#include "SqlSales.h"

#include "BillDay.h"
#include "Clock.h"
#include "ComponentError.h"
#include "Conversions.h"
#include "FieldRules.h"
#include "SqlValues.h"
#include "Validation.h"
#include "Versions.h"

#include <QHash>
#include <QRegularExpression>

namespace velmora {

namespace {

// Customers and products are joined LEFT: on the server a deleted one may be
// out of the user's sight, and the slips and invoices naming it stay listed.
const QString kSlipColumns = QStringLiteral(
    "S.ID, S.CUSTOMERID, C.NAME, S.SLIPDATE, S.DELIVERYDATE, S.MEMO, S.STATE, S.COUNTERSLIPID, "
    "S.BILLID, S.SALES10, S.TAX10, S.SALES8, S.TAX8, S.TOTAL, S.MADEUSER, S.MADEDATE, "
    "S.LASTUSER, S.LASTDATE, S.DELETEDFLAG, S.VERSION");

// The column list is more than a label: lockSlip looks up CUSTOMERID, STATE and DELETEDFLAG by
// name in what the versioned read of this table returns, so these three names must stay here.
const versions::Table& slips()
{
    static const versions::Table table{
        QStringLiteral("SLIP"), QStringLiteral("伝票"),
        QStringList{QStringLiteral("CUSTOMERID"), QStringLiteral("MEMO"), QStringLiteral("STATE"),
                    QStringLiteral("TOTAL"), QStringLiteral("DELETEDFLAG"),
                    QStringLiteral("LASTUSER"), QStringLiteral("LASTDATE")}};
    return table;
}

// PAYDATE is not among these columns, which is why DeletePayment reads the row once more after the
// version check.
const versions::Table& payments()
{
    static const versions::Table table{
        QStringLiteral("PAYMENT"), QStringLiteral("入金"),
        QStringList{QStringLiteral("CUSTOMERID"), QStringLiteral("AMOUNT"), QStringLiteral("KIND"),
                    QStringLiteral("MEMO"), QStringLiteral("DELETEDFLAG"),
                    QStringLiteral("LASTUSER"), QStringLiteral("LASTDATE")}};
    return table;
}

const versions::Table& bills()
{
    static const versions::Table table{
        QStringLiteral("BILL"), QStringLiteral("請求書"),
        QStringList{QStringLiteral("DUE"), QStringLiteral("DELETEDFLAG"),
                    QStringLiteral("LASTUSER"), QStringLiteral("LASTDATE")}};
    return table;
}

// OFFICE is used as a single row with ID 1; the statements in this file name that ID outright.
const versions::Table& office()
{
    static const versions::Table table{
        QStringLiteral("OFFICE"), QStringLiteral("事業者"),
        QStringList{QStringLiteral("NAME"), QStringLiteral("ADDRESS"), QStringLiteral("TELEPHONE"),
                    QStringLiteral("REGISTRATION"), QStringLiteral("BANK"),
                    QStringLiteral("ROUNDING"), QStringLiteral("LASTUSER"),
                    QStringLiteral("LASTDATE")}};
    return table;
}

// A name other than the three tested falls through to the slips, without an error. A further table
// that goes through requireSeen needs its own branch here, or its version would be looked up in
// SLIP.
const versions::Table& tableNamed(const QString& name)
{
    if (name == QLatin1String("PAYMENT"))
        return payments();
    if (name == QLatin1String("BILL"))
        return bills();
    if (name == QLatin1String("OFFICE"))
        return office();
    return slips();
}

// Marked noreturn so that callers can go straight on to read the row after their `if
// (!query.next())` test.
[[noreturn]] void slipNotFound(qint32 id)
{
    throw ComponentError(QStringLiteral("伝票番号 %1 のデータが見つかりません").arg(id));
}

// A date as typed, for the field `what`: midnight of that day.
QDateTime readDay(const QString& text, const QString& what)
{
    // Two ways to fail share one message: text that is no date, and text that holds only a time of
    // day.
    const auto value = conv::readDate(text);
    if (!value || conv::holdsOnlyTime(*value))
        throw ComponentError(QStringLiteral("%1を日付で入力してください").arg(what));
    // The year is limited here, before the value gets anywhere near a column, and both limits are
    // themselves accepted.
    const int year = value->date().year();
    if (year < FieldRules::kEarliestYear || year > FieldRules::kLatestYear)
        throw ComponentError(QStringLiteral("%1は %2 年から %3 年までの日付で入力してください")
                                 .arg(what)
                                 .arg(FieldRules::kEarliestYear)
                                 .arg(FieldRules::kLatestYear));
    // The time of day is dropped, so 31 March 15:30 becomes 31 March 00:00. The closing depends on
    // it: it compares SLIPDATE and PAYDATE with the closing day by <= and finds invoices by an
    // equal CLOSINGDATE.
    return conv::makeDateTime(value->date());
}

// For messages only; dates bound to statements go through the database's toDatabase instead.
QString dayText(const QDateTime& value)
{
    return value.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The day of `month` on which a closing day falls: 31, or a day past the
// month's end, closes on its last day.
int closingDayIn(int billDay, QDate month)
{
    // With billDay 31 in April this is min(31, 30) = 30, and billDay 20 stays 20. A closing on 30
    // April therefore takes customers of day 30 and of day 31, while one on 30 May takes day 30
    // alone.
    return std::min(billDay, month.daysInMonth());
}

// " IN (?, …)" for up to kMostIdsNamed IDs at a time.
template <class Each> void inChunks(const QList<qint32>& ids, Each each)
{
    // An empty list never calls `each`, so no " IN ()" is ever built. One ID more than the limit
    // makes two calls, the second with a single mark, and callers must be ready to run their
    // statement more than once.
    for (qsizetype from = 0; from < ids.size(); from += versions::kMostIdsNamed) {
        const QList<qint32> chunk = ids.mid(from, versions::kMostIdsNamed);
        QStringList marks;
        QVariantList values;
        for (qint32 id : chunk) {
            marks << QStringLiteral("?");
            values << id;
        }
        // The marks and the values are built in step, one for one. A caller that puts other
        // placeholders ahead of the IN must put their values ahead of these too.
        each(QStringLiteral(" IN (") + marks.join(u',') + u')', values);
    }
}

} // namespace

SqlSales::SqlSales(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

namespace {
// Maps the stored ROUNDING number to the rule: 1 rounds half up, 2 rounds up, and 0 or anything
// else truncates. SetOffice accepts just 0 to 2, and roundingLater gives 0 when there is no office
// row, so that case truncates as well.
tax::Rounding roundingOf(qint32 value)
{
    return value == 1   ? tax::Rounding::HalfUp
           : value == 2 ? tax::Rounding::Up
                        : tax::Rounding::Truncate;
}
} // namespace

// Gives the value of a queued read, flushing the connection first if it has not come in yet. One
// flush sends whatever is queued, so after the first call the neighbouring reads are normally
// there already. The result is a reference into `later`, which has to outlive its use.
template <class T> const T& SqlSales::known(const Later<T>& later)
{
    if (!later.known())
        m_database->connection().flush();
    return later.value();
}

// Queues the read and returns at once; the rounding number is there after the next statement or
// flush. Callers pass it through roundingOf, except GetSlipEditing, which hands out the raw
// number.
Later<qint32> SqlSales::roundingLater()
{
    return m_database->readLater<qint32>(
        QStringLiteral("SELECT ROUNDING FROM OFFICE WHERE ID = 1"), {},
        [](SqlCursor& rows) { return rows.next() ? qint32(rows.int64(0)) : 0; });
}

// The answer has three cases that requireLive tells apart: -1 for no such row, 0 for a live
// customer, and anything else for one marked deleted.
Later<qint32> SqlSales::customerLater(qint32 id)
{
    // Not locked here: a login who may not change customers may not lock
    // one either; the server holds it for the write.
    return m_database->readLater<qint32>(
        QStringLiteral("SELECT DELETEDFLAG FROM CUSTOMER WHERE ID = ?"), {id},
        [](SqlCursor& rows) { return rows.next() ? qint32(rows.int64(0)) : -1; });
}

// Takes the flag already read rather than reading it, so it serves queued reads and deferred
// callbacks alike. The test for a negative value must come first, because -1 is also non-zero and
// would otherwise be reported as a deleted customer.
void SqlSales::requireLive(qint32 id, qint32 deleted)
{
    if (deleted < 0)
        throw ComponentError(QStringLiteral("顧客: 顧客番号 %1 のデータが見つかりません").arg(id));
    if (deleted != 0)
        throw ComponentError(
            QStringLiteral("顧客: 顧客番号 %1 の顧客は削除されているため指定できません").arg(id));
}

// The immediate form, for a caller with nothing else to ask in the same round trip: it queues the
// read and flushes at once.
void SqlSales::requireLiveCustomer(qint32 id)
{
    requireLive(id, known(customerLater(id)));
}

// Adds the line amounts up by tax rate and applies the rounding rule once, when the totals are
// drawn, not line by line. Both steps can find the sum too large, the adding and the final totals,
// and both refuse with the same message. Counter-slips pass negative amounts through here too.
tax::Totals SqlSales::totalsOf(const QList<Line>& lines, tax::Rounding rule)
{
    tax::Summer summer;
    for (const Line& line : lines)
        if (!summer.add(line.taxRate, line.amount))
            throw ComponentError(tax::amountTooLarge(QStringLiteral("伝票の合計金額")));
    const auto totals = summer.totals(rule);
    if (!totals)
        throw ComponentError(tax::amountTooLarge(QStringLiteral("伝票の合計金額")));
    return *totals;
}

// Queues what check() will need from the database and waits for none of it. UpdateSlip calls it
// ahead of the slip's lock so that these reads travel with the lock.
SqlSales::SlipReads SqlSales::readsFor(const SlipInput& slip)
{
    Database& db = *m_database;
    SlipReads reads;
    // With no customer given the read is skipped and reads.customer stays unset. That holds only
    // because check() refuses such a slip before it looks at the field.
    if (slip.customerId > 0)
        reads.customer = customerLater(slip.customerId);
    // Every product named, in one read.
    QList<qint32> ids;
    // A product on several lines is asked for once: lines naming 5, 7 and 5 give the IDs 5 and 7.
    // The chunks made from this list therefore never overlap.
    for (const SlipLineInput& input : slip.lines)
        if (!ids.contains(input.productId))
            ids << input.productId;
    inChunks(ids, [&](const QString& in, const QVariantList& values) {
        reads.products << db.readLater<QHash<qint32, ProductRow>>(
            QStringLiteral("SELECT ID, DELETEDFLAG, PRICE, TAXRATE FROM PRODUCT WHERE ID") + in,
            values, [](SqlCursor& rows) {
                // A product that does not exist simply has no entry here. check() notices the gap
                // line by line, which lets it name the line number.
                QHash<qint32, ProductRow> named;
                while (rows.next())
                    named.insert(qint32(rows.int64(0)),
                                 {rows.int64(1) != 0, rows.int64(2), qint32(rows.int64(3))});
                return named;
            });
    });
    reads.rounding = roundingLater();
    return reads;
}

// For a new slip, where there is no row to lock between asking for the reads and using them.
SqlSales::Checked SqlSales::check(const SlipInput& slip)
{
    return check(slip, readsFor(slip));
}

// Turns typed input into a slip ready to store, or throws at the first thing wrong. What can be
// judged from the input's head alone is tested before the first known(), so such a refusal need
// not wait for the database. Nothing is written here, and the totals are computed from the
// accepted lines, not taken from the caller.
SqlSales::Checked SqlSales::check(const SlipInput& slip, const SlipReads& reads)
{
    Checked out;
    if (slip.customerId <= 0)
        throw ComponentError(QStringLiteral("顧客を指定してください"));
    out.customerId = slip.customerId;
    out.slipDate = readDay(slip.slipDate, QStringLiteral("売上日"));
    // A blank delivery date means the slip's own date, not an error.
    out.deliveryDate = slip.deliveryDate.trimmed().isEmpty()
                           ? out.slipDate
                           : readDay(slip.deliveryDate, QStringLiteral("納品予定日"));
    out.memo = validation::storedMemo(slip.memo, QStringLiteral("メモ"));
    if (slip.lines.isEmpty())
        throw ComponentError(QStringLiteral("明細がありません。明細を 1 行以上入力してください"));
    // The first wait for the queued reads; the product and rounding reads asked for alongside are
    // collected by the same flush.
    requireLive(slip.customerId, known(reads.customer));
    QHash<qint32, ProductRow> named;
    for (const auto& products : reads.products)
        named.insert(known(products));
    int n = 0;
    for (const SlipLineInput& input : slip.lines) {
        ++n;
        Line line;
        // Lookups go by the input's product ID, so a missing or deleted product is reported with
        // the line it stands on, counted from 1.
        const auto product = named.constFind(input.productId);
        if (product == named.constEnd())
            throw ComponentError(
                QStringLiteral("%1 行目の製品: 製品番号 %2 のデータが見つかりません")
                    .arg(n)
                    .arg(input.productId));
        if (product->deleted)
            throw ComponentError(
                QStringLiteral(
                    "%1 行目の製品: 製品番号 %2 の製品は削除されているため指定できません")
                    .arg(n)
                    .arg(input.productId));
        line.productId = input.productId;
        // The range is tested on the 64-bit value and only then narrowed to qint32; the other way
        // round, a huge number could wrap into the accepted range. Zero and negative quantities
        // are refused, as returns are booked by a counter-slip.
        const auto quantity = validation::readWholeInt64(input.quantity);
        if (!quantity || *quantity <= 0 || *quantity > FieldRules::kSumMax)
            throw ComponentError(QStringLiteral("%1 行目の数量は 1 から %2 までの整数で入力して"
                                                "ください（返品は赤伝で処理します）")
                                     .arg(n)
                                     .arg(FieldRules::kSumMax));
        line.quantity = qint32(*quantity);
        // A blank price takes the product's current price, while a typed 0 is a real price of
        // zero. The product's price is held to the same upper limit, since it may have been stored
        // without regard to what a slip line can carry.
        if (input.unitPrice.trimmed().isEmpty()) {
            line.unitPrice = product->price;
            if (line.unitPrice > tax::kLineMax)
                throw ComponentError(QStringLiteral("%1 行目の単価は 0 から %2 までの整数（円）で"
                                                    "入力してください")
                                         .arg(n)
                                         .arg(tax::kLineMax));
        } else {
            const auto price = validation::readWholeInt64(input.unitPrice);
            if (!price || *price < 0 || *price > tax::kLineMax)
                throw ComponentError(QStringLiteral("%1 行目の単価は 0 から %2 までの整数（円）で"
                                                    "入力してください")
                                         .arg(n)
                                         .arg(tax::kLineMax));
            line.unitPrice = *price;
        }
        // 0 stands for "use the product's rate". The rate is tested after this choice, so a
        // product's own rate has to be one of the two as well.
        line.taxRate = input.taxRate == 0 ? product->taxRate : input.taxRate;
        if (line.taxRate != tax::kStandardRate && line.taxRate != tax::kReducedRate)
            throw ComponentError(
                QStringLiteral("%1 行目の税率は 10 か 8 で入力してください").arg(n));
        // Quantity and price can each be within their limits while their product is not, so the
        // amount needs its own test.
        const auto amount = tax::lineAmount(line.quantity, line.unitPrice);
        if (!amount)
            throw ComponentError(
                tax::amountTooLarge(QStringLiteral("%1 行目の金額").arg(n), tax::kLineMax));
        line.amount = *amount;
        line.memo = validation::storedMemo(input.memo, QStringLiteral("%1 行目のメモ").arg(n));
        out.lines << line;
    }
    // The totals come last because a line that is refused should be reported by its number before
    // the slip's sum is.
    out.totals = totalsOf(out.lines, roundingOf(known(reads.rounding)));
    return out;
}

// Reads the slip and holds its row, with the engine's locking clause put at the end of the SELECT.
// The lock keeps the state that a caller tests from changing before that caller's own write.
SqlSales::SlipState SqlSales::slipState(qint32 id)
{
    Query query = m_database->run(
        QStringLiteral(
            "SELECT CUSTOMERID, STATE, DELETEDFLAG, COUNTERSLIPID FROM SLIP WHERE ID = ?") +
            m_database->engine().lockRows(),
        {id});
    if (!query.next())
        slipNotFound(id);
    return {query.value(0).toInt(), query.value(1).toInt(), query.value(2).toInt() != 0,
            sqlvalue::int32(query.value(3))};
}

// Without a version this is a plain locked read. With one, the versioned read takes its place, and
// a slip that has moved on from that version is refused there, before any test of its state.
SqlSales::SlipState SqlSales::lockSlip(qint32 id, std::optional<qint32> version)
{
    if (!version)
        return slipState(id);
    // The version's read holds the row and has what the actions ask of it.
    const versions::Stored stored = versions::lockForChange(*m_database, slips(), id, version);
    // The last field stays empty on this path, whereas slipState fills it. The callers in this
    // file use only the customer, the state and the deleted mark; code that needs COUNTERSLIPID
    // must read it separately, as CounterSlip does.
    return {qint32(stored.values.value(QStringLiteral("CUSTOMERID")).toLongLong()),
            qint32(stored.values.value(QStringLiteral("STATE")).toLongLong()),
            stored.flag(QStringLiteral("DELETEDFLAG")), QVariant()};
}

// Without a version it does nothing, neither checking nor locking, so callers that need the row
// held must lock it themselves.
void SqlSales::requireSeen(const QString& table, qint32 id, std::optional<qint32> version)
{
    if (version)
        versions::lockForChange(*m_database, tableNamed(table), id, version);
}

// Queues the statements and does not wait for them. `replacing` must be true for a slip that
// already has lines, otherwise the new line numbers would be added to the old ones.
void SqlSales::writeLines(qint32 slipId, const QList<Line>& lines, bool replacing)
{
    // The lines go as a whole, in a few statements whatever their number:
    // each line number keeps its shipment (the database takes the same
    // movement back for it).
    Database& db = *m_database;
    // Has to be queued ahead of the inserts, which reuse the line numbers from 1.
    if (replacing)
        db.runLater(QStringLiteral("DELETE FROM SLIPLINE WHERE SLIPID = ?"), {slipId});
    constexpr int kRowsPerInsert = 100;
    // For 250 lines this makes three statements of 100, 100 and 50 rows. With no lines the loop
    // does not run at all.
    for (qsizetype from = 0; from < lines.size(); from += kRowsPerInsert) {
        QStringList rows;
        QVariantList values;
        for (qsizetype i = from; i < std::min(lines.size(), from + kRowsPerInsert); ++i) {
            const Line& line = lines.at(i);
            rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
            values << slipId << qint32(i + 1) << line.productId << line.quantity << line.unitPrice
                   << line.taxRate << line.amount << line.memo;
        }
        db.runLater(QStringLiteral("INSERT INTO SLIPLINE (SLIPID, LINENO, PRODUCTID, QUANTITY, "
                                   "UNITPRICE, TAXRATE, AMOUNT, MEMO) VALUES ") +
                        rows.join(u','),
                    values);
    }
}

// Stores the slip with STATE 0 and no deleted mark, whatever it is for; CounterSlip moves its slip
// on to 1 afterwards. The caller must have checked the contents, since nothing is tested here.
qint32 SqlSales::insertSlip(const Checked& slip, const QVariant& counterSlipId)
{
    Database& db = *m_database;
    // Read once, so that MADEDATE and LASTDATE of a new slip are equal.
    const QVariant now = db.now();
    // This insert cannot be queued like the others: the lines need the new ID.
    const qint32 id = db.insert(
        QStringLiteral("INSERT INTO SLIP (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, "
                       "COUNTERSLIPID, SALES10, TAX10, SALES8, TAX8, TOTAL, MADEUSER, MADEDATE, "
                       "LASTUSER, LASTDATE, DELETEDFLAG) "
                       "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
        {slip.customerId, db.toDatabase(slip.slipDate), db.toDatabase(slip.deliveryDate), slip.memo,
         counterSlipId, slip.totals.sales10, slip.totals.tax10, slip.totals.sales8,
         slip.totals.tax8, slip.totals.total(), db.login(), now, db.login(), now});
    writeLines(id, slip.lines, false);
    return id;
}

// The rights are asked for first, so a login without them learns nothing about the input. Check
// and insert share one write transaction, and a null counter-slip ID marks an ordinary slip.
qint32 SqlSales::AddSlip(const SlipInput& slip)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeSlip);
        return insertSlip(check(slip), QVariant());
    });
}

namespace {
// Picks the message for a slip past the entered state. Only call it once the state is known not to
// be Entered: whatever is not Invoiced is reported as shipped.
[[noreturn]] void notChangeable(qint32 state, const QString& what)
{
    if (state == SlipRecord::Invoiced)
        throw ComponentError(
            QStringLiteral("請求済みの伝票は%1できません。赤伝で取り消してください").arg(what));
    throw ComponentError(
        QStringLiteral("出荷済みの伝票は%1できません。赤伝で取り消してください").arg(what));
}
} // namespace

qint32 SqlSales::UpdateSlip(qint32 id, const SlipInput& slip, std::optional<qint32> version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeSlip);
        // Queued ahead of the lock, so that the customer, the products and the rounding come in
        // the lock's round trip. They are looked at only after the slip's own state has passed.
        const SlipReads reads = readsFor(slip);
        const SlipState state = lockSlip(id, version);
        // A slip that may not be changed is refused before the new contents are checked, so the
        // user hears of the slip's state and not of a typing mistake.
        if (state.state != SlipRecord::Entered)
            notChangeable(state.state, QStringLiteral("変更"));
        if (state.deleted)
            throw ComponentError(QStringLiteral("削除された伝票は更新できません"));
        const Checked checked = check(slip, reads);
        // STATE, COUNTERSLIPID and BILLID are left alone: the slip was just found to be entered,
        // and an update does not move it on.
        db.runLater(
            QStringLiteral("UPDATE SLIP SET CUSTOMERID = ?, SLIPDATE = ?, DELIVERYDATE = ?, "
                           "MEMO = ?, SALES10 = ?, TAX10 = ?, SALES8 = ?, TAX8 = ?, TOTAL = ?, "
                           "LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
            {checked.customerId, db.toDatabase(checked.slipDate),
             db.toDatabase(checked.deliveryDate), checked.memo, checked.totals.sales10,
             checked.totals.tax10, checked.totals.sales8, checked.totals.tax8,
             checked.totals.total(), db.login(), db.now(), id});
        // The old lines go and the new ones are numbered afresh from 1, so a line removed in the
        // middle moves those after it up by one.
        writeLines(id, checked.lines, true);
        return versions::written(db, slips(), id);
    });
}

// Changes one thing about a slip and stamps who did it and when. `assignment` becomes part of the
// SQL text, so it must be fixed text as in the calls below; a value from outside belongs in a
// placeholder. The slip should already be locked and its state tested.
void SqlSales::setSlip(qint32 id, const QString& assignment)
{
    Database& db = *m_database;
    db.runLater(QStringLiteral("UPDATE SLIP SET ") + assignment +
                    QStringLiteral(", LASTUSER = ?, LASTDATE = ? WHERE ID = ?"),
                {db.login(), db.now(), id});
}

// Only marks the slip; its lines stay, which is what lets UndeleteSlip bring it back. Deleting a
// slip that is already marked succeeds and leaves its last user and date as they were.
void SqlSales::DeleteSlip(qint32 id, std::optional<qint32> version)
{
    Database& db = *m_database;
    db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeSlip);
        const SlipState state = lockSlip(id, version);
        if (state.state != SlipRecord::Entered)
            notChangeable(state.state, QStringLiteral("削除"));
        if (!state.deleted)
            setSlip(id, QStringLiteral("DELETEDFLAG = 1"));
    });
}

void SqlSales::UndeleteSlip(qint32 id, std::optional<qint32> version)
{
    Database& db = *m_database;
    db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeSlip);
        // The state needs no test of its own here: DeleteSlip marks only entered slips, and a
        // marked one can be neither updated nor shipped.
        const SlipState state = lockSlip(id, version);
        if (!state.deleted)
            return;
        // The customer or a product may have been deleted while the slip was marked, so both are
        // checked again before it returns to the lists.
        requireLiveCustomer(state.customerId);
        // LEFT JOIN with COALESCE(..., 1) counts a product whose row cannot be found as deleted.
        // The order by line number makes the first row, the only one read, the lowest line
        // concerned.
        Query gone = db.run(
            QStringLiteral("SELECT L.LINENO, L.PRODUCTID FROM SLIPLINE L LEFT JOIN PRODUCT P "
                           "ON P.ID = L.PRODUCTID WHERE L.SLIPID = ? AND "
                           "COALESCE(P.DELETEDFLAG, 1) <> 0 ORDER BY L.LINENO"),
            {id});
        if (gone.next())
            throw ComponentError(QStringLiteral("%1 行目の製品: 製品番号 %2 の製品は削除されて"
                                                "いるため伝票を元に戻せません")
                                     .arg(gone.value(0).toInt())
                                     .arg(gone.value(1).toInt()));
        setSlip(id, QStringLiteral("DELETEDFLAG = 0"));
    });
}

// Shipping sets STATE to 1, which is what RunClosing looks for, and from then on the slip can no
// longer be edited or deleted. A second call is refused, unlike a second delete, which passes
// quietly.
void SqlSales::DeliverSlip(qint32 id, std::optional<qint32> version)
{
    Database& db = *m_database;
    db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeSlip);
        const SlipState state = lockSlip(id, version);
        if (state.deleted)
            throw ComponentError(QStringLiteral("削除された伝票は出荷できません"));
        if (state.state != SlipRecord::Entered)
            throw ComponentError(QStringLiteral("伝票番号 %1 は既に出荷済みです").arg(id));
        setSlip(id, QStringLiteral("STATE = 1"));
    });
}

// Cancels a shipped or invoiced slip by adding a second one with the quantities and amounts
// negated; the first is left as it is. The new slip is shipped from the start, so a later closing
// takes it in like other slips. Returns the new slip's ID.
qint32 SqlSales::CounterSlip(qint32 id, const QString& date, std::optional<qint32> version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangeSlip);
        // What the counter-slip takes, asked for with the slip's lock.
        const auto counters = db.readLater<std::pair<QVariant, QVariant>>(
            QStringLiteral("SELECT (SELECT COUNTERSLIPID FROM SLIP WHERE ID = ?), "
                           "(SELECT MIN(ID) FROM SLIP WHERE COUNTERSLIPID = ?)"),
            {id, id}, [](SqlCursor& rows) {
                // A SELECT of two subqueries yields one row even when neither finds anything, so
                // next() needs no test. The first value is set when this slip is itself a
                // counter-slip, the second when another already counters it.
                rows.next();
                return std::pair{rows.value(0), rows.value(1)};
            });
        // Reached through the slip, because the customer's ID is not known until the lock has been
        // read. -1 again means that no row was found.
        const Later<qint32> customer = db.readLater<qint32>(
            QStringLiteral("SELECT C.DELETEDFLAG FROM SLIP S JOIN CUSTOMER C ON "
                           "C.ID = S.CUSTOMERID WHERE S.ID = ?"),
            {id}, [](SqlCursor& rows) { return rows.next() ? qint32(rows.int64(0)) : -1; });
        const auto lines = db.readLater<QList<std::pair<Line, bool>>>(
            QStringLiteral("SELECT L.PRODUCTID, L.QUANTITY, L.UNITPRICE, L.TAXRATE, L.AMOUNT, "
                           "L.MEMO, COALESCE(P.DELETEDFLAG, 1) FROM SLIPLINE L LEFT JOIN "
                           "PRODUCT P ON P.ID = L.PRODUCTID WHERE L.SLIPID = ? ORDER BY L.LINENO"),
            {id}, [](SqlCursor& rows) {
                QList<std::pair<Line, bool>> read;
                // Quantity and amount change sign while the unit price does not: 3 at 1,200 making
                // 3,600 becomes -3 at 1,200 making -3,600. The product's deleted mark travels with
                // the line, to be judged only after the slip's state.
                while (rows.next())
                    read.append(
                        {Line{qint32(rows.int64(0)), -qint32(rows.int64(1)), rows.int64(2),
                              qint32(rows.int64(3)), -rows.int64(4), rows.value(5).toString()},
                         rows.int64(6) != 0});
                return read;
            });
        const Later<qint32> rule = roundingLater();
        // The lock comes after the queued reads and brings them in. Its tests still run first,
        // since the reads are not looked at before them.
        const SlipState state = lockSlip(id, version);
        if (state.state == SlipRecord::Entered || state.deleted)
            throw ComponentError(QStringLiteral("赤伝は出荷済みか請求済みの伝票にだけ作れます"));
        if (!known(counters).first.isNull())
            throw ComponentError(QStringLiteral("赤伝を取り消す赤伝は作れません"));
        // Allows one counter-slip per slip. Deleted slips are not filtered out of that read and
        // need not be: a counter-slip starts as shipped, and DeleteSlip takes only entered ones.
        if (const QVariant by = known(counters).second; !by.isNull())
            throw ComponentError(
                QStringLiteral("伝票番号 %1 は既に赤伝（伝票番号 %2）で取り消されて"
                               "います")
                    .arg(id)
                    .arg(by.toInt()));
        requireLive(state.customerId, known(customer));
        Checked counter;
        counter.customerId = state.customerId;
        // A blank date means today, at midnight like dates read by readDay.
        counter.slipDate = date.trimmed().isEmpty() ? conv::makeDateTime(currentDateTime().date())
                                                    : readDay(date, QStringLiteral("赤伝の日付"));
        counter.deliveryDate = counter.slipDate;
        counter.memo = QStringLiteral("伝票番号 %1 の赤伝").arg(id);
        for (const auto& [line, deleted] : known(lines)) {
            if (deleted)
                throw ComponentError(QStringLiteral("製品番号 %1 の製品は削除されているため赤伝を"
                                                    "作れません")
                                         .arg(line.productId));
            counter.lines << line;
        }
        // Computed anew from the negated lines with the rounding rule now in force, not copied
        // from the first slip with a minus sign.
        counter.totals = totalsOf(counter.lines, roundingOf(known(rule)));
        const qint32 counterId = insertSlip(counter, id);
        // insertSlip stores STATE 0, so the move to shipped is queued behind the lines.
        setSlip(counterId, QStringLiteral("STATE = 1"));
        return counterId;
    });
}

// Builds a record from one row read with kSlipColumns. The numbers are positions in that list, so
// a column added or moved there must be matched here. Access goes through a function because
// readSlip has a Query and GetBill a cursor, and both use this one mapping.
SlipRecord SqlSales::slipFrom(const std::function<QVariant(int)>& value) const
{
    Database& db = *m_database;
    SlipRecord r;
    r.id = value(0).toInt();
    r.customerId = value(1).toInt();
    r.customerName = value(2).toString();
    r.slipDate = db.fromDatabase(value(3)).toDateTime();
    r.deliveryDate = db.fromDatabase(value(4)).toDateTime();
    r.memo = value(5).toString();
    r.state = value(6).toInt();
    // Converted by sqlvalue::int32 and not by toInt(), as is BILLID below: these two columns may
    // be NULL, and a plain toInt() would turn that into 0.
    r.counterSlipId = sqlvalue::int32(value(7));
    r.billId = sqlvalue::int32(value(8));
    r.sales10 = value(9).toLongLong();
    r.tax10 = value(10).toLongLong();
    r.sales8 = value(11).toLongLong();
    r.tax8 = value(12).toLongLong();
    r.total = value(13).toLongLong();
    r.madeUser = value(14).toString();
    r.madeDate = db.fromDatabase(value(15)).toDateTime();
    r.lastUser = value(16).toString();
    r.lastDate = db.fromDatabase(value(17)).toDateTime();
    r.deleted = value(18).toInt() != 0;
    r.version = value(19).toInt();
    return r;
}

// Must run inside the caller's transaction, as it opens none and asks for no rights. A missing
// slip throws before the queued lines are looked at.
SlipRecord SqlSales::readSlip(qint32 id, bool withLines)
{
    Database& db = *m_database;
    // The lines are asked for first, so that on a server they come in the
    // slip's round trip.
    Later<QList<SlipLineRecord>> lines;
    if (withLines)
        lines = db.readLater<QList<SlipLineRecord>>(
            QStringLiteral("SELECT L.LINENO, L.PRODUCTID, P.PRODUCTNAME, L.QUANTITY, L.UNITPRICE, "
                           "L.TAXRATE, L.AMOUNT, L.MEMO FROM SLIPLINE L LEFT JOIN PRODUCT P ON "
                           "P.ID = L.PRODUCTID WHERE L.SLIPID = ? ORDER BY L.LINENO"),
            {id}, [](SqlCursor& rows) {
                QList<SlipLineRecord> read;
                while (rows.next())
                    read << SlipLineRecord{
                        qint32(rows.int64(0)), qint32(rows.int64(1)),   rows.value(2).toString(),
                        qint32(rows.int64(3)), rows.int64(4),           qint32(rows.int64(5)),
                        rows.int64(6),         rows.value(7).toString()};
                return read;
            });
    Query query =
        db.run(QStringLiteral("SELECT ") + kSlipColumns +
                   QStringLiteral(" FROM SLIP S LEFT JOIN CUSTOMER C ON C.ID = S.CUSTOMERID "
                                  "WHERE S.ID = ?"),
               {id});
    if (!query.next())
        slipNotFound(id);
    SlipRecord r = slipFrom([&](int i) { return query.value(i); });
    // Guarded by the same flag as the request above: without it `lines` was never asked for and
    // has no value to wait for.
    if (withLines)
        r.lines = known(lines);
    return r;
}

SlipRecord SqlSales::GetSlip(qint32 id)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireRights(~0);
        return readSlip(id, true);
    });
}

std::unique_ptr<RowSet> SqlSales::GetSlipList()
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] { return slipRows(nullptr); });
}

// Serves both the full list (null `only`) and the changes, so the two cannot differ in columns or
// in who sees deleted slips. It expects the caller to have opened the read.
std::unique_ptr<RowSet> SqlSales::slipRows(const versions::ChangedQuery* only)
{
    Database& db = *m_database;
    db.requireReading();
    using namespace FieldType;
    // These 18 columns match the SELECT below by position, so the two must be changed together.
    // TAX is no stored column: it is TAX10 + TAX8, so 120 and 40 show as 160.
    auto rows = std::make_unique<RowSet>(QList<ColumnInfo>{
        {QStringLiteral("ID"), Integer},
        {QStringLiteral("SLIPDATE"), DateTime},
        {QStringLiteral("DELIVERYDATE"), DateTime},
        {QStringLiteral("CUSTOMERID"), Integer},
        {QStringLiteral("NAME"), VarWChar},
        {QStringLiteral("YOMIGANA"), VarWChar},
        {QStringLiteral("TOTAL"), Currency},
        {QStringLiteral("TAX"), Currency},
        {QStringLiteral("STATE"), Integer},
        {QStringLiteral("COUNTERSLIPID"), Integer},
        {QStringLiteral("BILLID"), Integer},
        {QStringLiteral("MEMO"), VarWChar},
        {QStringLiteral("MADEUSER"), VarWChar},
        {QStringLiteral("MADEDATE"), DateTime},
        {QStringLiteral("LASTUSER"), VarWChar},
        {QStringLiteral("LASTDATE"), DateTime},
        {QStringLiteral("DELETEDFLAG"), Boolean},
        {QStringLiteral("VERSION"), Integer},
    });
    QVariantList values;
    // Decided in the statement itself: no question of its own first.
    QString where =
        db.unlessRights(Rights::ChangeSlip, QStringLiteral("S.DELETEDFLAG = 0"), values);
    if (only)
        where += versions::onlyChanged(QStringLiteral("S.ID"), *only, values);
    Query query = db.stream(
        QStringLiteral("SELECT S.ID, S.SLIPDATE, S.DELIVERYDATE, S.CUSTOMERID, C.NAME, "
                       "C.YOMIGANA, S.TOTAL, S.TAX10 + S.TAX8, S.STATE, S.COUNTERSLIPID, "
                       "S.BILLID, S.MEMO, S.MADEUSER, S.MADEDATE, S.LASTUSER, S.LASTDATE, "
                       "S.DELETEDFLAG, S.VERSION FROM SLIP S LEFT JOIN CUSTOMER C ON "
                       "C.ID = S.CUSTOMERID ") +
            QStringLiteral("WHERE ") + where + QStringLiteral(" ORDER BY S.ID"),
        values);
    db.readRows(query, *rows);
    return rows;
}

// Leaves deleted products out for everyone, whatever their rights, because check() would refuse
// them on a slip anyway.
std::unique_ptr<RowSet> SqlSales::GetSlipProducts()
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireRights(~0);
        using namespace FieldType;
        auto rows = std::make_unique<RowSet>(QList<ColumnInfo>{
            {QStringLiteral("ID"), Integer},
            {QStringLiteral("PRODUCTNAME"), VarWChar},
            {QStringLiteral("PRICE"), Currency},
            {QStringLiteral("TAXRATE"), Integer},
        });
        Query query =
            db.stream(QStringLiteral("SELECT ID, PRODUCTNAME, PRICE, TAXRATE FROM PRODUCT "
                                     "WHERE DELETEDFLAG = 0 ORDER BY ID"));
        db.readRows(query, *rows);
        return rows;
    });
}

// Collects what a slip's editing form needs in one read, so the slip and the choices offered
// belong together. Without an ID the slip part stays at its defaults and only the choices are
// filled.
SlipEditing SqlSales::GetSlipEditing(std::optional<qint32> slipId)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireRights(~0);
        // Everything is asked for before the slip (or the rounding) is
        // waited for, so that on a server it all comes in one round trip.
        const Later<qint32> rule = roundingLater();
        const auto products = db.readLater<QList<SlipProduct>>(
            QStringLiteral("SELECT ID, PRODUCTNAME, PRICE, TAXRATE FROM PRODUCT WHERE "
                           "DELETEDFLAG = 0 ORDER BY ID"),
            {}, [](SqlCursor& rows) {
                QList<SlipProduct> read;
                while (rows.next())
                    read << SlipProduct{qint32(rows.int64(0)), rows.value(1).toString(),
                                        rows.int64(2), qint32(rows.int64(3))};
                return read;
            });
        QVariantList values;
        const QString mayShow =
            db.unlessRights(Rights::SeeDeletedCustomers, QStringLiteral("DELETEDFLAG = 0"), values);
        // Bound after the values that unlessRights added, since its placeholder stands later in
        // the text. With no slip it is NULL, the comparison matches nothing, and only live
        // customers are offered. With a slip, its customer is offered even when deleted, provided
        // the login may see such customers.
        values << (slipId ? QVariant(*slipId) : QVariant());
        const auto customers = db.readLater<QList<std::pair<qint32, QString>>>(
            QStringLiteral("SELECT ID, NAME FROM CUSTOMER WHERE ") + mayShow +
                QStringLiteral(" AND (DELETEDFLAG = 0 OR ID = (SELECT CUSTOMERID FROM SLIP WHERE "
                               "ID = ?)) ORDER BY ID"),
            values, [](SqlCursor& rows) {
                QList<std::pair<qint32, QString>> read;
                while (rows.next())
                    read.append({qint32(rows.int64(0)), rows.value(1).toString()});
                return read;
            });
        SlipEditing editing;
        if (slipId)
            editing.slip = readSlip(*slipId, true);
        editing.rounding = known(rule);
        editing.products = known(products);
        editing.customers = known(customers);
        return editing;
    });
}

// Has three outcomes. Nothing filled in tells the caller to read the whole list; IDs with rows
// give just the changed slips; IDs without rows mean too many changed to be sent one by one. When
// nothing changed, the IDs are empty but the row set is present, which is how it differs from the
// first case.
ListChanges SqlSales::GetSlipListChanges(const ChangeMark& since)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        ListChanges changes;
        // An engine that keeps no slip mark: read whole.
        if (since.slip < 0 || since.customer < 0) {
            // slipRows is not reached on this path, so the right to read has to be asked for here.
            db.requireReader();
            return changes;
        }
        // The customers, the slips and their rows in one round trip.
        const versions::ChangedQuery customers =
            versions::changedQuery(db, QStringLiteral("CUSTOMER"), since.customer);
        // Only whether any customer moved matters, hence LIMIT 1 and a plain bool.
        const Later<bool> renamed =
            db.readLater<bool>(customers.sql + QStringLiteral(" LIMIT 1"), customers.values,
                               [](SqlCursor& rows) { return rows.next(); });
        const versions::ChangedQuery changed =
            versions::changedQuery(db, QStringLiteral("SLIP"), since.slip);
        const Later<QList<qint32>> ids = versions::readChanged(db, changed);
        // Beyond kMostIdsNamed changed slips the whole list is the cheaper
        // read: no rows then.
        std::unique_ptr<RowSet> rows = slipRows(&changed);
        // A customer renamed (every slip shows its customer's name): read
        // whole.
        if (renamed.value())
            return changes;
        changes.changed = ids.value();
        // The number can be tested only now, after the rows were read; beyond the limit they are
        // dropped and the IDs go out alone.
        if (changes.changed.size() <= versions::kMostIdsNamed)
            changes.rows = std::move(rows);
        return changes;
    });
}

// Payments

void SqlSales::requireOpenPeriod(qint32 customerId, const QDateTime& date)
{
    // Refused, when it is, from the next statement's round trip, before
    // that statement's own outcome.
    Database* db = m_database.get();
    // The callback throws from within a later statement's round trip, so something must follow
    // that sends the queue: the INSERT in AddPayment, the UPDATE in DeletePayment. It may run
    // after this method has returned, which is why it holds copies of the pointer and the date.
    db->connection().defer(
        QStringLiteral("SELECT MAX(CLOSINGDATE) FROM BILL WHERE "
                       "CUSTOMERID = ? AND DELETEDFLAG = 0"),
        {customerId}, [db, date](SqlCursor& closed) {
            // MAX over no rows still gives one row, holding NULL: a customer without a live
            // invoice has no closed period. Cancelling the last invoice opens its days again.
            if (!closed.next() || closed.isNull(0))
                return;
            const QDateTime last = db->fromDatabase(closed.value(0)).toDateTime();
            // The closing day itself is closed. With the last invoice at 31 March, a payment of 31
            // March is refused and one of 1 April accepted. RunClosing counts payments by date
            // alone, so one slipped in before a closing would never be counted.
            if (date <= last)
                throw ComponentError(QStringLiteral("入金日: %1 までは締め処理済みのため、その"
                                                    "日付の入金は登録も削除もできません")
                                         .arg(dayText(last)));
        });
}

// Input is checked first and the database asked afterwards, the reverse of what the slips do with
// their rights-then-lock order. Returns the ID of the new payment.
qint32 SqlSales::AddPayment(qint32 customerId, const QString& date, const QString& amount,
                            qint32 kind, const QString& memo)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangePayment);
        const QDateTime day = readDay(date, QStringLiteral("入金日"));
        const auto value = validation::readWholeInt64(amount);
        if (!value || *value <= 0 || *value > tax::kAmountMax)
            throw ComponentError(QStringLiteral("入金額は 1 から %1 までの整数（円）で入力して"
                                                "ください")
                                     .arg(tax::kAmountMax));
        // `kind` is an index into paymentKinds(), so a new kind must be added at its end to keep
        // the stored numbers meaningful.
        if (kind < 0 || kind >= paymentKinds().size())
            throw ComponentError(QStringLiteral("入金の種類は %1 のどれかを指定してください")
                                     .arg(paymentKinds().join(u'、')));
        const QString stored = validation::storedMemo(memo, QStringLiteral("メモ"));
        if (customerId <= 0)
            throw ComponentError(QStringLiteral("顧客を指定してください"));
        // Both go with the insert, and refuse before it.
        db.connection().defer(QStringLiteral("SELECT DELETEDFLAG FROM CUSTOMER WHERE ID = ?"),
                              {customerId}, [customerId](SqlCursor& rows) {
                                  requireLive(customerId, rows.next() ? qint32(rows.int64(0)) : -1);
                              });
        // Queued after the customer's check, so an unknown or deleted customer is reported ahead
        // of a closed period.
        requireOpenPeriod(customerId, day);
        const QVariant now = db.now();
        return db.insert(QStringLiteral("INSERT INTO PAYMENT (CUSTOMERID, PAYDATE, AMOUNT, KIND, "
                                        "MEMO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                                        "DELETEDFLAG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                         {customerId, db.toDatabase(day), *value, kind, stored, db.login(), now,
                          db.login(), now});
    });
}

// Marks the payment deleted; doing it twice is harmless and leaves the first deletion's user and
// date. A payment that an invoice has already counted cannot go, because the PAID and DUE stored
// there would no longer add up.
void SqlSales::DeletePayment(qint32 id, std::optional<qint32> version)
{
    Database& db = *m_database;
    db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::ChangePayment);
        requireSeen(QStringLiteral("PAYMENT"), id, version);
        // The lock is taken here even when a version was given, as the customer, the date and the
        // mark are all needed and requireSeen returns nothing.
        Query query = db.run(QStringLiteral("SELECT CUSTOMERID, PAYDATE, DELETEDFLAG FROM PAYMENT "
                                            "WHERE ID = ?") +
                                 db.engine().lockRows(),
                             {id});
        if (!query.next())
            throw ComponentError(QStringLiteral("入金番号 %1 のデータが見つかりません").arg(id));
        if (query.value(2).toInt() != 0)
            return;
        // Only queues the question; the UPDATE right below is what carries it, and a refusal comes
        // before that update's own result.
        requireOpenPeriod(query.value(0).toInt(), db.fromDatabase(query.value(1)).toDateTime());
        db.run(QStringLiteral("UPDATE PAYMENT SET DELETEDFLAG = 1, LASTUSER = ?, LASTDATE = ? "
                              "WHERE ID = ?"),
               {db.login(), db.now(), id});
    });
}

std::unique_ptr<RowSet> SqlSales::GetPaymentList()
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        const qint32 rights = db.requireReader();
        using namespace FieldType;
        auto rows = std::make_unique<RowSet>(QList<ColumnInfo>{
            {QStringLiteral("ID"), Integer},
            {QStringLiteral("PAYDATE"), DateTime},
            {QStringLiteral("CUSTOMERID"), Integer},
            {QStringLiteral("NAME"), VarWChar},
            {QStringLiteral("AMOUNT"), Currency},
            {QStringLiteral("KIND"), Integer},
            {QStringLiteral("MEMO"), VarWChar},
            {QStringLiteral("MADEUSER"), VarWChar},
            {QStringLiteral("MADEDATE"), DateTime},
            {QStringLiteral("LASTUSER"), VarWChar},
            {QStringLiteral("LASTDATE"), DateTime},
            {QStringLiteral("DELETEDFLAG"), Boolean},
            {QStringLiteral("VERSION"), Integer},
        });
        // Those who may change payments see the deleted ones too, others only the live ones. The
        // rights are in hand from requireReader, so unlike the slip list the choice is made here
        // and not in the SQL.
        const bool withDeleted = (rights & Rights::ChangePayment) != 0;
        Query query = db.stream(
            QStringLiteral("SELECT P.ID, P.PAYDATE, P.CUSTOMERID, C.NAME, P.AMOUNT, P.KIND, "
                           "P.MEMO, P.MADEUSER, P.MADEDATE, P.LASTUSER, P.LASTDATE, "
                           "P.DELETEDFLAG, P.VERSION FROM PAYMENT P LEFT JOIN CUSTOMER C ON "
                           "C.ID = P.CUSTOMERID ") +
            (withDeleted ? QString() : QStringLiteral("WHERE P.DELETEDFLAG = 0 ")) +
            QStringLiteral("ORDER BY P.ID"));
        db.readRows(query, *rows);
        return rows;
    });
}

// The closing

ClosingResult SqlSales::RunClosing(const QString& date)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::RunClosing);
        const QDateTime day = readDay(date, QStringLiteral("締め日"));
        // Today is still allowed. Dates are compared without a time, so the hour of the run plays
        // no part.
        if (day.date() > currentDateTime().date())
            throw ComponentError(
                QStringLiteral("締め日に未来の日付（%1）は指定できません").arg(dayText(day)));
        const QVariant stored = db.toDatabase(day);
        // A few reads for every customer at once (on a server in one round
        // trip), then a few writes for all the invoices, sent with the
        // COMMIT: the run costs little beyond the sums themselves.
        const Later<qint32> rule = roundingLater();
        const auto due = db.readLater<QList<qint32>>(
            QStringLiteral("SELECT ID, BILLDAY FROM CUSTOMER WHERE DELETEDFLAG = 0 AND "
                           "BILLDAY IS NOT NULL ORDER BY ID"),
            {}, [day](SqlCursor& customers) {
                QList<qint32> read;
                // Filtered here and not in SQL because the day depends on the month's length: on
                // 28 February of a common year, BILLDAY 28, 29, 30 and 31 all match.
                while (customers.next())
                    if (closingDayIn(int(customers.int64(1)), day.date()) == day.date().day())
                        read << qint32(customers.int64(0));
                return read;
            });
        struct Last {
            qint32 id = 0;
            QDateTime closing;
            QVariant stored;
            qint64 due = 0;
        };
        // The latest live invoice of each customer, locked so that its DUE cannot change while it
        // is being carried over. Cancelled ones count neither as rows nor in the inner MAX.
        const auto latestBills = db.readLater<QHash<qint32, Last>>(
            QStringLiteral("SELECT B.CUSTOMERID, B.ID, B.CLOSINGDATE, B.DUE FROM BILL B "
                           "WHERE B.DELETEDFLAG = 0 AND B.CLOSINGDATE = (SELECT "
                           "MAX(X.CLOSINGDATE) FROM BILL X WHERE X.CUSTOMERID = B.CUSTOMERID "
                           "AND X.DELETEDFLAG = 0)") +
                db.engine().lockRows(),
            {}, [&db](SqlCursor& bills) {
                QHash<qint32, Last> read;
                while (bills.next())
                    read.insert(qint32(bills.int64(0)),
                                {qint32(bills.int64(1)),
                                 db.fromDatabase(bills.value(2)).toDateTime(), bills.value(2),
                                 bills.int64(3)});
                return read;
            });
        struct Taken {
            QList<qint32> slips;
            tax::Summer summer;
        };
        // Sums too large for an invoice are refused once all is read.
        struct TakenSlips {
            QHash<qint32, Taken> taken;
            std::optional<qint32> tooLarge;
        };
        const auto takenSlips = db.readLater<TakenSlips>(
            QStringLiteral("SELECT ID, CUSTOMERID, SALES10, SALES8 FROM SLIP WHERE STATE = 1 AND "
                           "DELETEDFLAG = 0 AND SLIPDATE <= ? ORDER BY ID") +
                db.engine().lockRows(),
            {stored}, [](SqlCursor& slipsDue) {
                TakenSlips read;
                while (slipsDue.next()) {
                    const qint32 customer = qint32(slipsDue.int64(1));
                    // operator[] creates the entry at a customer's first slip. Customers not
                    // closing today collect here too, but only those that get an invoice have
                    // their slips taken further down.
                    Taken& t = read.taken[customer];
                    t.slips << qint32(slipsDue.int64(0));
                    // The slips' sales are summed per rate and their stored tax is left aside; the
                    // invoice's tax is worked out on the sums. Under truncation two slips with
                    // 10.5 of tax carry 10 each, while the invoice carries 21. Only the first
                    // customer found too large is kept for the message.
                    if ((!t.summer.add(tax::kStandardRate, slipsDue.int64(2)) ||
                         !t.summer.add(tax::kReducedRate, slipsDue.int64(3))) &&
                        !read.tooLarge)
                        read.tooLarge = customer;
                }
                return read;
            });
        // Payments that no earlier closing counted.
        QHash<qint32, qint64> paid;
        {
            // A payment carries no invoice number; whether it was counted follows from dates
            // alone. With a closing at 31 March and this one at 30 April, a payment of 20 March is
            // left out, as the March invoice covers it, and one of 5 April is summed. Run
            // directly, this statement also brings in the reads queued above.
            Query payments = db.run(
                QStringLiteral("SELECT P.CUSTOMERID, SUM(P.AMOUNT) FROM PAYMENT P WHERE "
                               "P.DELETEDFLAG = 0 AND P.PAYDATE <= ? AND NOT EXISTS (SELECT 1 "
                               "FROM BILL B WHERE B.CUSTOMERID = P.CUSTOMERID AND "
                               "B.DELETEDFLAG = 0 AND B.CLOSINGDATE >= P.PAYDATE AND "
                               "B.CLOSINGDATE < ?) GROUP BY P.CUSTOMERID"),
                {stored, stored});
            while (payments.next())
                paid.insert(payments.value(0).toInt(), payments.value(1).toLongLong());
        }
        const QHash<qint32, Last>& latest = known(latestBills);
        const QHash<qint32, Taken>& taken = known(takenSlips).taken;
        if (const auto customer = known(takenSlips).tooLarge)
            throw ComponentError(
                tax::amountTooLarge(QStringLiteral("顧客番号 %1 の今回御買上額").arg(*customer)));
        const tax::Rounding rounding = roundingOf(known(rule));

        ClosingResult result;
        struct Made {
            qint32 customer = 0;
            QVariant previousDate;
            qint64 previous = 0, payments = 0, carried = 0, due = 0;
            tax::Totals totals;
        };
        QList<Made> made;
        for (qint32 customer : known(due)) {
            Made m;
            m.customer = customer;
            // Three cases by the date of the last invoice: the same day is reported as existing, a
            // later one skips the customer, and an earlier one supplies the amount and date to
            // carry over. `stored` keeps the date in the database's own form, ready to be written
            // back as PREVIOUSDATE.
            if (const auto it = latest.constFind(customer); it != latest.constEnd()) {
                if (it->closing == day) {
                    result.existing << it->id;
                    continue;
                }
                if (it->closing > day)
                    continue; // closed later already
                m.previousDate = it->stored;
                m.previous = it->due;
            }
            const auto t = taken.constFind(customer);
            m.payments = paid.value(customer, 0);
            // Nothing to bill: no slips, nothing owed before and nothing paid. Slips that cancel
            // out to 0 still make an invoice, since they have to be moved to STATE 2, and so does
            // an old balance without new slips.
            if (t == taken.constEnd() && m.previous == 0 && m.payments == 0)
                continue;
            const auto totals =
                t == taken.constEnd() ? tax::Summer().totals(rounding) : t->summer.totals(rounding);
            // For example, 50,000 due before and 30,000 paid carry 20,000 over; with 11,000 of new
            // sales and tax, DUE is 31,000. The next closing starts from that figure.
            m.carried = m.previous - m.payments;
            if (!totals || !tax::fits(m.carried) ||
                __builtin_add_overflow(m.carried, totals->total(), &m.due) || !tax::fits(m.due))
                throw ComponentError(tax::amountTooLarge(
                    QStringLiteral("顧客番号 %1 の今回御請求額").arg(customer)));
            m.totals = *totals;
            made << m;
        }
        // A repeated run that finds only existing invoices is no error: it writes nothing and
        // returns their numbers.
        if (made.isEmpty() && result.existing.isEmpty())
            throw ComponentError(
                QStringLiteral("締め日 %1 に締める請求はありません").arg(dayText(day)));
        // The invoices a hundred a statement; then every slip they take in a
        // few statements, each row written once; their numbers read back
        // with the COMMIT.
        const QVariant now = db.now();
        constexpr int kBillsPerInsert = 100;
        for (qsizetype from = 0; from < made.size(); from += kBillsPerInsert) {
            QStringList rows;
            QVariantList values;
            for (qsizetype i = from; i < std::min(made.size(), from + kBillsPerInsert); ++i) {
                const Made& m = made.at(i);
                rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
                // Fifteen values for the fifteen marks, in the column order of the INSERT below;
                // the deleted mark is the literal 0.
                values << m.customer << stored << m.previousDate << m.previous << m.payments
                       << m.carried << m.totals.sales10 << m.totals.tax10 << m.totals.sales8
                       << m.totals.tax8 << m.due << db.login() << now << db.login() << now;
            }
            db.runLater(QStringLiteral("INSERT INTO BILL (CUSTOMERID, CLOSINGDATE, PREVIOUSDATE, "
                                       "PREVIOUS, PAID, CARRIED, SALES10, TAX10, SALES8, TAX8, "
                                       "DUE, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                                       "DELETEDFLAG) VALUES ") +
                            rows.join(u','),
                        values);
        }
        QList<qint32> held;
        QList<qint32> customers;
        // Takes slips only from customers that get an invoice now. The others' slips stay at STATE
        // 1 and wait for their own closing.
        for (const Made& m : made) {
            customers << m.customer;
            if (const auto t = taken.constFind(m.customer); t != taken.constEnd())
                held << t->slips;
        }
        if (!held.isEmpty()) {
            const SqlEngine& engine = db.engine();
            // The engine's preparation for a bulk change of SLIP; it must be queued ahead of the
            // updates whose assignments go with it.
            for (const QString& step : engine.bulkVersionSteps(QStringLiteral("SLIP")))
                db.runLater(step);
            const QString assignments = engine.bulkVersionAssignments(QStringLiteral("SLIP"));
            inChunks(held, [&](const QString& in, QVariantList values) {
                // Each prepend goes to the front, so the order here is the reverse of the text:
                // the list ends up as closing date, login, time, then the IDs. `assignments`
                // stands between them and the IDs and can hold no placeholder of its own.
                values.prepend(now);
                values.prepend(db.login());
                values.prepend(stored);
                // The new invoice numbers are not known here, so each slip finds its invoice by
                // customer and closing date. That needs the inserts queued first, and a single
                // live invoice per customer and day, which the `existing` case above keeps.
                db.runLater(QStringLiteral("UPDATE SLIP SET STATE = 2, BILLID = (SELECT B.ID FROM "
                                           "BILL B WHERE B.CUSTOMERID = SLIP.CUSTOMERID AND "
                                           "B.CLOSINGDATE = ? AND B.DELETEDFLAG = 0), "
                                           "LASTUSER = ?, LASTDATE = ?") +
                                assignments + QStringLiteral(" WHERE ID") + in,
                            values);
            });
        }
        // The callback runs only when the transaction ends, after this scope is gone, so `result`
        // and `customers` are captured as copies. The read also returns the day's existing
        // invoices; picking by `customers` leaves them out of `made` and keeps the order by
        // customer number.
        return db.readLater<ClosingResult>(
            QStringLiteral("SELECT CUSTOMERID, ID FROM BILL WHERE CLOSINGDATE = ? AND "
                           "DELETEDFLAG = 0"),
            {stored}, [result, customers](SqlCursor& bills) {
                QHash<qint32, qint32> billOf;
                while (bills.next())
                    billOf.insert(qint32(bills.int64(0)), qint32(bills.int64(1)));
                ClosingResult out = result;
                for (qint32 customer : customers)
                    out.made << billOf.value(customer);
                return out;
            });
    });
}

// Queued so that CancelClosing can ask about many invoices at once. The list is empty when there
// is no such invoice, otherwise it holds three numbers: cancelled, a later live invoice, a later
// live payment.
Later<QList<qint32>> SqlSales::billStateLater(qint32 billId)
{
    // Its deleted mark; whether a later invoice, or a payment after it, is there.
    Database& db = *m_database;
    return db.readLater<QList<qint32>>(
        QStringLiteral("SELECT B.DELETEDFLAG, CASE WHEN EXISTS (SELECT 1 FROM BILL X WHERE "
                       "X.CUSTOMERID = B.CUSTOMERID AND X.DELETEDFLAG = 0 AND "
                       "X.CLOSINGDATE > B.CLOSINGDATE) THEN 1 ELSE 0 END, CASE WHEN EXISTS "
                       "(SELECT 1 FROM PAYMENT P WHERE P.CUSTOMERID = B.CUSTOMERID AND "
                       "P.DELETEDFLAG = 0 AND P.PAYDATE > B.CLOSINGDATE) THEN 1 ELSE 0 END "
                       "FROM BILL B WHERE B.ID = ?") +
            db.engine().lockRows(),
        {billId}, [](SqlCursor& rows) {
            QList<qint32> read;
            if (rows.next())
                read << qint32(rows.int64(0)) << qint32(rows.int64(1)) << qint32(rows.int64(2));
            return read;
        });
}

// Works on a state asked for beforehand, so the caller decides how many questions share a round
// trip. Returns 1 so that callers can add up the invoices cancelled.
qint32 SqlSales::cancelBill(qint32 billId, const Later<QList<qint32>>& billState)
{
    Database& db = *m_database;
    const QList<qint32>& state = known(billState);
    if (state.isEmpty())
        throw ComponentError(QStringLiteral("請求書番号 %1 のデータが見つかりません").arg(billId));
    if (state.at(0) != 0)
        throw ComponentError(QStringLiteral("請求書番号 %1 は既に取り消されています").arg(billId));
    // Only a customer's newest invoice can go: a later one has carried this DUE over as its
    // PREVIOUS. Several closings are therefore undone from the latest back.
    if (state.at(1) != 0)
        throw ComponentError(QStringLiteral("請求書番号 %1 より後の請求書があるため取り消せません。"
                                            "後の締め処理から取り消してください")
                                 .arg(billId));
    if (state.at(2) != 0)
        throw ComponentError(QStringLiteral("請求書番号 %1 の締め日より後の入金があるため"
                                            "取り消せません")
                                 .arg(billId));
    const QVariant now = db.now();
    // The slips return to shipped and lose their invoice number, so the next closing can take them
    // again. The invoice's row stays, marked deleted and with its amounts.
    db.runLater(QStringLiteral("UPDATE SLIP SET STATE = 1, BILLID = NULL, LASTUSER = ?, "
                               "LASTDATE = ? WHERE BILLID = ?"),
                {db.login(), now, billId});
    db.runLater(QStringLiteral("UPDATE BILL SET DELETEDFLAG = 1, LASTUSER = ?, LASTDATE = ? "
                               "WHERE ID = ?"),
                {db.login(), now, billId});
    return 1;
}

qint32 SqlSales::CancelBill(qint32 billId, std::optional<qint32> version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::RunClosing);
        // Queued before the version check, so with a version given it comes along with that
        // check's own read.
        const auto state = billStateLater(billId);
        requireSeen(QStringLiteral("BILL"), billId, version);
        return cancelBill(billId, state);
    });
}

// Undoes a day's closing as a whole: if one invoice cannot be cancelled, the throw abandons the
// transaction and the others stay too.
qint32 SqlSales::CancelClosing(const QString& date)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::RunClosing);
        const QDateTime day = readDay(date, QStringLiteral("締め日"));
        QList<qint32> ids;
        Query query = db.run(QStringLiteral("SELECT ID FROM BILL WHERE CLOSINGDATE = ? AND "
                                            "DELETEDFLAG = 0 ORDER BY ID"),
                             {db.toDatabase(day)});
        while (query.next())
            ids << query.value(0).toInt();
        // Lets go of the finished query before further statements are sent on the connection.
        query = Query();
        if (ids.isEmpty())
            throw ComponentError(
                QStringLiteral("締め日 %1 の締め処理はありません").arg(dayText(day)));
        // Every invoice's state asked for at once.
        QList<Later<QList<qint32>>> states;
        // Asking for the states before any is cancelled gives the right answers because the day's
        // invoices belong to different customers, and each state looks only at its own customer's
        // rows.
        for (qint32 id : ids)
            states << billStateLater(id);
        qint32 count = 0;
        for (qsizetype i = 0; i < ids.size(); ++i)
            count += cancelBill(ids.at(i), states.at(i));
        return count;
    });
}

namespace {
// Shared by the list and GetBill, which both read by position. PREVIOUSDATE stands last, past the
// 17 columns of the list, and is read by GetBill alone; a new list column has to go in before it
// and shifts GetBill's numbers. The subquery sums live payments made after the closing day, 0 when
// there are none.
const QString kBillSelect = QStringLiteral(
    "SELECT B.ID, B.CLOSINGDATE, B.CUSTOMERID, C.NAME, B.PREVIOUS, B.PAID, B.CARRIED, B.SALES10, "
    "B.TAX10, B.SALES8, B.TAX8, B.DUE, (SELECT COALESCE(SUM(P.AMOUNT), 0) FROM PAYMENT P WHERE "
    "P.CUSTOMERID = B.CUSTOMERID AND P.DELETEDFLAG = 0 AND P.PAYDATE > B.CLOSINGDATE), "
    "B.MADEUSER, B.MADEDATE, B.DELETEDFLAG, B.VERSION, B.PREVIOUSDATE "
    "FROM BILL B LEFT JOIN CUSTOMER C ON C.ID = B.CUSTOMERID ");
}

// Cancelled invoices are listed too, with DELETEDFLAG set, whatever the reader's rights.
std::unique_ptr<RowSet> SqlSales::GetBillList()
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireReader();
        using namespace FieldType;
        auto rows = std::make_unique<RowSet>(QList<ColumnInfo>{
            {QStringLiteral("ID"), Integer},
            {QStringLiteral("CLOSINGDATE"), DateTime},
            {QStringLiteral("CUSTOMERID"), Integer},
            {QStringLiteral("NAME"), VarWChar},
            {QStringLiteral("PREVIOUS"), Currency},
            {QStringLiteral("PAID"), Currency},
            {QStringLiteral("CARRIED"), Currency},
            {QStringLiteral("SALES10"), Currency},
            {QStringLiteral("TAX10"), Currency},
            {QStringLiteral("SALES8"), Currency},
            {QStringLiteral("TAX8"), Currency},
            {QStringLiteral("DUE"), Currency},
            {QStringLiteral("PAIDSINCE"), Currency},
            {QStringLiteral("MADEUSER"), VarWChar},
            {QStringLiteral("MADEDATE"), DateTime},
            {QStringLiteral("DELETEDFLAG"), Boolean},
            {QStringLiteral("VERSION"), Integer},
        });
        Query query = db.stream(kBillSelect + QStringLiteral("ORDER BY B.ID"));
        db.readRows(query, *rows);
        return rows;
    });
}

// Answers only "read again" or "nothing new" and never names single invoices. No row set means
// read again, which is also the answer when one of the three marks is negative.
ListChanges SqlSales::GetBillListChanges(const ChangeMark& since)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        ListChanges changes;
        if (since.bill < 0 || since.payment < 0 || since.customer < 0) {
            db.requireReader();
            return changes;
        }
        db.requireReading();
        // An invoice's row shows its customer's name and the payments since:
        // any of the three moving reads the (short) list again. One
        // question for all three.
        const versions::ChangedQuery moved = versions::anyOf({
            versions::changedQuery(db, QStringLiteral("BILL"), since.bill),
            versions::changedQuery(db, QStringLiteral("PAYMENT"), since.payment),
            versions::changedQuery(db, QStringLiteral("CUSTOMER"), since.customer),
        });
        Query query = db.run(moved.sql + QStringLiteral(" LIMIT 1"), moved.values);
        if (query.next())
            return changes;
        // An empty row set, as opposed to none, tells the caller that its list still stands. One
        // column is enough, as it will hold no rows.
        changes.rows = std::make_unique<RowSet>(QList<ColumnInfo>{{QStringLiteral("ID")}});
        return changes;
    });
}

BillRecord SqlSales::GetBill(qint32 id)
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireRights(~0);
        // Its slips are asked for first: on a server they come in the
        // invoice's round trip.
        const auto held = db.readLater<QList<SlipRecord>>(
            QStringLiteral("SELECT ") + kSlipColumns +
                QStringLiteral(" FROM SLIP S LEFT JOIN CUSTOMER C ON C.ID = S.CUSTOMERID "
                               "WHERE S.BILLID = ? ORDER BY S.SLIPDATE, S.ID"),
            {id}, [this](SqlCursor& rows) {
                // Uses the same mapping as a single slip, but the lines are not read, so the
                // records' `lines` stay empty. For a cancelled invoice the list is empty, since
                // cancelBill takes its number off the slips.
                QList<SlipRecord> read;
                while (rows.next())
                    read << slipFrom([&](int i) { return rows.value(i); });
                return read;
            });
        Query query = db.run(kBillSelect + QStringLiteral("WHERE B.ID = ?"), {id});
        if (!query.next())
            throw ComponentError(QStringLiteral("請求書番号 %1 のデータが見つかりません").arg(id));
        BillRecord b;
        b.id = query.value(0).toInt();
        b.closingDate = db.fromDatabase(query.value(1)).toDateTime();
        b.customerId = query.value(2).toInt();
        b.customerName = query.value(3).toString();
        b.previous = query.value(4).toLongLong();
        b.paid = query.value(5).toLongLong();
        b.carried = query.value(6).toLongLong();
        b.sales10 = query.value(7).toLongLong();
        b.tax10 = query.value(8).toLongLong();
        b.sales8 = query.value(9).toLongLong();
        b.tax8 = query.value(10).toLongLong();
        b.due = query.value(11).toLongLong();
        b.paidSince = query.value(12).toLongLong();
        // Positions 13 and 14, who made the invoice and when, are skipped: the list shows them,
        // this record does not take them.
        b.cancelled = query.value(15).toInt() != 0;
        b.version = query.value(16).toInt();
        // Kept as a variant, unlike closingDate, because a customer's first invoice has no
        // previous date.
        b.previousDate = db.fromDatabase(query.value(17));
        // The query is let go before the slips are collected, as known() may have to use the
        // connection.
        query = Query();
        b.slips = known(held);
        return b;
    });
}

// The office

OfficeRecord SqlSales::GetOffice()
{
    Database& db = *m_database;
    return db.transact(Transaction::Read, [&] {
        db.requireRights(~0);
        Query query = db.run(QStringLiteral("SELECT NAME, ADDRESS, TELEPHONE, REGISTRATION, BANK, "
                                            "ROUNDING, VERSION FROM OFFICE WHERE ID = 1"));
        // Without an office row the caller gets a record of defaults and no error. The values
        // below are assigned by position, so their order must follow both the SELECT and the
        // fields of OfficeRecord.
        OfficeRecord o;
        if (query.next())
            o = {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                 query.value(3).toString(), query.value(4).toString(), query.value(5).toInt(),
                 query.value(6).toInt()};
        return o;
    });
}

qint32 SqlSales::SetOffice(const OfficeRecord& o, std::optional<qint32> version)
{
    Database& db = *m_database;
    return db.transact(Transaction::Write, [&] {
        db.requireRights(Rights::SetOffice);
        static const QRegularExpression registration(QStringLiteral("^T[0-9]{13}$"));
        // Trimmed before the test, and the trimmed text is what gets stored. Blank is allowed, for
        // an office without a number; otherwise it must be a capital T and exactly 13 digits.
        const QString number = o.registration.trimmed();
        if (!number.isEmpty() && !registration.match(number).hasMatch())
            throw ComponentError(
                QStringLiteral("登録番号は T に続けて 13 桁の数字で入力してください"
                               "（例: T1234567890123）"));
        // The three numbers are those roundingOf understands: 0 truncates, 1 rounds half up, 2
        // rounds up. A change affects totals computed from now on; slips and invoices already
        // stored keep theirs.
        if (o.rounding < 0 || o.rounding > 2)
            throw ComponentError(
                QStringLiteral("端数処理は切り捨て・四捨五入・切り上げのどれかを指定してください"));
        // The row with ID 1 is checked against the version, and held, before it is overwritten.
        requireSeen(QStringLiteral("OFFICE"), 1, version);
        // Run at once and not queued, so that the version read on the next line is the one after
        // this change.
        db.run(QStringLiteral("UPDATE OFFICE SET NAME = ?, ADDRESS = ?, TELEPHONE = ?, "
                              "REGISTRATION = ?, BANK = ?, ROUNDING = ?, LASTUSER = ?, "
                              "LASTDATE = ? WHERE ID = 1"),
               {validation::storedText(o.name, QStringLiteral("事業者名")),
                validation::storedText(o.address, QStringLiteral("住所")),
                validation::storedText(o.telephone, QStringLiteral("電話番号")), number,
                validation::storedText(o.bank, QStringLiteral("振込先")), o.rounding, db.login(),
                db.now()});
        return versions::current(db, office(), 1);
    });
}

} // namespace velmora
