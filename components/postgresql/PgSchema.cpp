#include "PgSchema.h"

#include "FieldRules.h"
#include "History.h"
#include "PgConnection.h"
#include "PostgresEngine.h"
#include "Rights.h"
#include "StockSums.h"
#include "UserRights.h"

#include <QMap>

namespace velmora::pgschema {

namespace {

// What QString::trimmed() takes for blanks, so that a name of blanks only is
// refused by the server as it is by the components.
const QString kBlanks = QStringLiteral(
    " \t\n\v\f\r\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008"
    "\u2009\u200a\u2028\u2029\u202f\u205f\u3000");

QString literal(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

QString mask(qint32 value)
{
    return QString::number(value);
}

// {NAME} → its value, for every name in `values`.
QString fill(QString text, const QMap<QString, QString>& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    return text;
}

} // namespace

QString pinClockStatement()
{
    return QStringLiteral("UPDATE VELMORA_CLOCK SET FIXEDNOW = ?");
}

namespace {
QMap<QString, QString> names(const QString& schemaName)
{
    const QString s = PgConnection::quoteIdentifier(schemaName);
    const QString rights = QStringLiteral("(SELECT %1.velmora_rights())").arg(s);
    const QMap<QString, QString> v = {
        {QStringLiteral("S"), s},
        {QStringLiteral("ROLE"), PgConnection::quoteIdentifier(kApplicationRole)},
        {QStringLiteral("BLANKS"), literal(kBlanks)},
        {QStringLiteral("SCHEMA_TABLE"), literal(s + QStringLiteral(".velmora_schema"))},
        {QStringLiteral("R"), rights},
        {QStringLiteral("RULE"), literal(QString::fromLatin1(kRuleViolationState))},
        {QStringLiteral("Administrator"), mask(Rights::Administrator)},
        {QStringLiteral("AddCustomer"), mask(Rights::AddCustomer)},
        {QStringLiteral("ChangeCustomer"), mask(Rights::ChangeCustomer)},
        {QStringLiteral("SetBillDay"), mask(Rights::SetBillDay)},
        {QStringLiteral("UndeleteCustomer"), mask(Rights::UndeleteCustomer)},
        {QStringLiteral("SeeDeletedCustomers"), mask(Rights::SeeDeletedCustomers)},
        {QStringLiteral("AnyCustomerChange"),
         mask(Rights::ChangeCustomer | Rights::SetBillDay | Rights::UndeleteCustomer)},
        {QStringLiteral("ChangeStock"), mask(Rights::ChangeStock)},
        {QStringLiteral("ManageStock"), mask(Rights::ManageStock)},
        {QStringLiteral("SeeDeletedStock"), mask(Rights::SeeDeletedStock)},
        {QStringLiteral("AnyStockChange"), mask(Rights::ChangeStock | Rights::ManageStock)},
    };
    return v;
}
} // namespace

namespace {

// A regular-expression class of the characters a reader can see, from the
// components' own list of the invisible ones.
QString visibleClass()
{
    auto escape = [](char32_t c) {
        return c <= 0xFFFF ? QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'))
                           : QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
    };
    QString out = QStringLiteral("[^");
    for (auto [first, last] : FieldRules::invisibleRanges()) {
        first = std::max<char32_t>(first, 1); // no text holds U+0000
        out += escape(first);
        if (last != first)
            out += u'-' + escape(last);
    }
    return out + u']';
}

// The rules the components keep that plain constraints and the guards do
// not state: limits, visible names, the sums, the last administrator, the
// sessions an administrator may see and end. Re-appliable as they stand.
QStringList officeRules(const QMap<QString, QString>& names)
{
    QMap<QString, QString> v = names;
    v.insert(QStringLiteral("VISIBLE"), literal(visibleClass()));
    v.insert(QStringLiteral("TEXT"), QString::number(FieldRules::kTextLength));
    v.insert(QStringLiteral("MEMO"), QString::number(FieldRules::kMemoLength));
    v.insert(QStringLiteral("EARLIEST"),
             literal(QStringLiteral("%1-01-01 00:00:00")
                         .arg(FieldRules::kEarliestYear, 4, 10, QLatin1Char('0'))));
    v.insert(QStringLiteral("LATEST"),
             literal(QStringLiteral("%1-12-31 23:59:59").arg(FieldRules::kLatestYear)));
    v.insert(QStringLiteral("SUMMIN"), QString::number(FieldRules::kSumMin));
    v.insert(QStringLiteral("STOCKTERM"), stocksums::stockTerm());
    v.insert(QStringLiteral("BACKORDERTERM"), stocksums::backorderTerm());
    v.insert(QStringLiteral("SUMMAX"), QString::number(FieldRules::kSumMax));
    v.insert(QStringLiteral("STOCKTOOBIG"),
             literal(FieldRules::sumOutOfRange(QStringLiteral("%"), false)));
    v.insert(QStringLiteral("BACKORDERTOOBIG"),
             literal(FieldRules::sumOutOfRange(QStringLiteral("%"), true)));
    v.insert(QStringLiteral("CONFIRMEDKEPT"), literal(FieldRules::confirmedNotDeleted()));
    v.insert(QStringLiteral("LASTADMIN"), literal(UserRights::lastAdministratorMessage()));
    v.insert(QStringLiteral("IDLE"), QString::number(PostgresEngine::kIdleTransactionSeconds));
    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK"})
        v.insert(QString::fromLatin1(table) + QStringLiteral("_TABLE"),
                 literal(names.value(QStringLiteral("S")) + u'.' +
                         QString::fromLatin1(table).toLower()));
    v.insert(QStringLiteral("QUEUESEEN"), QString::number(kNotifyQueueFull / 10));
    QStringList statements;
    auto add = [&](const QString& text) { statements << fill(text, v); };

    // A login's rights as they are now, for a write. At READ COMMITTED each
    // statement reads USERS afresh, so a revoked right stops the next
    // statement; a snapshot kept for the whole transaction (REPEATABLE READ,
    // SERIALIZABLE) would keep the rights it began with, so logins write at
    // READ COMMITTED only, as the components do.
    //
    // A login's lock_timeout bounds each wait; an operation that waits for
    // one row and then another would wait for each in turn. From its first
    // write on, what is left of that bound, counted from the transaction's
    // start, is the bound of every later wait; with nothing left the write
    // is refused as busy.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_write_rights() RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_bound text;
  v_left bigint;
BEGIN
  IF NOT {S}.velmora_exempt() THEN
    IF current_setting('transaction_isolation') <> 'read committed' THEN
      RAISE EXCEPTION 'velmora: % writes at READ COMMITTED only', session_user
        USING ERRCODE = 'insufficient_privilege';
    END IF;
    v_bound := coalesce(current_setting('velmora.operation_bound', true), '');
    IF v_bound = '' THEN
      v_bound := (SELECT setting FROM pg_settings WHERE name = 'lock_timeout');
      PERFORM set_config('velmora.operation_bound', v_bound, true);
    END IF;
    IF v_bound::bigint > 0 THEN
      v_left := v_bound::bigint - floor(extract(epoch FROM clock_timestamp() - now()) * 1000)::bigint;
      IF v_left <= 0 THEN
        RAISE EXCEPTION 'velmora: the operation waited longer than % ms in all', v_bound
          USING ERRCODE = 'lock_not_available';
      END IF;
      PERFORM set_config('lock_timeout', v_left::text, true);
    END IF;
  END IF;
  RETURN coalesce((SELECT RIGHTS FROM {S}.USERS WHERE LOGIN = session_user), 0);
END
$fn$)"));

    // Lengths, visible names and dates as the components check them. NOT
    // VALID: an older office keeps its rows; every new write is checked.
    const struct {
        const char* table;
        const char* name;
        QString check;
    } checks[] = {
        {"CUSTOMER", "CUSTOMER_NAME_VISIBLE", QStringLiteral("NAME ~ {VISIBLE}")},
        {"PRODUCT", "PRODUCT_NAME_VISIBLE", QStringLiteral("PRODUCTNAME ~ {VISIBLE}")},
        {"CUSTOMER", "CUSTOMER_LENGTHS",
         QStringLiteral("char_length(NAME) <= {TEXT} AND char_length(YOMIGANA) <= {TEXT} AND "
                        "char_length(ZIP) <= {TEXT} AND char_length(ADDRESS) <= {TEXT} AND "
                        "char_length(TELEPHONE) <= {TEXT} AND char_length(FAX) <= {TEXT} AND "
                        "char_length(MEMO) <= {MEMO}")},
        {"PRODUCT", "PRODUCT_LENGTHS",
         QStringLiteral("char_length(PRODUCTNAME) <= {TEXT} AND char_length(YOMIGANA) <= {TEXT} "
                        "AND char_length(MEMO) <= {MEMO}")},
        {"STOCK", "STOCK_LENGTHS", QStringLiteral("char_length(MEMO) <= {MEMO}")},
        {"STOCK", "STOCK_DATES",
         QStringLiteral("DATE BETWEEN {EARLIEST} AND {LATEST} AND "
                        "(DUEDATE IS NULL OR DUEDATE BETWEEN {EARLIEST} AND {LATEST})")},
    };
    for (const auto& c : checks) {
        add(QStringLiteral("ALTER TABLE {S}.%1 DROP CONSTRAINT IF EXISTS %2")
                .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.name)));
        add(QStringLiteral("ALTER TABLE {S}.%1 ADD CONSTRAINT %2 CHECK (%3) NOT VALID")
                .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.name), c.check));
    }

    // A confirmed receipt is never marked deleted: its stock would vanish.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_stock_rules() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF NEW.DELETEDFLAG = 1 AND OLD.DELETEDFLAG = 0 AND OLD.CONFIRMEDFLAG = 1
     AND NOT {S}.velmora_copying() THEN
    RAISE EXCEPTION {CONFIRMEDKEPT} USING ERRCODE = {RULE};
  END IF;
  RETURN NEW;
END
$fn$)"));
    add(QStringLiteral("DROP TRIGGER IF EXISTS STOCK_RULES ON {S}.STOCK"));
    add(QStringLiteral("CREATE TRIGGER STOCK_RULES BEFORE UPDATE ON {S}.STOCK "
                       "FOR EACH ROW EXECUTE FUNCTION {S}.velmora_stock_rules()"));

    // STOCK and BACKORDER stay in 32 bits. The product row is locked first:
    // two movements of one product changing at once are summed one after
    // the other, each seeing the other's work; movements of other products
    // never wait.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_stock_sums() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_product integer;
  v_stock bigint;
  v_backorder bigint;
BEGIN
  -- Only a movement that counts in a sum (a confirmed one, an open
  -- shipment), before or after, can move one.
  IF NOT ((NEW.DELETEDFLAG = 0 AND (NEW.CONFIRMEDFLAG = 1 OR NEW.NUMBER < 0))
          OR (TG_OP = 'UPDATE' AND OLD.DELETEDFLAG = 0
              AND (OLD.CONFIRMEDFLAG = 1 OR OLD.NUMBER < 0)))
     OR (TG_OP = 'UPDATE' AND (NEW.CONFIRMEDFLAG, NEW.DELETEDFLAG, NEW.NUMBER, NEW.PRODUCTID)
         IS NOT DISTINCT FROM (OLD.CONFIRMEDFLAG, OLD.DELETEDFLAG, OLD.NUMBER, OLD.PRODUCTID)) THEN
    RETURN NULL;
  END IF;
  FOR v_product IN SELECT DISTINCT p FROM unnest(ARRAY[NEW.PRODUCTID,
      CASE WHEN TG_OP = 'UPDATE' THEN OLD.PRODUCTID END]) AS p WHERE p IS NOT NULL ORDER BY p LOOP
    -- NO KEY UPDATE: it queues the product's sums, not the movements whose
    -- foreign key holds the product row (that would deadlock).
    PERFORM 1 FROM {S}.PRODUCT WHERE ID = v_product FOR NO KEY UPDATE;
    -- The owner's own movements (the slips' shipments) are the owner's
    -- business; the lists report a sum they cannot show.
    CONTINUE WHEN {S}.velmora_exempt();
    SELECT coalesce(sum({STOCKTERM}), 0), coalesce(sum({BACKORDERTERM}), 0)
      INTO v_stock, v_backorder
      FROM {S}.STOCK WHERE PRODUCTID = v_product AND DELETEDFLAG = 0;
    IF v_stock NOT BETWEEN {SUMMIN} AND {SUMMAX} THEN
      RAISE EXCEPTION {STOCKTOOBIG}, v_product USING ERRCODE = {RULE};
    END IF;
    IF v_backorder NOT BETWEEN {SUMMIN} AND {SUMMAX} THEN
      RAISE EXCEPTION {BACKORDERTOOBIG}, v_product USING ERRCODE = {RULE};
    END IF;
  END LOOP;
  RETURN NULL;
END
$fn$)"));
    add(QStringLiteral("DROP TRIGGER IF EXISTS STOCK_SUMS ON {S}.STOCK"));
    add(QStringLiteral("CREATE TRIGGER STOCK_SUMS AFTER INSERT OR UPDATE ON {S}.STOCK "
                       "FOR EACH ROW EXECUTE FUNCTION {S}.velmora_stock_sums()"));

    // The last administrator stays, whoever changes the users. Every
    // administrator's row is locked first, so that two changes at once
    // cannot each leave the other as the last one.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_users_admins() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF {S}.velmora_copying() THEN
    RETURN NULL;
  END IF;
  PERFORM 1 FROM {S}.USERS WHERE RIGHTS & {Administrator} <> 0 FOR UPDATE;
  IF NOT EXISTS (SELECT 1 FROM {S}.USERS WHERE RIGHTS & {Administrator} <> 0) THEN
    RAISE EXCEPTION {LASTADMIN} USING ERRCODE = {RULE};
  END IF;
  RETURN NULL;
END
$fn$)"));
    add(QStringLiteral("DROP TRIGGER IF EXISTS USERS_ADMINS ON {S}.USERS"));
    add(QStringLiteral("CREATE TRIGGER USERS_ADMINS AFTER UPDATE OR DELETE ON {S}.USERS "
                       "FOR EACH ROW EXECUTE FUNCTION {S}.velmora_users_admins()"));

    // Who is connected to this office and what each session holds, and
    // ending one: for the owner and administrators only (the functions run
    // as the owner, who is given the server's roles for it where it may).
    add(QStringLiteral(
        R"(CREATE OR REPLACE FUNCTION {S}.velmora_require_administrator() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF NOT ({S}.velmora_exempt() OR {S}.velmora_rights() & {Administrator} <> 0) THEN
    RAISE EXCEPTION 'velmora: % may not manage sessions', session_user
      USING ERRCODE = 'insufficient_privilege';
  END IF;
END
$fn$)"));
    add(QStringLiteral("DROP FUNCTION IF EXISTS {S}.velmora_sessions()"));
    add(QStringLiteral(R"(CREATE FUNCTION {S}.velmora_sessions()
RETURNS TABLE (SESSION integer, LOGIN text, CLIENT text, CONNECTED timestamptz,
               TRANSACTION_START timestamptz, STATE text, STATE_SINCE timestamptz,
               WAITING_FOR text, HOLDS text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  PERFORM {S}.velmora_require_administrator();
  RETURN QUERY
  SELECT a.pid, a.usename::text,
         concat_ws(' ', nullif(a.application_name, ''), a.client_addr::text),
         a.backend_start, a.xact_start, a.state, a.state_change,
         nullif(array_to_string(pg_blocking_pids(a.pid), ','), ''),
         nullif(concat_ws(', ',
           (SELECT string_agg(DISTINCT CASE
                      WHEN l.locktype = 'relation' THEN l.relation::regclass::text || ' ' || l.mode
                      WHEN l.locktype = 'tuple' THEN 'row of ' || l.relation::regclass::text
                      ELSE l.locktype || ' ' || l.mode END, ', ')
              FROM pg_locks l
             WHERE l.pid = a.pid AND l.granted
               AND l.locktype NOT IN ('virtualxid', 'transactionid')
               AND (l.relation IS NULL OR l.relation >= 16384)),
           -- A session reads its notifications only between transactions
           -- (or not at all while its client does not read): while the
           -- queue fills, such a session is what holds it.
           CASE WHEN q.usage >= {QUEUESEEN} AND a.pid <> pg_backend_pid()
                     AND (a.xact_start IS NOT NULL OR a.wait_event = 'ClientWrite')
                THEN '通知の待ち行列 ' || round(q.usage::numeric * 100, 1) || '%' END), '')
    FROM pg_stat_activity a, (SELECT pg_notification_queue_usage() AS usage) q
   WHERE a.datname = current_database() AND a.backend_type = 'client backend'
   ORDER BY a.backend_start;
END
$fn$)"));
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_end_session(p_session integer)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  PERFORM {S}.velmora_require_administrator();
  IF NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = p_session
                 AND datname = current_database() AND backend_type = 'client backend') THEN
    RETURN false;
  END IF;
  -- The owner's sessions (its tools) are ended by the owner alone.
  IF NOT {S}.velmora_exempt() AND EXISTS (
       SELECT 1 FROM pg_stat_activity a, pg_class c
        WHERE a.pid = p_session AND c.oid = {SCHEMA_TABLE}::regclass
          AND pg_has_role(a.usesysid, c.relowner, 'USAGE')) THEN
    RAISE EXCEPTION 'velmora: % may not end the owner''s sessions', session_user
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN pg_terminate_backend(p_session);
END
$fn$)"));
    // The office's bound on idling inside a transaction, kept by the owner:
    // a login may lift its own session's setting, so the sessions past the
    // database's limit are ended here too, whenever a list looks for
    // changes or a write finds the notification queue filling. So is a
    // transaction that has been writing the office's tables for twice that
    // long (no operation of the client's takes so long; a statement kept
    // running would hold the lists' marks and its rows). The owner's own
    // sessions (its tools) are its business. Never fails its caller.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_end_idle() RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_setting text;
  v_limit interval;
  v_pid integer;
  v_ended integer := 0;
BEGIN
  SELECT substr(c, length('idle_in_transaction_session_timeout=') + 1) INTO v_setting
    FROM pg_db_role_setting s, unnest(s.setconfig) c
   WHERE s.setdatabase = (SELECT oid FROM pg_database WHERE datname = current_database())
     AND s.setrole = 0 AND c LIKE 'idle\_in\_transaction\_session\_timeout=%';
  v_setting := coalesce(v_setting, '{IDLE}s');
  v_limit := CASE WHEN v_setting ~ '^[0-9]+$' THEN (v_setting || ' ms')::interval
                  ELSE v_setting::interval END;
  IF v_limit <= interval '0' THEN
    RETURN 0;
  END IF;
  FOR v_pid IN SELECT a.pid FROM pg_stat_activity a
      WHERE a.datname = current_database() AND a.backend_type = 'client backend'
        AND ((a.state IN ('idle in transaction', 'idle in transaction (aborted)')
              AND a.state_change < clock_timestamp() - v_limit)
             OR (a.xact_start < clock_timestamp() - 2 * v_limit AND EXISTS (
                   SELECT 1 FROM pg_locks l
                    WHERE l.pid = a.pid AND l.granted AND l.locktype = 'relation'
                      AND l.mode = 'RowExclusiveLock'
                      AND l.relation = ANY (ARRAY[to_regclass({CUSTOMER_TABLE}),
                                                  to_regclass({PRODUCT_TABLE}),
                                                  to_regclass({STOCK_TABLE})]))))
        AND a.pid <> pg_backend_pid()
        AND NOT pg_has_role(a.usesysid, (SELECT c.relowner FROM pg_class c
                                          WHERE c.oid = {SCHEMA_TABLE}::regclass), 'USAGE') LOOP
    BEGIN
      IF pg_terminate_backend(v_pid) THEN
        v_ended := v_ended + 1;
      END IF;
    EXCEPTION WHEN insufficient_privilege THEN
      NULL; -- a superuser's session, or the owner may not signal here
    END;
  END LOOP;
  RETURN v_ended;
EXCEPTION WHEN OTHERS THEN
  RETURN v_ended;
END
$fn$)"));
    add(QStringLiteral(R"(DO $do$ BEGIN
  EXECUTE format('GRANT pg_read_all_stats, pg_signal_backend TO %I', current_user);
-- unique_violation: another database's init granted the same at this moment.
EXCEPTION WHEN insufficient_privilege OR invalid_grant_operation OR unique_violation THEN NULL;
END $do$)"));

    // Only the office's logins connect to its database, and none makes
    // temporary tables there. Only the database's owner may say so.
    add(QStringLiteral(R"(DO $do$ BEGIN
  EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO {ROLE}', current_database());
EXCEPTION WHEN insufficient_privilege THEN NULL;
END $do$)"));
    // Nor tables of their own in the office's schema (a database made from
    // an older template may still allow it).
    add(QStringLiteral(R"(DO $do$ BEGIN
  REVOKE CREATE ON SCHEMA {S} FROM PUBLIC;
EXCEPTION WHEN insufficient_privilege THEN NULL;
END $do$)"));

    // Large objects are no store for logins; the per-table row counts of
    // the statistics views would tell how many rows a login cannot see.
    // Both live in the server's catalog: only a superuser running init can
    // close them (PostgreSQL ignores the revoke otherwise).
    add(QStringLiteral(R"(DO $do$ BEGIN
  REVOKE EXECUTE ON FUNCTION pg_catalog.lo_create(oid), pg_catalog.lo_creat(integer),
    pg_catalog.lo_import(text), pg_catalog.lo_import(text, oid),
    pg_catalog.lo_from_bytea(oid, bytea), pg_catalog.lo_open(oid, integer),
    pg_catalog.lowrite(integer, bytea), pg_catalog.lo_put(oid, bigint, bytea) FROM PUBLIC;
  REVOKE EXECUTE ON FUNCTION pg_catalog.pg_stat_get_live_tuples(oid),
    pg_catalog.pg_stat_get_dead_tuples(oid), pg_catalog.pg_stat_get_tuples_inserted(oid),
    pg_catalog.pg_stat_get_tuples_updated(oid), pg_catalog.pg_stat_get_tuples_deleted(oid),
    pg_catalog.pg_stat_get_mod_since_analyze(oid), pg_catalog.pg_stat_get_ins_since_vacuum(oid)
    FROM PUBLIC;
  -- Advisory locks share the server's lock table with every row and table
  -- lock; the application takes none, and a login that took thousands
  -- would leave no room for anyone's writes.
  REVOKE EXECUTE ON FUNCTION pg_catalog.pg_advisory_lock(bigint),
    pg_catalog.pg_advisory_lock(integer, integer), pg_catalog.pg_advisory_lock_shared(bigint),
    pg_catalog.pg_advisory_lock_shared(integer, integer), pg_catalog.pg_advisory_xact_lock(bigint),
    pg_catalog.pg_advisory_xact_lock(integer, integer),
    pg_catalog.pg_advisory_xact_lock_shared(bigint),
    pg_catalog.pg_advisory_xact_lock_shared(integer, integer),
    pg_catalog.pg_try_advisory_lock(bigint), pg_catalog.pg_try_advisory_lock(integer, integer),
    pg_catalog.pg_try_advisory_lock_shared(bigint),
    pg_catalog.pg_try_advisory_lock_shared(integer, integer),
    pg_catalog.pg_try_advisory_xact_lock(bigint),
    pg_catalog.pg_try_advisory_xact_lock(integer, integer),
    pg_catalog.pg_try_advisory_xact_lock_shared(bigint),
    pg_catalog.pg_try_advisory_xact_lock_shared(integer, integer) FROM PUBLIC;
EXCEPTION WHEN insufficient_privilege THEN NULL;
END $do$)"));

    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_write_rights(), "
                       "{S}.velmora_stock_rules(), {S}.velmora_stock_sums(), "
                       "{S}.velmora_users_admins(), {S}.velmora_require_administrator(), "
                       "{S}.velmora_sessions(), {S}.velmora_end_session(integer), "
                       "{S}.velmora_end_idle() FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_write_rights(), "
                       "{S}.velmora_require_administrator(), {S}.velmora_sessions(), "
                       "{S}.velmora_end_session(integer), {S}.velmora_end_idle() TO PUBLIC"));
    return statements;
}

} // namespace

QStringList hardening(const QString& schemaName)
{
    const QMap<QString, QString> v = names(schemaName);
    QStringList statements;
    auto add = [&](const QString& text) { statements << fill(text, v); };

    // Data that protects itself.
    add(QStringLiteral("ALTER TABLE {S}.CUSTOMER ADD CONSTRAINT CUSTOMER_NAME CHECK (btrim(NAME, "
                       "{BLANKS}) <> ''), "
                       "ADD CONSTRAINT CUSTOMER_FLAG CHECK (DELETEDFLAG IN (0, 1))"));
    add(QStringLiteral("ALTER TABLE {S}.PRODUCT ADD CONSTRAINT PRODUCT_NAME "
                       "CHECK (btrim(PRODUCTNAME, {BLANKS}) <> ''), "
                       "ADD CONSTRAINT PRODUCT_FLAG CHECK (DELETEDFLAG IN (0, 1))"));
    add(QStringLiteral(
        "ALTER TABLE {S}.STOCK ADD CONSTRAINT STOCK_FLAGS "
        "CHECK (DELETEDFLAG IN (0, 1) AND CONFIRMEDFLAG IN (0, 1)), "
        // A shipment always comes from a slip.
        "ADD CONSTRAINT STOCK_SHIPMENT_SLIP CHECK (NUMBER >= 0 OR SLIPID IS NOT NULL), "
        // A receipt has its confirmation date exactly when it is confirmed.
        "ADD CONSTRAINT STOCK_RECEIPT_DUEDATE "
        "CHECK (NUMBER < 0 OR (CONFIRMEDFLAG = 1) = (DUEDATE IS NOT NULL))"));
    add(QStringLiteral("ALTER TABLE {S}.USERS ADD CONSTRAINT USERS_LOGIN "
                       "CHECK (btrim(LOGIN, {BLANKS}) <> '')"));

    // The database's clock: the server's time in the office's time zone,
    // The database's clock: the server's time in the office's time zone,
    // fixed at init so that no session's TimeZone setting moves the stamps.
    add(QStringLiteral("CREATE TABLE {S}.VELMORA_CLOCK (TIMEZONE TEXT NOT NULL, "
                       "FIXEDNOW TIMESTAMP(0) WITHOUT TIME ZONE)"));
    add(QStringLiteral(
        "INSERT INTO {S}.VELMORA_CLOCK (TIMEZONE) VALUES (current_setting('TimeZone'))"));
    return statements + serverObjects(schemaName);
}

QStringList serverObjects(const QString& schemaName)
{
    const QMap<QString, QString> v = names(schemaName);
    // Who sees which rows: reading needs some right; deleted rows need the
    // right to see them. The policies and velmora_set_deleted share these.
    const QString customerVisible = fill(
        QStringLiteral("{R} <> 0 AND (DELETEDFLAG = 0 OR {R} & {SeeDeletedCustomers} <> 0)"), v);
    const QString stockVisible =
        fill(QStringLiteral("{R} <> 0 AND (DELETEDFLAG = 0 OR {R} & {SeeDeletedStock} <> 0)"), v);

    const QString deny = QStringLiteral("USING ERRCODE = 'insufficient_privilege'");
    const QString rule = QStringLiteral("USING ERRCODE = 'check_violation'");
    // Stamps from the session user and the database's clock, whatever the
    // statement wrote; only the owner copying an office keeps its stamps.
    const QString stamps = fill(QStringLiteral(R"(
  IF NOT {S}.velmora_copying() THEN
    IF TG_OP = 'INSERT' THEN
      NEW.MADEUSER := session_user;
      NEW.MADEDATE := {S}.velmora_now();
    ELSE
      NEW.MADEUSER := OLD.MADEUSER;
      NEW.MADEDATE := OLD.MADEDATE;
    END IF;
    NEW.LASTUSER := session_user;
    NEW.LASTDATE := {S}.velmora_now();
  END IF;)"),
                                v);
    const QString header = fill(QStringLiteral(R"(
RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  r integer := {S}.velmora_write_rights();
  exempt boolean := {S}.velmora_exempt();
BEGIN)"),
                                v);
    const QString footer = QStringLiteral("\n  RETURN NEW;\nEND\n$fn$");

    QStringList statements;
    auto add = [&](const QString& text) { statements << fill(text, v); };

    add(QStringLiteral(
        "CREATE OR REPLACE FUNCTION {S}.velmora_now() RETURNS timestamp(0) without time zone "
        "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$ "
        "SELECT coalesce(FIXEDNOW, date_trunc('second', statement_timestamp() AT TIME ZONE "
        "TIMEZONE))::timestamp(0) without time zone FROM {S}.VELMORA_CLOCK LIMIT 1 $fn$"));
    add(QStringLiteral(
        "CREATE OR REPLACE FUNCTION {S}.velmora_rights() RETURNS integer "
        "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$ "
        "SELECT coalesce((SELECT RIGHTS FROM {S}.USERS WHERE LOGIN = session_user), 0) $fn$"));
    // The owner of the tables (and superusers) administer the office and are
    // not held to the rights; everyone else is.
    add(QStringLiteral(
        "CREATE OR REPLACE FUNCTION {S}.velmora_exempt() RETURNS boolean "
        "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$ "
        "SELECT pg_has_role(session_user, c.relowner, 'USAGE') FROM pg_class c "
        "WHERE c.oid = {SCHEMA_TABLE}::regclass $fn$"));
    // An office being copied in keeps its stamps, dates and users as they
    // were. The setting only says that the owner means it: anyone may set
    // it, so it counts for the owner's sessions alone.
    add(QStringLiteral(
        "CREATE OR REPLACE FUNCTION {S}.velmora_copying() RETURNS boolean "
        "LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$ "
        "SELECT coalesce(current_setting('velmora.copy', true), '') = 'on' "
        "AND {S}.velmora_exempt() $fn$"));

    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_customer_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt THEN
    IF TG_OP = 'INSERT' THEN
      IF r & {AddCustomer} = 0 OR NEW.DELETEDFLAG <> 0
         OR (NEW.BILLDAY IS NOT NULL AND r & {SetBillDay} = 0) THEN
        RAISE EXCEPTION 'velmora: % may not add this customer', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
    ELSE
      IF NEW.DELETEDFLAG <> OLD.DELETEDFLAG THEN
        IF r & (CASE WHEN NEW.DELETEDFLAG = 1 THEN {ChangeCustomer} ELSE {UndeleteCustomer} END) = 0 THEN
          RAISE EXCEPTION 'velmora: % may not mark this customer', session_user )") +
        deny + QStringLiteral(R"(;
        END IF;
      ELSIF OLD.DELETEDFLAG = 1 THEN
        RAISE EXCEPTION 'velmora: a deleted customer is not changed' )") +
        rule + QStringLiteral(R"(;
      END IF;
      IF (NEW.NAME, NEW.YOMIGANA, NEW.ZIP, NEW.ADDRESS, NEW.TELEPHONE, NEW.FAX, NEW.MEMO)
         IS DISTINCT FROM (OLD.NAME, OLD.YOMIGANA, OLD.ZIP, OLD.ADDRESS, OLD.TELEPHONE, OLD.FAX, OLD.MEMO)
         AND r & {ChangeCustomer} = 0 THEN
        RAISE EXCEPTION 'velmora: % may not change customers', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
      IF NEW.BILLDAY IS DISTINCT FROM OLD.BILLDAY AND r & {SetBillDay} = 0 THEN
        RAISE EXCEPTION 'velmora: % may not set the closing day', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
    END IF;
  END IF;)") +
        stamps + footer);

    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_product_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt THEN
    IF TG_OP = 'INSERT' THEN
      IF r & {ChangeStock} = 0 OR NEW.DELETEDFLAG <> 0 THEN
        RAISE EXCEPTION 'velmora: % may not add this product', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
    ELSE
      IF NEW.DELETEDFLAG <> OLD.DELETEDFLAG THEN
        IF r & (CASE WHEN NEW.DELETEDFLAG = 1 THEN {ChangeStock} ELSE {ManageStock} END) = 0 THEN
          RAISE EXCEPTION 'velmora: % may not mark this product', session_user )") +
        deny + QStringLiteral(R"(;
        END IF;
      ELSIF OLD.DELETEDFLAG = 1 THEN
        RAISE EXCEPTION 'velmora: a deleted product is not changed' )") +
        rule + QStringLiteral(R"(;
      END IF;
      IF (NEW.PRODUCTNAME, NEW.YOMIGANA, NEW.PRICE, NEW.MEMO)
         IS DISTINCT FROM (OLD.PRODUCTNAME, OLD.YOMIGANA, OLD.PRICE, OLD.MEMO)
         AND r & {ChangeStock} = 0 THEN
        RAISE EXCEPTION 'velmora: % may not change products', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
    END IF;
  END IF;)") +
        stamps + footer);

    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_stock_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt AND NOT )") +
        slipShipmentWriting() + QStringLiteral(R"( THEN
    IF TG_OP = 'INSERT' THEN
      IF r & {ChangeStock} = 0 THEN
        RAISE EXCEPTION 'velmora: % may not add receipts', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
      IF NEW.NUMBER < 0 OR NEW.SLIPID IS NOT NULL THEN
        RAISE EXCEPTION 'velmora: shipments come only from slips' )") +
        deny + QStringLiteral(R"(;
      END IF;
      IF NEW.CONFIRMEDFLAG <> 0 OR NEW.DELETEDFLAG <> 0 OR NEW.DUEDATE IS NOT NULL THEN
        RAISE EXCEPTION 'velmora: a receipt starts unconfirmed' )") +
        deny + QStringLiteral(R"(;
      END IF;
      -- Held till the end, so that the product is not marked deleted meanwhile.
      IF NOT EXISTS (SELECT 1 FROM {S}.PRODUCT WHERE ID = NEW.PRODUCTID AND DELETEDFLAG = 0 FOR SHARE) THEN
        RAISE EXCEPTION 'velmora: product % is deleted', NEW.PRODUCTID )") +
        rule + QStringLiteral(R"(;
      END IF;
    ELSE
      IF OLD.NUMBER < 0 OR NEW.NUMBER < 0 OR OLD.SLIPID IS NOT NULL OR NEW.SLIPID IS NOT NULL THEN
        RAISE EXCEPTION 'velmora: shipments are never changed' )") +
        deny + QStringLiteral(R"(;
      END IF;
      IF NEW.DELETEDFLAG <> OLD.DELETEDFLAG THEN
        IF r & (CASE WHEN NEW.DELETEDFLAG = 1 THEN {ChangeStock} ELSE {ManageStock} END) = 0 THEN
          RAISE EXCEPTION 'velmora: % may not mark this movement', session_user )") +
        deny + QStringLiteral(R"(;
        END IF;
      END IF;
      IF NEW.CONFIRMEDFLAG <> OLD.CONFIRMEDFLAG
         AND r & (CASE WHEN NEW.CONFIRMEDFLAG = 1 THEN {ChangeStock} ELSE {ManageStock} END) = 0 THEN
        RAISE EXCEPTION 'velmora: % may not change this confirmation', session_user )") +
        deny + QStringLiteral(R"(;
      END IF;
      IF (NEW.DATE, NEW.PRODUCTID, NEW.NUMBER, NEW.MEMO)
         IS DISTINCT FROM (OLD.DATE, OLD.PRODUCTID, OLD.NUMBER, OLD.MEMO) THEN
        IF r & {ChangeStock} = 0 THEN
          RAISE EXCEPTION 'velmora: % may not change receipts', session_user )") +
        deny + QStringLiteral(R"(;
        END IF;
        IF OLD.CONFIRMEDFLAG = 1 OR NEW.CONFIRMEDFLAG = 1 OR OLD.DELETEDFLAG = 1 THEN
          RAISE EXCEPTION 'velmora: a confirmed or deleted receipt is not changed' )") +
        rule + QStringLiteral(R"(;
        END IF;
        IF NEW.PRODUCTID <> OLD.PRODUCTID AND NOT EXISTS
           (SELECT 1 FROM {S}.PRODUCT WHERE ID = NEW.PRODUCTID AND DELETEDFLAG = 0 FOR SHARE) THEN
          RAISE EXCEPTION 'velmora: product % is deleted', NEW.PRODUCTID )") +
        rule + QStringLiteral(R"(;
        END IF;
      END IF;
    END IF;
  END IF;
  -- The date of a confirmation is the server's too.
  IF TG_OP = 'UPDATE' AND NEW.NUMBER >= 0
     AND NOT {S}.velmora_copying() THEN
    IF NEW.CONFIRMEDFLAG = 1 AND OLD.CONFIRMEDFLAG = 0 THEN
      NEW.DUEDATE := {S}.velmora_now();
    ELSIF NEW.CONFIRMEDFLAG = 0 THEN
      NEW.DUEDATE := NULL;
    ELSE
      NEW.DUEDATE := OLD.DUEDATE;
    END IF;
  END IF;)") +
        stamps + footer);

    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_users_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt AND r & {Administrator} = 0 THEN
    RAISE EXCEPTION 'velmora: % may not grant rights', session_user )") +
        deny + QStringLiteral(R"(;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NOT {S}.velmora_copying() THEN
      NEW.MADEDATE := {S}.velmora_now();
    END IF;
  ELSE
    NEW.LOGIN := OLD.LOGIN;
    NEW.MADEDATE := OLD.MADEDATE;
    -- The owner's rights are the owner's: an administrator who took them
    -- would leave the owner's tools refusing it.
    IF NOT exempt AND NEW.RIGHTS <> OLD.RIGHTS AND EXISTS (
         SELECT 1 FROM pg_roles o, pg_class c
          WHERE c.oid = {SCHEMA_TABLE}::regclass AND o.rolname = OLD.LOGIN
            AND pg_has_role(o.oid, c.relowner, 'USAGE')) THEN
      RAISE EXCEPTION 'velmora: % may not change the owner''s rights', session_user )") +
        deny + QStringLiteral(R"(;
    END IF;
  END IF;)") +
        footer);

    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK", "USERS"}) {
        const QString name = QString::fromLatin1(table);
        add(QStringLiteral("DROP TRIGGER IF EXISTS %1_GUARD ON {S}.%1").arg(name));
        add(QStringLiteral("CREATE TRIGGER %1_GUARD BEFORE INSERT OR UPDATE ON {S}.%1 "
                           "FOR EACH ROW EXECUTE FUNCTION {S}.velmora_%2_guard()")
                .arg(name, name.toLower()));
    }

    // Marking deleted: a definer's UPDATE, so that the row may leave the
    // caller's sight; only rows the caller sees, and the trigger still checks
    // the caller's rights.
    add(QStringLiteral(
            R"(CREATE OR REPLACE FUNCTION {S}.velmora_set_deleted(p_table text, p_id integer, p_deleted integer)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF p_table = 'CUSTOMER' THEN
    UPDATE {S}.CUSTOMER SET DELETEDFLAG = p_deleted WHERE ID = p_id AND DELETEDFLAG <> p_deleted AND )") +
        customerVisible + QStringLiteral(R"(;
  ELSIF p_table = 'PRODUCT' THEN
    UPDATE {S}.PRODUCT SET DELETEDFLAG = p_deleted WHERE ID = p_id AND DELETEDFLAG <> p_deleted AND )") +
        stockVisible + QStringLiteral(R"(;
  ELSIF p_table = 'STOCK' THEN
    UPDATE {S}.STOCK SET DELETEDFLAG = p_deleted WHERE ID = p_id AND DELETEDFLAG <> p_deleted AND )") +
        stockVisible + QStringLiteral(R"(;
  ELSE
    RAISE EXCEPTION 'velmora: no table %', p_table USING ERRCODE = 'invalid_parameter_value';
  END IF;
END
$fn$)"));

    // Who sees and changes which rows.
    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK"}) {
        const QString name = QString::fromLatin1(table);
        const bool customer = name == QLatin1String("CUSTOMER");
        add(QStringLiteral("ALTER TABLE {S}.%1 ENABLE ROW LEVEL SECURITY").arg(name));
        // A deleted product stays readable where a live movement names it:
        // the movement list shows its name, as on the embedded database.
        const QString visible =
            customer ? customerVisible
            : name == QLatin1String("PRODUCT")
                ? fill(QStringLiteral("{R} <> 0 AND (DELETEDFLAG = 0 OR {R} & {SeeDeletedStock} "
                                      "<> 0 OR EXISTS (SELECT 1 FROM {S}.STOCK M WHERE "
                                      "M.PRODUCTID = PRODUCT.ID AND M.DELETEDFLAG = 0))"),
                       v)
                : stockVisible;
        for (const char* policy : {"READ", "ADD", "CHANGE"})
            add(QStringLiteral("DROP POLICY IF EXISTS %1_%2 ON {S}.%1")
                    .arg(name, QString::fromLatin1(policy)));
        add(QStringLiteral("CREATE POLICY %1_READ ON {S}.%1 FOR SELECT TO {ROLE} USING (%2)")
                .arg(name, visible));
        add(QStringLiteral("CREATE POLICY %1_ADD ON {S}.%1 FOR INSERT TO {ROLE} "
                           "WITH CHECK ({R} & %2 <> 0)")
                .arg(name,
                     customer ? QStringLiteral("{AddCustomer}") : QStringLiteral("{ChangeStock}")));
        // Only a row the login sees is changed, whatever the WHERE reads.
        add(QStringLiteral("CREATE POLICY %1_CHANGE ON {S}.%1 FOR UPDATE TO {ROLE} "
                           "USING ({R} & %2 <> 0 AND %3) WITH CHECK (true)")
                .arg(name,
                     customer ? QStringLiteral("{AnyCustomerChange}")
                              : QStringLiteral("{AnyStockChange}"),
                     visible));
    }
    add(QStringLiteral("ALTER TABLE {S}.USERS ENABLE ROW LEVEL SECURITY"));
    for (const char* policy : {"READ", "ADD", "CHANGE", "REMOVE"})
        add(QStringLiteral("DROP POLICY IF EXISTS USERS_%1 ON {S}.USERS")
                .arg(QString::fromLatin1(policy)));
    add(QStringLiteral("CREATE POLICY USERS_READ ON {S}.USERS FOR SELECT TO PUBLIC "
                       "USING (LOGIN = session_user OR {R} & {Administrator} <> 0)"));
    add(QStringLiteral("CREATE POLICY USERS_ADD ON {S}.USERS FOR INSERT TO {ROLE} "
                       "WITH CHECK ({R} & {Administrator} <> 0)"));
    add(QStringLiteral("CREATE POLICY USERS_CHANGE ON {S}.USERS FOR UPDATE TO {ROLE} "
                       "USING ({R} & {Administrator} <> 0) WITH CHECK (true)"));
    // An administrator takes a login off the office; USERS_ADMINS keeps one.
    add(QStringLiteral("CREATE POLICY USERS_REMOVE ON {S}.USERS FOR DELETE TO {ROLE} "
                       "USING ({R} & {Administrator} <> 0)"));

    // Privileges: nothing by default, then exactly the columns the
    // operations write. Deleting rows is for the owner alone, but for an
    // administrator's removal of a login.
    add(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA {S} FROM PUBLIC"));
    add(QStringLiteral("REVOKE ALL ON ALL FUNCTIONS IN SCHEMA {S} FROM PUBLIC"));
    add(QStringLiteral("GRANT USAGE ON SCHEMA {S} TO PUBLIC"));
    // Any login may learn that it holds no rights here.
    add(QStringLiteral("GRANT SELECT ON {S}.VELMORA_SCHEMA, {S}.USERS TO PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_rights(), {S}.velmora_now(), "
                       "{S}.velmora_exempt(), {S}.velmora_copying() TO PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_set_deleted(text, integer, integer) "
                       "TO {ROLE}"));
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, "
                       "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG), "
                       "UPDATE (NAME, YOMIGANA, ZIP, ADDRESS, TELEPHONE, FAX, MEMO, BILLDAY, "
                       "LASTUSER, LASTDATE) ON {S}.CUSTOMER TO {ROLE}"));
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (PRODUCTNAME, YOMIGANA, PRICE, MEMO, MADEUSER, MADEDATE, LASTUSER, "
                       "LASTDATE, DELETEDFLAG), "
                       "UPDATE (PRODUCTNAME, YOMIGANA, PRICE, MEMO, LASTUSER, LASTDATE) "
                       "ON {S}.PRODUCT TO {ROLE}"));
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, SLIPID, "
                       "MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG), "
                       "UPDATE (DATE, PRODUCTID, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, LASTUSER, "
                       "LASTDATE) ON {S}.STOCK TO {ROLE}"));
    add(QStringLiteral("GRANT INSERT (LOGIN, RIGHTS, MADEDATE), UPDATE (RIGHTS), DELETE "
                       "ON {S}.USERS TO {ROLE}"));
    // The identity columns draw their IDs without any privilege on their
    // sequences; a login that could call nextval could use them up.
    add(QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA {S} FROM PUBLIC, {ROLE}"));
    return statements + officeRules(v) + salesObjects(schemaName);
}

QStringList writeRecords(const QString& schemaName)
{
    const QMap<QString, QString> v = {
        {QStringLiteral("S"), PgConnection::quoteIdentifier(schemaName)},
        {QStringLiteral("ROLE"), PgConnection::quoteIdentifier(kApplicationRole)},
        {QStringLiteral("KEPT"), QString::number(kWritesKeptPerLogin)},
    };
    QStringList statements;
    auto add = [&](const QString& text) { statements << fill(text, v); };
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_WRITES FROM PUBLIC"));
    // Each login's tokens in the order it recorded them, so that it keeps
    // only its newest ones however fast it records.
    add(QStringLiteral("ALTER TABLE {S}.VELMORA_WRITES "
                       "ADD COLUMN IF NOT EXISTS ORDINAL BIGINT NOT NULL DEFAULT 0"));
    add(QStringLiteral("CREATE INDEX IF NOT EXISTS VELMORA_WRITES_LOGIN "
                       "ON {S}.VELMORA_WRITES (LOGIN, ORDINAL)"));
    // Recorded inside the write's own transaction, so it commits exactly
    // when the write does. Rows older than a day are pruned a few at a time
    // along the way: the index finds them, and no write carries a backlog.
    // A day by the server's own clock in UTC: no session setting (TimeZone)
    // makes another login's fresh tokens look old. A login past its bound
    // loses its own oldest tokens, no one else's.
    add(QStringLiteral(
        R"(CREATE OR REPLACE FUNCTION {S}.velmora_write_done(p_token text, p_newid integer)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_now timestamp(0) without time zone := date_trunc('second', clock_timestamp() AT TIME ZONE 'UTC');
  -- A text, so that the index on LOGIN serves.
  v_login text := session_user;
  v_ordinal bigint;
BEGIN
  -- The client's tokens are 32 characters; nothing longer is kept.
  IF length(p_token) > 64 THEN
    RAISE EXCEPTION 'velmora: a write token is at most 64 characters'
      USING ERRCODE = 'invalid_parameter_value';
  END IF;
  v_ordinal := coalesce((SELECT ORDINAL FROM {S}.VELMORA_WRITES WHERE LOGIN = v_login
                         ORDER BY ORDINAL DESC LIMIT 1), 0) + 1;
  INSERT INTO {S}.VELMORA_WRITES (TOKEN, LOGIN, NEWID, MADEDATE, ORDINAL)
    VALUES (p_token, v_login, p_newid, v_now, v_ordinal);
  -- Writers of one login at once (its PCs) find the same oldest tokens: each
  -- leaves those another is removing, rather than waiting for its commit.
  DELETE FROM {S}.VELMORA_WRITES WHERE TOKEN IN (SELECT TOKEN FROM {S}.VELMORA_WRITES
    WHERE LOGIN = v_login AND ORDINAL BETWEEN v_ordinal - {KEPT} - 16 AND v_ordinal - {KEPT}
    FOR UPDATE SKIP LOCKED);
  DELETE FROM {S}.VELMORA_WRITES WHERE TOKEN IN (SELECT TOKEN FROM {S}.VELMORA_WRITES
    WHERE MADEDATE < v_now - interval '1 day' ORDER BY MADEDATE LIMIT 8 FOR UPDATE SKIP LOCKED);
END
$fn$)"));
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_write_state(p_token text)
RETURNS TABLE (WRITTEN_ID integer) LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $fn$
  SELECT NEWID FROM {S}.VELMORA_WRITES WHERE TOKEN = p_token AND LOGIN = session_user
$fn$)"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_write_done(text, integer), "
                       "{S}.velmora_write_state(text) FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_write_done(text, integer), "
                       "{S}.velmora_write_state(text) TO {ROLE}"));
    return statements;
}

QStringList versioning(const QString& schemaName, int clientSchema)
{
    const QString quoted = PgConnection::quoteIdentifier(schemaName);
    const QMap<QString, QString> v = {
        {QStringLiteral("S"), quoted},
        {QStringLiteral("CLIENT"), QString::number(clientSchema)},
        {QStringLiteral("CHANNEL"), literal(kChangesChannel)},
        {QStringLiteral("QUEUEFULL"), QString::number(kNotifyQueueFull)},
        {QStringLiteral("SeeDeletedCustomers"), mask(Rights::SeeDeletedCustomers)},
        {QStringLiteral("SeeDeletedStock"), mask(Rights::SeeDeletedStock)},
        {QStringLiteral("CUSTOMER_TABLE"), literal(quoted + QStringLiteral(".customer"))},
        {QStringLiteral("PRODUCT_TABLE"), literal(quoted + QStringLiteral(".product"))},
        {QStringLiteral("STOCK_TABLE"), literal(quoted + QStringLiteral(".stock"))},
        {QStringLiteral("SLIP_TABLE"), literal(quoted + QStringLiteral(".slip"))},
        {QStringLiteral("BILL_TABLE"), literal(quoted + QStringLiteral(".bill"))},
        {QStringLiteral("PAYMENT_TABLE"), literal(quoted + QStringLiteral(".payment"))},
        {QStringLiteral("SeeDeletedSlips"), mask(Rights::ChangeSlip)},
        {QStringLiteral("SeeDeletedPayments"), mask(Rights::ChangePayment)},
        {QStringLiteral("ROLE"), PgConnection::quoteIdentifier(kApplicationRole)},
    };
    QStringList statements;
    auto add = [&](const QString& text) { statements << fill(text, v); };

    // The change sequence a row written now gets: a transaction ID rather
    // than a shared counter, so that writers never queue on one row. The
    // writer's own, or the first one not yet finished when that is higher
    // (a snapshot taken afresh for it says which), so that the row is above
    // every mark handed out before (see velmora_marks) even when its
    // transaction began long ago.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_changeseq() RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  RETURN greatest(pg_current_xact_id()::text::bigint,
                  (SELECT pg_snapshot_xmax(pg_current_snapshot())::text::bigint));
END
$fn$)"));
    // Runs after the guard (triggers fire in name order: _GUARD, then
    // _VERSION). Whatever the statement wrote to these columns is
    // overwritten; the logins may not name them anyway (no column
    // privilege).
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_version()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  -- Our own client says which schema it knows; one older than this one
  -- would write around rules it does not know, so it is told to update.
  IF current_setting('application_name') = 'VelmoraUI'
     AND coalesce(nullif(current_setting('velmora.client_schema', true), ''), '0')::integer < {CLIENT} THEN
    RAISE EXCEPTION 'この VelmoraUI は古い版です。データベースは新しい形式に更新されました。新しい版の VelmoraUI で開き直してください'
      USING ERRCODE = 'feature_not_supported';
  END IF;
  NEW.CHANGESEQ := {S}.velmora_changeseq();
  IF TG_OP = 'INSERT' THEN
    NEW.VERSION := 1;
  ELSE
    NEW.VERSION := OLD.VERSION + 1;
  END IF;
  RETURN NEW;
END
$fn$)"));
    // A notice inside the write's transaction costs every writer its share
    // of the flushes: the server lets one notifying transaction commit at a
    // time, holding the others until its commit is on disk. So a writer that
    // says it rings after its commit (velmora.ring_after_commit, for its
    // transaction, as the client's writes do) is only noted here, in its
    // session, and rings with velmora_ring() in its own transaction right
    // after the commit, in the same round trip. A write that rolls back takes
    // the note with it. Any other writer (direct SQL, a tool) still notifies
    // here, at its commit.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_notify()
RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_owed text := coalesce(current_setting('velmora.ring_owed', true), '');
BEGIN
  IF current_setting('velmora.ring_after_commit', true) = 'on' THEN
    IF position(',' || upper(TG_TABLE_NAME) || ',' IN ',' || v_owed || ',') = 0 THEN
      PERFORM set_config('velmora.ring_owed',
                         v_owed || CASE WHEN v_owed = '' THEN '' ELSE ',' END || upper(TG_TABLE_NAME),
                         false);
    END IF;
    RETURN NULL;
  END IF;
  -- A full queue fails the commit, not this call: with the queue nearly
  -- full (a listener that never reads holds it) the write goes on without
  -- its notice, and the lists find it at their next look.
  IF pg_notification_queue_usage() < {QUEUEFULL} THEN
    PERFORM pg_notify({CHANNEL}, upper(TG_TABLE_NAME));
  ELSE
    PERFORM {S}.velmora_end_idle();
  END IF;
  RETURN NULL;
END
$fn$)"));
    // The notices a session's committed writes owe, sent and forgotten. In a
    // transaction of its own that writes nothing else, so its commit need
    // not wait for the disk (a notice is not kept there anyway); called
    // inside a write it rings at that write's commit, as the trigger would.
    // `p_unsure`: a write of this login committed on a session now gone,
    // which took the note of its tables with it; one notice without a table.
    // No SET clause: a setting made for the transaction inside a function
    // that has one ends with the function, and this one must last to the
    // commit. Everything it calls is named with its schema instead.
    //
    // In its own transaction a ring may leave a table out (see
    // velmora_ring_table): the server lets one notifying transaction commit at
    // a time, so many writers' rings would otherwise queue one by one.
    // Inside a write it always rings, and a notice of a table not named
    // ('*') is never left out.
    // One row per table that rings: a ring of the table holds it, locked,
    // until its transaction ends. Only velmora_ring_table locks it.
    add(QStringLiteral("CREATE TABLE IF NOT EXISTS {S}.VELMORA_RINGS (TABLENAME TEXT PRIMARY KEY)"));
    add(QStringLiteral("INSERT INTO {S}.VELMORA_RINGS (TABLENAME) VALUES ('CUSTOMER'), "
                       "('PRODUCT'), ('STOCK'), ('USERS'), ('SLIP'), ('BILL'), ('PAYMENT'), "
                       "('OFFICE') ON CONFLICT DO NOTHING"));
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_RINGS FROM PUBLIC"));
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_ring_table(p_table text)
RETURNS void LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  -- Whoever locks the table's row rings. A row locked already is held by
  -- another ring of this table whose transaction is still running at
  -- this moment (the server counts a row lock held only until the holder's
  -- commit becomes visible, and so does its notice, which no listener is
  -- handed before then). Our write committed before this call, so that
  -- ring commits after our write, and a list it wakes reads our change
  -- too: we need not ring. Should that ring roll back instead (its
  -- session ended as it waited), the lists find our change at their
  -- next timed look.
  PERFORM 1 FROM {S}.VELMORA_RINGS r WHERE r.TABLENAME = p_table FOR UPDATE SKIP LOCKED;
  IF FOUND OR NOT EXISTS (SELECT 1 FROM {S}.VELMORA_RINGS r WHERE r.TABLENAME = p_table) THEN
    PERFORM pg_notify({CHANNEL}, p_table);
  END IF;
END
$fn$)"));
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_ring(p_unsure boolean DEFAULT false)
RETURNS void LANGUAGE plpgsql AS $fn$
DECLARE
  v_owed pg_catalog.text := coalesce(pg_catalog.current_setting('velmora.ring_owed', true), '');
  v_table pg_catalog.text;
  v_alone boolean := pg_catalog.pg_current_xact_id_if_assigned() IS NULL;
BEGIN
  IF p_unsure THEN
    v_owed := CASE WHEN v_owed = '' THEN '' ELSE v_owed || ',' END || '*';
  END IF;
  IF v_owed = '' THEN
    RETURN;
  END IF;
  PERFORM pg_catalog.set_config('velmora.ring_owed', '', false);
  IF v_alone THEN
    PERFORM pg_catalog.set_config('synchronous_commit', 'off', true);
  END IF;
  IF pg_catalog.pg_notification_queue_usage() < {QUEUEFULL} THEN
    FOREACH v_table IN ARRAY pg_catalog.string_to_array(v_owed, ',') LOOP
      IF v_table = '*' THEN
        PERFORM pg_catalog.pg_notify({CHANNEL}, '');
      ELSIF v_alone THEN
        PERFORM {S}.velmora_ring_table(v_table);
      ELSE
        PERFORM pg_catalog.pg_notify({CHANNEL}, v_table);
      END IF;
    END LOOP;
  ELSE
    PERFORM {S}.velmora_end_idle();
  END IF;
END
$fn$)"));
    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK"}) {
        const QString name = QString::fromLatin1(table);
        add(QStringLiteral("DROP TRIGGER IF EXISTS %1_VERSION ON {S}.%1").arg(name));
        add(QStringLiteral("CREATE TRIGGER %1_VERSION BEFORE INSERT OR UPDATE ON {S}.%1 "
                           "FOR EACH ROW EXECUTE FUNCTION {S}.velmora_version()")
                .arg(name));
    }
    // Rights too: a grant reaches the sessions that are open.
    for (const char* table : {"CUSTOMER", "PRODUCT", "STOCK", "USERS"}) {
        const QString name = QString::fromLatin1(table);
        add(QStringLiteral("DROP TRIGGER IF EXISTS %1_NOTIFY ON {S}.%1").arg(name));
        add(QStringLiteral("CREATE TRIGGER %1_NOTIFY AFTER INSERT OR UPDATE OR DELETE ON {S}.%1 "
                           "FOR EACH STATEMENT EXECUTE FUNCTION {S}.velmora_notify()")
                .arg(name));
    }
    // Where each table's changes stand, for a list that reads after it: a
    // row written later, or by a transaction still open now, has a
    // CHANGESEQ above its table's mark. Only the transactions that are
    // writing that very table hold its mark back (their locks on it say
    // which), so a login that keeps some other transaction open costs the
    // lists nothing. Each look also ends the sessions past the office's
    // idle limit.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_marks()
RETURNS TABLE (TABLENAME text, SEQ bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_next bigint := pg_snapshot_xmax(pg_current_snapshot())::text::bigint;
BEGIN
  PERFORM {S}.velmora_end_idle();
  RETURN QUERY
  SELECT t.name, least(v_next, min(w.xid)) - 1
    FROM (VALUES ('CUSTOMER', {CUSTOMER_TABLE}::regclass), ('PRODUCT', {PRODUCT_TABLE}::regclass),
                 ('STOCK', {STOCK_TABLE}::regclass),
                 -- The sales tables, where the schema has them already.
                 ('SLIP', to_regclass({SLIP_TABLE})), ('BILL', to_regclass({BILL_TABLE})),
                 ('PAYMENT', to_regclass({PAYMENT_TABLE}))) AS t (name, rel)
    LEFT JOIN (
      -- pg_locks has 32-bit IDs; each is within 2^31 of the next one.
      SELECT r.relation,
             v_next - ((((v_next % 4294967296) - x.transactionid::text::bigint + 6442450944)
                        % 4294967296) - 2147483648) AS xid
        FROM pg_locks r
        JOIN pg_locks x ON x.virtualtransaction = r.virtualtransaction
         AND x.locktype = 'transactionid' AND x.mode = 'ExclusiveLock' AND x.granted
       WHERE r.locktype = 'relation' AND r.granted
         AND r.database = (SELECT oid FROM pg_database WHERE datname = current_database())
         AND r.mode IN ('RowExclusiveLock', 'ShareRowExclusiveLock', 'ExclusiveLock',
                        'AccessExclusiveLock')) AS w ON w.relation = t.rel
   WHERE t.rel IS NOT NULL
   GROUP BY t.name;
END
$fn$)"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_marks() FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_marks() TO {ROLE}"));

    // A movement that leaves a product (moved to another, or removed) marks
    // it, so that the lists read its sums again.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_moved_from()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.PRODUCTID = OLD.PRODUCTID THEN
    RETURN NULL;
  END IF;
  INSERT INTO {S}.VELMORA_MOVEDFROM (ID, CHANGESEQ)
    VALUES (OLD.PRODUCTID, {S}.velmora_changeseq())
    ON CONFLICT (ID) DO UPDATE SET CHANGESEQ = excluded.CHANGESEQ;
  RETURN NULL;
END
$fn$)"));
    add(QStringLiteral("DROP TRIGGER IF EXISTS STOCK_MOVEDFROM ON {S}.STOCK"));
    add(QStringLiteral("CREATE TRIGGER STOCK_MOVEDFROM AFTER UPDATE OF PRODUCTID OR DELETE "
                       "ON {S}.STOCK FOR EACH ROW EXECUTE FUNCTION {S}.velmora_moved_from()"));
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_MOVEDFROM FROM PUBLIC"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_moved_from() FROM PUBLIC"));
    // Which rows changed, by ID only: a list must learn that a row it shows
    // has left the login's sight, which a read under the policies cannot say.
    // Of the rows it may not see it learns only those changed within a day
    // (a deleted row changes no more), and never which product a hidden
    // receipt was for: a receipt that can be deleted counted in no sum.
    add(QStringLiteral(
        R"(CREATE OR REPLACE FUNCTION {S}.velmora_changes(p_table text, p_since bigint)
RETURNS TABLE (changed_id integer, changed_product integer)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  r integer := {S}.velmora_rights();
  exempt boolean := {S}.velmora_exempt();
  customers boolean := exempt OR r & {SeeDeletedCustomers} <> 0;
  stock boolean := exempt OR r & {SeeDeletedStock} <> 0;
  recent timestamp(0) without time zone := {S}.velmora_now() - interval '1 day';
BEGIN
  IF r = 0 AND NOT exempt THEN
    RETURN;
  END IF;
  IF p_table = 'CUSTOMER' THEN
    RETURN QUERY SELECT c.ID, 0 FROM {S}.CUSTOMER c WHERE c.CHANGESEQ > p_since
      AND (c.DELETEDFLAG = 0 OR customers OR c.LASTDATE >= recent);
  ELSIF p_table = 'PRODUCT' THEN
    RETURN QUERY SELECT p.ID, 0 FROM {S}.PRODUCT p WHERE p.CHANGESEQ > p_since
      AND (p.DELETEDFLAG = 0 OR stock OR p.LASTDATE >= recent);
  ELSIF p_table = 'STOCK' THEN
    RETURN QUERY SELECT s.ID,
        CASE WHEN s.DELETEDFLAG = 0 OR stock OR s.NUMBER < 0 THEN s.PRODUCTID ELSE 0 END
      FROM {S}.STOCK s WHERE s.CHANGESEQ > p_since
      AND (s.DELETEDFLAG = 0 OR stock OR s.LASTDATE >= recent);
  ELSIF p_table = 'SLIP' THEN
    RETURN QUERY SELECT s.ID, 0 FROM {S}.SLIP s WHERE s.CHANGESEQ > p_since
      AND (s.DELETEDFLAG = 0 OR exempt OR r & {SeeDeletedSlips} <> 0 OR s.LASTDATE >= recent);
  ELSIF p_table = 'BILL' THEN
    RETURN QUERY SELECT b.ID, 0 FROM {S}.BILL b WHERE b.CHANGESEQ > p_since;
  ELSIF p_table = 'PAYMENT' THEN
    RETURN QUERY SELECT p.ID, 0 FROM {S}.PAYMENT p WHERE p.CHANGESEQ > p_since
      AND (p.DELETEDFLAG = 0 OR exempt OR r & {SeeDeletedPayments} <> 0 OR p.LASTDATE >= recent);
  ELSIF p_table = 'VELMORA_MOVEDFROM' THEN
    RETURN QUERY SELECT m.ID, 0 FROM {S}.VELMORA_MOVEDFROM m WHERE m.CHANGESEQ > p_since;
  END IF;
END
$fn$)"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_changes(text, bigint) FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_changes(text, bigint) TO {ROLE}"));
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_CHANGES FROM PUBLIC"));
    add(QStringLiteral("GRANT SELECT ON {S}.VELMORA_CHANGES TO PUBLIC"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_version(), {S}.velmora_notify() "
                       "FROM PUBLIC"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_changeseq() FROM PUBLIC"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_ring(boolean) FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_ring(boolean) TO {ROLE}"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_ring_table(text) FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_ring_table(text) TO {ROLE}"));
    return statements + salesVersioning(schemaName);
}

// The history of the records -------------------------------------------------

QStringList historyObjects(const QString& schemaName)
{
    QMap<QString, QString> v = names(schemaName);
    QStringList statements;
    auto add = [&](const QString& text) { statements << fill(text, v); };

    // After the row is written (the guard and the versioning ran before), as
    // the owner: the logins may not write the history themselves. Who is the
    // session user and when the database's clock, except for the owner
    // copying an office, whose rows bring their own stamps. One row a field
    // whose value changed; an add keeps the fields that hold something.
    for (const history::Table& table : history::tables()) {
        QStringList added, changed;
        for (qsizetype i = 0; i < table.fields.size(); ++i) {
            const history::Field& f = table.fields.at(i);
            const auto text = [&f](const char* row) {
                return f.kind == history::FieldKind::Date
                           ? QStringLiteral("to_char(%1.%2, 'YYYY-MM-DD HH24:MI:SS')")
                                 .arg(QLatin1String(row), f.column)
                           : QStringLiteral("%1.%2::text").arg(QLatin1String(row), f.column);
            };
            const QString key = QStringLiteral("(%1, '%2', ").arg(i).arg(f.column);
            added << key +
                         (f.kind == history::FieldKind::Flag
                              ? QStringLiteral("nullif(%1, '0')").arg(text("NEW"))
                              : text("NEW")) +
                         u')';
            changed << key + text("OLD") + QStringLiteral(", ") + text("NEW") + u')';
        }
        v.insert(QStringLiteral("TABLE"), table.name);
        v.insert(QStringLiteral("FUNCTION"),
                 QStringLiteral("velmora_%1_history").arg(table.name.toLower()));
        v.insert(QStringLiteral("ADDED"), added.join(QStringLiteral(",\n        ")));
        v.insert(QStringLiteral("CHANGED"), changed.join(QStringLiteral(",\n        ")));
        add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.{FUNCTION}() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  copying boolean := {S}.velmora_exempt()
                     AND coalesce(current_setting('velmora.copy', true), '') = 'on';
  who text := CASE WHEN copying THEN NEW.LASTUSER ELSE session_user END;
  stamp timestamp(0) without time zone := CASE WHEN copying THEN NEW.LASTDATE
                                               ELSE {S}.velmora_now() END;
BEGIN
  IF TG_OP = 'INSERT' THEN
    INSERT INTO {S}.VELMORA_HISTORY (TABLENAME, RECORDID, VERSION, CHANGEDATE, LOGIN, FIELD,
                                     OLDVALUE, NEWVALUE)
      SELECT '{TABLE}', NEW.ID, NEW.VERSION, stamp, who, c.f, NULL, c.n FROM (VALUES
        {ADDED}) AS c (k, f, n)
       WHERE c.n <> '' ORDER BY c.k;
  ELSE
    INSERT INTO {S}.VELMORA_HISTORY (TABLENAME, RECORDID, VERSION, CHANGEDATE, LOGIN, FIELD,
                                     OLDVALUE, NEWVALUE)
      SELECT '{TABLE}', NEW.ID, NEW.VERSION, stamp, who, c.f, c.o, c.n FROM (VALUES
        {CHANGED}) AS c (k, f, o, n)
       WHERE c.o IS DISTINCT FROM c.n ORDER BY c.k;
  END IF;
  RETURN NULL;
END
$fn$)"));
        add(QStringLiteral("DROP TRIGGER IF EXISTS {TABLE}_HISTORY ON {S}.{TABLE}"));
        add(QStringLiteral("CREATE TRIGGER {TABLE}_HISTORY AFTER INSERT OR UPDATE ON {S}.{TABLE} "
                           "FOR EACH ROW EXECUTE FUNCTION {S}.{FUNCTION}()"));
        add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.{FUNCTION}() FROM PUBLIC"));
    }

    // A login reads the history of exactly the rows it may read: the tables'
    // own policies answer the EXISTS, as the login.
    add(QStringLiteral("ALTER TABLE {S}.VELMORA_HISTORY ENABLE ROW LEVEL SECURITY"));
    add(QStringLiteral("DROP POLICY IF EXISTS VELMORA_HISTORY_READ ON {S}.VELMORA_HISTORY"));
    add(QStringLiteral(
        "CREATE POLICY VELMORA_HISTORY_READ ON {S}.VELMORA_HISTORY FOR SELECT TO {ROLE} USING ("
        "CASE TABLENAME "
        "WHEN 'CUSTOMER' THEN EXISTS (SELECT 1 FROM {S}.CUSTOMER c WHERE c.ID = RECORDID) "
        "WHEN 'PRODUCT' THEN EXISTS (SELECT 1 FROM {S}.PRODUCT p WHERE p.ID = RECORDID) "
        "WHEN 'STOCK' THEN EXISTS (SELECT 1 FROM {S}.STOCK s WHERE s.ID = RECORDID) "
        "ELSE false END)"));
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_HISTORY FROM PUBLIC, {ROLE}"));
    add(QStringLiteral("GRANT SELECT ON {S}.VELMORA_HISTORY TO {ROLE}"));

    // Pruning by age: administrators and the owner only, by the database's
    // clock.
    add(QStringLiteral(
        R"(CREATE OR REPLACE FUNCTION {S}.velmora_prune_history(p_days integer) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  removed bigint;
BEGIN
  IF NOT ({S}.velmora_exempt() OR {S}.velmora_write_rights() & {Administrator} <> 0) THEN
    RAISE EXCEPTION 'velmora: % may not prune the history', session_user
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  IF p_days IS NULL OR p_days < 0 THEN
    RAISE EXCEPTION 'velmora: no such age' USING ERRCODE = 'invalid_parameter_value';
  END IF;
  DELETE FROM {S}.VELMORA_HISTORY WHERE CHANGEDATE <= {S}.velmora_now() - make_interval(days => p_days);
  GET DIAGNOSTICS removed = ROW_COUNT;
  RETURN removed;
END
$fn$)"));
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_prune_history(integer) FROM PUBLIC"));
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_prune_history(integer) TO {ROLE}"));
    return statements;
}

} // namespace velmora::pgschema
