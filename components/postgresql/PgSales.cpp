// The sales half's rules as the server keeps them: who writes slips,
// invoices, payments and the office's details; that a delivered or invoiced
// slip changes only by the closing moving it into an invoice and out again;
// that every slip's totals and every invoice's agree with the lines and
// slips beneath them (by the tax arithmetic of Tax.h, stated again here);
// and that a slip's shipments change only with the slip.

#include "FieldRules.h"
#include "PgConnection.h"
#include "PgSchema.h"
#include "Rights.h"
#include "Tax.h"

#include <QMap>

namespace velmora::pgschema {

namespace {

// Turns a text into an SQL string constant: each single quote is doubled and the whole put between
// quotes, so O'Hara becomes 'O''Hara'. Backslashes are left alone, which fits PostgreSQL's
// standard-conforming strings. For {SCHEMA_TABLE} and {SLIP_TABLE} the text is itself a
// schema-qualified name with its identifier already quoted, so two layers of quoting are at work:
// the inner one for to_regclass or the regclass cast, this one for the statement.
QString literal(const QString& text)
{
    // QString::replace edits in place, so the doubling is done on a copy of the const argument.
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Puts each value in place of its key in braces. The braces belong to the match, so {S} never
// touches {SLIP_TABLE}. A name with no entry in the map is left standing and goes to the server as
// written, so a misspelt placeholder shows up only as an SQL error when the statement runs.
QString fill(QString text, const QMap<QString, QString>& values)
{
    // QMap runs in ascending key order and each key gets one pass over the whole text. A value
    // that itself held a placeholder would be filled only if that key sorted later, so the values
    // are kept free of placeholders.
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(u'{' + it.key() + u'}', it.value());
    return text;
}

// The one table of values behind every placeholder in this half. Rights bits, rounding modes,
// amount limits and field lengths are taken from the C++ constants, so a changed constant reaches
// the server's rules once these statements are run again; a number typed straight into the SQL
// would drift from the components.
QMap<QString, QString> salesNames(const QString& schemaName)
{
    // The schema name is quoted once here, and everything built from it below uses the quoted
    // form.
    const QString s = PgConnection::quoteIdentifier(schemaName);
    // {R} is a sub-select and not a bare call, so that PostgreSQL can evaluate the login's rights
    // once for a statement instead of once for every row a policy looks at. The year in {EARLIEST}
    // is padded to four digits, so a year 900 would read 0900-01-01. {DENY} and {RULE} give the
    // error its SQLSTATE: the first for a missing right or a forbidden form of writing, the second
    // for a broken business rule.
    return {
        {QStringLiteral("S"), s},
        {QStringLiteral("ROLE"), PgConnection::quoteIdentifier(kApplicationRole)},
        {QStringLiteral("R"), QStringLiteral("(SELECT %1.velmora_rights())").arg(s)},
        {QStringLiteral("SCHEMA_TABLE"), literal(s + QStringLiteral(".velmora_schema"))},
        {QStringLiteral("SLIP_TABLE"), literal(s + QStringLiteral(".slip"))},
        {QStringLiteral("ChangeSlip"), QString::number(Rights::ChangeSlip)},
        {QStringLiteral("ChangePayment"), QString::number(Rights::ChangePayment)},
        {QStringLiteral("RunClosing"), QString::number(Rights::RunClosing)},
        {QStringLiteral("SetOffice"), QString::number(Rights::SetOffice)},
        {QStringLiteral("ROUNDHALF"), QString::number(tax::roundingAddend(tax::Rounding::HalfUp))},
        {QStringLiteral("ROUNDUP"), QString::number(tax::roundingAddend(tax::Rounding::Up))},
        {QStringLiteral("HALFUP"), QString::number(int(tax::Rounding::HalfUp))},
        {QStringLiteral("UP"), QString::number(int(tax::Rounding::Up))},
        {QStringLiteral("AMOUNTMAX"), QString::number(tax::kAmountMax)},
        {QStringLiteral("LINEMAX"), QString::number(tax::kLineMax)},
        {QStringLiteral("TEXT"), QString::number(FieldRules::kTextLength)},
        {QStringLiteral("MEMO"), QString::number(FieldRules::kMemoLength)},
        {QStringLiteral("EARLIEST"),
         literal(QStringLiteral("%1-01-01 00:00:00")
                     .arg(FieldRules::kEarliestYear, 4, 10, QLatin1Char('0')))},
        {QStringLiteral("LATEST"),
         literal(QStringLiteral("%1-12-31 23:59:59").arg(FieldRules::kLatestYear))},
        {QStringLiteral("DENY"), QStringLiteral("USING ERRCODE = 'insufficient_privilege'")},
        {QStringLiteral("RULE"), QStringLiteral("USING ERRCODE = 'check_violation'")},
    };
}

// Each statement only where the sales tables are there: the rules of an
// older office are applied before its tables are brought up to date.
QStringList whereSalesTables(const QStringList& statements, const QMap<QString, QString>& v)
{
    // Every statement becomes a DO block that looks for the SLIP table and only then runs the text
    // through EXECUTE; as a string it is not parsed when the table is absent. The quoting nests
    // three deep, $vlmsales$ around $vlmstmt$ around a function's own $fn$, so no statement may
    // contain either outer tag. Only the wrapper is filled here, the statements having been filled
    // by the caller.
    QStringList out;
    for (const QString& statement : statements)
        out << fill(QStringLiteral("DO $vlmsales$ BEGIN IF to_regclass({SLIP_TABLE}) IS NOT NULL "
                                   "THEN EXECUTE $vlmstmt$"),
                    v) +
                   statement + QStringLiteral("$vlmstmt$; END IF; END $vlmsales$");
    return out;
}

} // namespace

// Gives a condition still holding {S}, which the user of it must fill. The role is passed as an
// argument because velmora_slip_syncing is SECURITY DEFINER: inside it current_user would be the
// function's owner whoever asked, while current_user written at the place of the call names the
// role that code runs as.
QString slipShipmentWriting()
{
    // True only inside the owner's own functions that keep the shipments
    // (they mark the transaction in a table no login may touch): a login
    // calling another of the owner's functions is not let through.
    return QStringLiteral("{S}.velmora_slip_syncing(current_user)");
}

// Builds the statements in the order they must run: mark tables before the SQL-language function
// that reads one, functions before the triggers and policies that name them, old triggers dropped
// before their successors are made. Tables are created only if absent, functions replaced, and
// triggers, constraints and policies dropped and made anew, so the list can be run again on an
// office that already has them.
QStringList salesObjects(const QString& schemaName)
{
    const QMap<QString, QString> v = salesNames(schemaName);
    QStringList statements;
    // Placeholders are filled last. Templates with %1 go through arg() first, so an argument may
    // carry placeholders of its own, as the checks and policies below do with {TEXT} or {R}.
    // Function bodies use % for RAISE and therefore never go through arg().
    auto add = [&](const QString& text) { statements << fill(text, v); };

    // The common opening of the slip, invoice and payment guards; it leaves BEGIN open for the
    // rules, the stamps and the footer that follow. Rights and exemption are read anew for each
    // row. The search path holds only pg_catalog and pg_temp, so a table or function of the office
    // must be written with {S} or it will not be found.
    const QString header = QStringLiteral(R"(
RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  r integer := {S}.velmora_write_rights();
  exempt boolean := {S}.velmora_exempt();
BEGIN)");
    // Whatever stamps the client sends are overwritten: on insert all four are set, on update the
    // two MADE columns return to their old values and only the LAST pair moves. session_user is
    // used because it stays the login even inside a SECURITY DEFINER function. Supplied stamps
    // survive only when the writer is exempt and velmora.copy is on; the setting alone does
    // nothing, and when unset it reads as NULL, which coalesce turns into an empty text.
    const QString stamps = QStringLiteral(R"(
  IF NOT (exempt AND coalesce(current_setting('velmora.copy', true), '') = 'on') THEN
    IF TG_OP = 'INSERT' THEN
      NEW.MADEUSER := session_user;
      NEW.MADEDATE := {S}.velmora_now();
    ELSE
      NEW.MADEUSER := OLD.MADEUSER;
      NEW.MADEDATE := OLD.MADEDATE;
    END IF;
    NEW.LASTUSER := session_user;
    NEW.LASTDATE := {S}.velmora_now();
  END IF;)");
    // Returning NEW is right only for INSERT and UPDATE. On DELETE it would be NULL and a BEFORE
    // trigger would silently skip the row, so guards built with this footer are not attached to
    // DELETE; the slip line guard, which is, has an ending of its own.
    const QString footer = QStringLiteral("\n  RETURN NEW;\nEND\n$fn$");

    // A row stands here only while velmora_slip_shipments is at work: it is inserted and deleted
    // within one transaction, so other transactions never see it, and a rollback takes it away as
    // well. The number is the 64-bit transaction ID, which does not wrap round as the 32-bit one
    // does.
    add(QStringLiteral("CREATE TABLE IF NOT EXISTS {S}.VELMORA_SLIPSYNC (TXID bigint NOT NULL)"));
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_SLIPSYNC FROM PUBLIC"));
    // Asked by the movements' guard with the role it runs as.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_slip_syncing(p_caller name)
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
  SELECT p_caller <> session_user
     AND pg_has_role(p_caller, (SELECT c.relowner FROM pg_class c
                                 WHERE c.oid = {SCHEMA_TABLE}::regclass), 'USAGE')
     AND EXISTS (SELECT 1 FROM {S}.VELMORA_SLIPSYNC WHERE TXID = pg_current_xact_id()::text::bigint)
$fn$)"));
    // Open to everyone because the question is asked under whatever role is writing the movement,
    // while the function itself reads the mark table as its owner. It answers true only when the
    // asking role is not the login, has the rights of the owner of VELMORA_SCHEMA, and this
    // transaction is marked. A session logged in as the owner therefore gets false when it writes
    // directly.
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_slip_syncing(name) TO PUBLIC"));

    // Whether a customer or product is live, holding it so till the
    // transaction ends: as the owner, since a login who may not change
    // customers may not lock one either.
    add(QStringLiteral(
        R"(CREATE OR REPLACE FUNCTION {S}.velmora_hold_live(p_table text, p_id integer)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF p_table = 'CUSTOMER' THEN
    RETURN EXISTS (SELECT 1 FROM {S}.CUSTOMER WHERE ID = p_id AND DELETEDFLAG = 0 FOR SHARE);
  END IF;
  RETURN EXISTS (SELECT 1 FROM {S}.PRODUCT WHERE ID = p_id AND DELETEDFLAG = 0 FOR SHARE);
END
$fn$)"));
    // PostgreSQL lets PUBLIC execute a new function by default. This one takes row locks with its
    // owner's rights, so it is closed first and then opened to the application role alone.
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_hold_live(text, integer) FROM PUBLIC"));
    // The guards that call it are not SECURITY DEFINER and run as the login writing the row, so
    // the application role needs this grant for any slip, line or payment to be entered. The share
    // lock lets other slips name the same customer at once but makes an update of that customer's
    // row wait.
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_hold_live(text, integer) TO {ROLE}"));

    // The tax of one rate's sum, as Tax.h rounds it.
    add(QStringLiteral(
        R"(CREATE OR REPLACE FUNCTION {S}.velmora_tax(p_amount bigint, p_rate integer, p_rounding integer)
RETURNS bigint LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $fn$
  SELECT CASE WHEN p_amount < 0 THEN -1 ELSE 1 END
       * ((abs(p_amount) * p_rate + CASE p_rounding WHEN {HALFUP} THEN {ROUNDHALF}
                                                    WHEN {UP} THEN {ROUNDUP} ELSE 0 END) / 100)
$fn$)"));

    // The slips and invoices a transaction touches are checked once each,
    // all in a query or two: every statement that writes them (or a slip's
    // lines) marks what it touched (set-based, from its transition tables),
    // and the first mark of a round queues one deferred check of everything
    // marked, which then clears the marks. A later statement marks afresh
    // and queues a check of its own, so nothing written after a check (under
    // SET CONSTRAINTS ... IMMEDIATE, say) goes unchecked; no login may touch
    // the marks.
    add(QStringLiteral("CREATE TABLE IF NOT EXISTS {S}.VELMORA_SLIPMARK (TXID bigint NOT NULL, "
                       "SLIPID integer NOT NULL, PRIMARY KEY (TXID, SLIPID))"));
    // The primary key folds repeated marks into one: if three statements each move a slip into
    // invoice 12, the first leaves a row and the others meet ON CONFLICT DO NOTHING. With TXID in
    // the key, two transactions marking the same invoice do not collide.
    add(QStringLiteral("CREATE TABLE IF NOT EXISTS {S}.VELMORA_BILLMARK (TXID bigint NOT NULL, "
                       "BILLID integer NOT NULL, PRIMARY KEY (TXID, BILLID))"));
    // One row for each transaction with a check outstanding. The key on TXID makes the second and
    // later marks of a round insert nothing, so the constraint trigger on this table is queued
    // once. The check deletes the row when it is done, and that is what lets a later statement
    // queue another.
    add(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS {S}.VELMORA_CHECKDUE (TXID bigint PRIMARY KEY)"));
    // The functions that write and clear the marks are SECURITY DEFINER, so logins need no access
    // of their own. A login able to delete its marks could commit totals that had not been
    // compared with their lines.
    add(QStringLiteral("REVOKE ALL ON {S}.VELMORA_SLIPMARK, {S}.VELMORA_BILLMARK, "
                       "{S}.VELMORA_CHECKDUE FROM PUBLIC"));
    // One function serves nine triggers and branches on table and event, because only the
    // transition tables declared for that event exist: vlm_new for INSERT, vlm_old for DELETE,
    // both for UPDATE. An update of slips marks the invoices on both sides, so taking a slip out
    // of invoice 12 still has 12 checked through vlm_old. If nothing new was marked, no check is
    // queued: either nothing was touched or the earlier mark's check is still to come.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_mark_touched() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_tx bigint := pg_current_xact_id()::text::bigint;
  v_marked integer;
  v_slips integer := 0;
BEGIN
  IF TG_TABLE_NAME = 'slipline' THEN
    IF TG_OP = 'INSERT' THEN
      INSERT INTO {S}.VELMORA_SLIPMARK (TXID, SLIPID)
        SELECT DISTINCT v_tx, SLIPID FROM vlm_new ON CONFLICT DO NOTHING;
    ELSIF TG_OP = 'DELETE' THEN
      INSERT INTO {S}.VELMORA_SLIPMARK (TXID, SLIPID)
        SELECT DISTINCT v_tx, SLIPID FROM vlm_old ON CONFLICT DO NOTHING;
    ELSE
      INSERT INTO {S}.VELMORA_SLIPMARK (TXID, SLIPID)
        SELECT DISTINCT v_tx, SLIPID FROM (SELECT SLIPID FROM vlm_old UNION ALL
                                           SELECT SLIPID FROM vlm_new) touched
        ON CONFLICT DO NOTHING;
    END IF;
    GET DIAGNOSTICS v_marked = ROW_COUNT;
    IF v_marked > 0 THEN
      INSERT INTO {S}.VELMORA_CHECKDUE (TXID) VALUES (v_tx) ON CONFLICT DO NOTHING;
    END IF;
    RETURN NULL;
  END IF;
  -- A slip's totals are checked when they or its lines change, by the
  -- rounding of that moment: deleting, bringing back or delivering it later
  -- keeps them, whatever the office's rule has become since (each invoice
  -- rounds afresh).
  IF TG_TABLE_NAME = 'slip' AND TG_OP = 'INSERT' THEN
    INSERT INTO {S}.VELMORA_SLIPMARK (TXID, SLIPID)
      SELECT v_tx, ID FROM vlm_new ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS v_slips = ROW_COUNT;
  ELSIF TG_TABLE_NAME = 'slip' AND TG_OP = 'UPDATE' THEN
    INSERT INTO {S}.VELMORA_SLIPMARK (TXID, SLIPID)
      SELECT v_tx, n.ID FROM vlm_new n JOIN vlm_old o ON o.ID = n.ID
       WHERE (n.SALES10, n.TAX10, n.SALES8, n.TAX8, n.TOTAL)
             IS DISTINCT FROM (o.SALES10, o.TAX10, o.SALES8, o.TAX8, o.TOTAL)
      ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS v_slips = ROW_COUNT;
  END IF;
  IF TG_TABLE_NAME = 'bill' THEN
    IF TG_OP = 'DELETE' THEN
      INSERT INTO {S}.VELMORA_BILLMARK (TXID, BILLID)
        SELECT DISTINCT v_tx, ID FROM vlm_old ON CONFLICT DO NOTHING;
    ELSE
      INSERT INTO {S}.VELMORA_BILLMARK (TXID, BILLID)
        SELECT DISTINCT v_tx, ID FROM vlm_new ON CONFLICT DO NOTHING;
    END IF;
  ELSIF TG_OP = 'INSERT' THEN
    INSERT INTO {S}.VELMORA_BILLMARK (TXID, BILLID)
      SELECT DISTINCT v_tx, BILLID FROM vlm_new WHERE BILLID IS NOT NULL ON CONFLICT DO NOTHING;
  ELSIF TG_OP = 'DELETE' THEN
    INSERT INTO {S}.VELMORA_BILLMARK (TXID, BILLID)
      SELECT DISTINCT v_tx, BILLID FROM vlm_old WHERE BILLID IS NOT NULL ON CONFLICT DO NOTHING;
  ELSE
    INSERT INTO {S}.VELMORA_BILLMARK (TXID, BILLID)
      SELECT DISTINCT v_tx, BILLID FROM (SELECT BILLID FROM vlm_old UNION ALL
                                         SELECT BILLID FROM vlm_new) touched
       WHERE BILLID IS NOT NULL ON CONFLICT DO NOTHING;
  END IF;
  GET DIAGNOSTICS v_marked = ROW_COUNT;
  IF v_marked + v_slips > 0 THEN
    INSERT INTO {S}.VELMORA_CHECKDUE (TXID) VALUES (v_tx) ON CONFLICT DO NOTHING;
  END IF;
  RETURN NULL;
END
$fn$)"));
    // Every marked slip against its lines (a live slip has lines), then
    // every marked invoice against its slips and payments and the invoice
    // before it.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_check_marked() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  v_rounding integer := (SELECT ROUNDING FROM {S}.OFFICE WHERE ID = 1);
  v_bad integer;
  v_why text;
BEGIN
  WITH marked AS (
    SELECT s.* FROM {S}.VELMORA_SLIPMARK m JOIN {S}.SLIP s ON s.ID = m.SLIPID
     WHERE m.TXID = NEW.TXID),
  sums AS (
    SELECT l.SLIPID,
           coalesce(sum(l.AMOUNT) FILTER (WHERE l.TAXRATE = 10), 0)::bigint AS sales10,
           coalesce(sum(l.AMOUNT) FILTER (WHERE l.TAXRATE = 8), 0)::bigint AS sales8,
           bool_or(abs(l.AMOUNT) > {LINEMAX}) AS beyond
      FROM {S}.SLIPLINE l JOIN marked s ON s.ID = l.SLIPID GROUP BY l.SLIPID)
  SELECT s.ID, CASE WHEN x.beyond THEN 'beyond'
                    WHEN x.SLIPID IS NULL AND s.DELETEDFLAG = 0 THEN 'empty' END
    INTO v_bad, v_why
    FROM marked s LEFT JOIN sums x ON x.SLIPID = s.ID
   WHERE coalesce(x.beyond, false) OR (x.SLIPID IS NULL AND s.DELETEDFLAG = 0)
      OR (s.SALES10, s.SALES8, s.TAX10, s.TAX8) IS DISTINCT FROM
         (coalesce(x.sales10, 0), coalesce(x.sales8, 0),
          {S}.velmora_tax(coalesce(x.sales10, 0), 10, v_rounding),
          {S}.velmora_tax(coalesce(x.sales8, 0), 8, v_rounding))
      OR abs(s.TOTAL) > {AMOUNTMAX}
   LIMIT 1;
  IF v_bad IS NOT NULL THEN
    IF v_why = 'beyond' THEN
      RAISE EXCEPTION 'velmora: a line of slip % is beyond its limit', v_bad {RULE};
    ELSIF v_why = 'empty' THEN
      RAISE EXCEPTION 'velmora: slip % has no lines', v_bad {RULE};
    END IF;
    RAISE EXCEPTION 'velmora: the totals of slip % disagree with its lines', v_bad {RULE};
  END IF;
  WITH marked AS (
    SELECT b.* FROM {S}.VELMORA_BILLMARK m JOIN {S}.BILL b ON b.ID = m.BILLID
     WHERE m.TXID = NEW.TXID),
  held AS (
    SELECT s.BILLID, coalesce(sum(s.SALES10), 0)::bigint AS sales10,
           coalesce(sum(s.SALES8), 0)::bigint AS sales8,
           count(*) AS slips,
           bool_or(s.CUSTOMERID <> b.CUSTOMERID OR s.SLIPDATE > b.CLOSINGDATE
                   OR s.DELETEDFLAG = 1) AS alien
      FROM {S}.SLIP s JOIN marked b ON b.ID = s.BILLID GROUP BY s.BILLID)
  SELECT b.ID, CASE WHEN b.DELETEDFLAG = 1 THEN 'cancelled' WHEN h.alien THEN 'alien' END
    INTO v_bad, v_why
    FROM marked b LEFT JOIN held h ON h.BILLID = b.ID
   WHERE CASE WHEN b.DELETEDFLAG = 1 THEN h.BILLID IS NOT NULL
         ELSE coalesce(h.alien, false)
           OR (b.SALES10, b.SALES8, b.TAX10, b.TAX8, b.PAID, b.PREVIOUS) IS DISTINCT FROM
              (coalesce(h.sales10, 0), coalesce(h.sales8, 0),
               {S}.velmora_tax(coalesce(h.sales10, 0), 10, v_rounding),
               {S}.velmora_tax(coalesce(h.sales8, 0), 8, v_rounding),
               (SELECT coalesce(sum(p.AMOUNT), 0) FROM {S}.PAYMENT p
                 WHERE p.CUSTOMERID = b.CUSTOMERID AND p.DELETEDFLAG = 0
                   AND p.PAYDATE <= b.CLOSINGDATE
                   AND (b.PREVIOUSDATE IS NULL OR p.PAYDATE > b.PREVIOUSDATE)),
               coalesce((SELECT x.DUE FROM {S}.BILL x WHERE x.CUSTOMERID = b.CUSTOMERID
                          AND x.DELETEDFLAG = 0 AND x.CLOSINGDATE = b.PREVIOUSDATE), 0))
           OR abs(b.DUE) > {AMOUNTMAX}
           OR EXISTS (SELECT 1 FROM {S}.BILL x WHERE x.CUSTOMERID = b.CUSTOMERID
                       AND x.DELETEDFLAG = 0 AND x.ID <> b.ID AND x.CLOSINGDATE < b.CLOSINGDATE
                       AND (b.PREVIOUSDATE IS NULL OR x.CLOSINGDATE > b.PREVIOUSDATE))
         END
   LIMIT 1;
  IF v_bad IS NOT NULL THEN
    IF v_why = 'cancelled' THEN
      RAISE EXCEPTION 'velmora: cancelled invoice % still holds slips', v_bad {RULE};
    ELSIF v_why = 'alien' THEN
      RAISE EXCEPTION 'velmora: invoice % holds a slip that is not its own', v_bad {RULE};
    END IF;
    RAISE EXCEPTION 'velmora: the totals of invoice % disagree with its slips and payments', v_bad {RULE};
  END IF;
  DELETE FROM {S}.VELMORA_SLIPMARK WHERE TXID = NEW.TXID;
  DELETE FROM {S}.VELMORA_BILLMARK WHERE TXID = NEW.TXID;
  DELETE FROM {S}.VELMORA_CHECKDUE WHERE TXID = NEW.TXID;
  RETURN NULL;
END
$fn$)"));

    // Slips: written with the sales right; once delivered only the closing
    // moves one into an invoice and back out.
    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_slip_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt THEN
    IF TG_OP = 'INSERT' THEN
      IF r & {ChangeSlip} = 0 THEN
        RAISE EXCEPTION 'velmora: % may not write slips', session_user {DENY};
      END IF;
      IF NEW.DELETEDFLAG <> 0 OR NEW.STATE <> 0 OR NEW.BILLID IS NOT NULL THEN
        RAISE EXCEPTION 'velmora: a slip starts entered' {DENY};
      END IF;
      IF NEW.COUNTERSLIPID IS NOT NULL AND NOT EXISTS (SELECT 1 FROM {S}.SLIP
         WHERE ID = NEW.COUNTERSLIPID AND STATE > 0 AND COUNTERSLIPID IS NULL) THEN
        RAISE EXCEPTION 'velmora: only a delivered slip is countered' {RULE};
      END IF;
    ELSE
      IF NEW.COUNTERSLIPID IS DISTINCT FROM OLD.COUNTERSLIPID THEN
        RAISE EXCEPTION 'velmora: what a slip counters stays' {DENY};
      END IF;
      IF OLD.STATE > 0 OR NEW.STATE = 2 OR NEW.BILLID IS NOT NULL THEN
        IF (NEW.STATE, NEW.BILLID) IS DISTINCT FROM (OLD.STATE, OLD.BILLID)
           AND r & {RunClosing} = 0 THEN
          RAISE EXCEPTION 'velmora: % may not close slips', session_user {DENY};
        END IF;
        IF (NEW.CUSTOMERID, NEW.SLIPDATE, NEW.DELIVERYDATE, NEW.MEMO, NEW.SALES10, NEW.TAX10,
            NEW.SALES8, NEW.TAX8, NEW.TOTAL, NEW.DELETEDFLAG)
           IS DISTINCT FROM (OLD.CUSTOMERID, OLD.SLIPDATE, OLD.DELIVERYDATE, OLD.MEMO, OLD.SALES10,
            OLD.TAX10, OLD.SALES8, OLD.TAX8, OLD.TOTAL, OLD.DELETEDFLAG)
           OR NOT ((OLD.STATE = 1 AND NEW.STATE = 2) OR (OLD.STATE = 2 AND NEW.STATE = 1)
                   OR (NEW.STATE = OLD.STATE AND NEW.BILLID IS NOT DISTINCT FROM OLD.BILLID)) THEN
          RAISE EXCEPTION 'velmora: a delivered or invoiced slip is not changed' {RULE};
        END IF;
      ELSE
        IF r & {ChangeSlip} = 0 THEN
          RAISE EXCEPTION 'velmora: % may not write slips', session_user {DENY};
        END IF;
        IF OLD.DELETEDFLAG = 1 AND NEW.DELETEDFLAG = 1 THEN
          RAISE EXCEPTION 'velmora: a deleted slip is not changed' {RULE};
        END IF;
        IF NEW.STATE = 1 AND NEW.DELETEDFLAG = 1 THEN
          RAISE EXCEPTION 'velmora: a deleted slip is not delivered' {RULE};
        END IF;
      END IF;
    END IF;
    -- Held till the end, so that the customer is not marked deleted meanwhile.
    IF NEW.DELETEDFLAG = 0 AND (TG_OP = 'INSERT' OR NEW.CUSTOMERID <> OLD.CUSTOMERID
       OR OLD.DELETEDFLAG = 1) AND NOT {S}.velmora_hold_live('CUSTOMER', NEW.CUSTOMERID) THEN
      RAISE EXCEPTION 'velmora: customer % is deleted', NEW.CUSTOMERID {RULE};
    END IF;
  END IF;)") +
        stamps + footer);

    // A line may change only while its slip is entered (STATE 0) and not deleted; the share lock
    // keeps it so until commit, and needs the UPDATE grant on SLIP given below. The sign rule
    // compares two booleans: on an ordinary slip quantity 5 passes and -5 fails, on a counter-slip
    // the reverse. The product is looked up only for a new line or a changed product, so a line
    // can still be corrected after its product was marked deleted.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_slipline_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  r integer := {S}.velmora_write_rights();
  v_slip integer;
  v_counter boolean;
BEGIN
  IF TG_OP = 'DELETE' THEN
    v_slip := OLD.SLIPID;
  ELSE
    v_slip := NEW.SLIPID;
  END IF;
  IF NOT {S}.velmora_exempt() THEN
    IF r & {ChangeSlip} = 0 THEN
      RAISE EXCEPTION 'velmora: % may not write slips', session_user {DENY};
    END IF;
    IF TG_OP = 'UPDATE' AND (NEW.SLIPID, NEW.LINENO) IS DISTINCT FROM (OLD.SLIPID, OLD.LINENO) THEN
      RAISE EXCEPTION 'velmora: a line stays on its slip' {DENY};
    END IF;
    -- The slip stays entered until this transaction ends.
    SELECT (COUNTERSLIPID IS NOT NULL) INTO v_counter FROM {S}.SLIP
     WHERE ID = v_slip AND STATE = 0 AND DELETEDFLAG = 0 FOR SHARE;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'velmora: the lines of a delivered, invoiced or deleted slip are not changed' {RULE};
    END IF;
    -- Goods go back only on a counter-slip, and only back.
    IF TG_OP <> 'DELETE' AND v_counter <> (NEW.QUANTITY < 0) THEN
      RAISE EXCEPTION 'velmora: a sales line ships, a counter-slip''s line takes back' {RULE};
    END IF;
    IF TG_OP <> 'DELETE' AND (TG_OP = 'INSERT' OR NEW.PRODUCTID <> OLD.PRODUCTID)
       AND NOT {S}.velmora_hold_live('PRODUCT', NEW.PRODUCTID) THEN
      RAISE EXCEPTION 'velmora: product % is deleted', NEW.PRODUCTID {RULE};
    END IF;
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$fn$)"));

    // Each line's shipment follows the line and its slip; the owner writes
    // it, marking the transaction so that the movements' guard lets these
    // writes (and no others of the owner's functions) through.
    const QString syncLine = QStringLiteral(R"(
  UPDATE {S}.STOCK SET PRODUCTID = l.PRODUCTID, NUMBER = -l.QUANTITY, MEMO = l.MEMO,
         DATE = s.SLIPDATE,
         DUEDATE = CASE WHEN l.QUANTITY > 0 OR s.STATE > 0 THEN s.DELIVERYDATE END,
         CONFIRMEDFLAG = CASE WHEN s.STATE > 0 THEN 1 ELSE 0 END, DELETEDFLAG = s.DELETEDFLAG
   WHERE SLIPID = l.SLIPID AND SLIPLINENO = l.LINENO
     AND (PRODUCTID, NUMBER, MEMO, DATE, DUEDATE, CONFIRMEDFLAG, DELETEDFLAG) IS DISTINCT FROM
         (l.PRODUCTID, -l.QUANTITY, l.MEMO, s.SLIPDATE,
          CASE WHEN l.QUANTITY > 0 OR s.STATE > 0 THEN s.DELIVERYDATE END,
          CASE WHEN s.STATE > 0 THEN 1 ELSE 0 END, s.DELETEDFLAG);
  IF NOT EXISTS (SELECT 1 FROM {S}.STOCK WHERE SLIPID = l.SLIPID AND SLIPLINENO = l.LINENO) THEN
    INSERT INTO {S}.STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, DUEDATE, SLIPID,
                           SLIPLINENO, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG)
    VALUES (l.PRODUCTID, s.SLIPDATE, -l.QUANTITY, l.MEMO, CASE WHEN s.STATE > 0 THEN 1 ELSE 0 END,
            CASE WHEN l.QUANTITY > 0 OR s.STATE > 0 THEN s.DELIVERYDATE END, l.SLIPID, l.LINENO,
            session_user, {S}.velmora_now(), session_user, {S}.velmora_now(), s.DELETEDFLAG);
  END IF;)");
    // The sync text is spliced in twice and relies on the records s (slip) and l (line) being set.
    // A line of 5 on an entered slip gives a STOCK row of -5, unconfirmed and due on the delivery
    // date; a counter-slip's -5 gives +5 with no due date until delivery. A removed line only
    // flags its movement deleted, and a line entered again under the same number revives that row.
    // The mark must be inserted before the first write to STOCK and deleted after the last.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_slip_shipments() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DECLARE
  s record;
  l record;
  v_mark bigint := pg_current_xact_id()::text::bigint;
BEGIN
  INSERT INTO {S}.VELMORA_SLIPSYNC (TXID) VALUES (v_mark);
  IF TG_TABLE_NAME = 'slipline' THEN
    IF TG_OP = 'DELETE' THEN
      UPDATE {S}.STOCK SET DELETEDFLAG = 1
       WHERE SLIPID = OLD.SLIPID AND SLIPLINENO = OLD.LINENO AND DELETEDFLAG = 0;
    ELSE
      SELECT * INTO s FROM {S}.SLIP WHERE ID = NEW.SLIPID;
      l := NEW;)") +
        syncLine + QStringLiteral(R"(
    END IF;
  ELSE
    s := NEW;
    FOR l IN SELECT * FROM {S}.SLIPLINE WHERE SLIPID = NEW.ID LOOP)") +
        syncLine + QStringLiteral(R"(
    END LOOP;
  END IF;
  DELETE FROM {S}.VELMORA_SLIPSYNC WHERE TXID = v_mark;
  RETURN NULL;
END
$fn$)"));

    // Invoices: made and cancelled by the closing; their sums never change.
    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_bill_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt THEN
    IF r & {RunClosing} = 0 THEN
      RAISE EXCEPTION 'velmora: % may not close', session_user {DENY};
    END IF;
    IF TG_OP = 'INSERT' AND NEW.DELETEDFLAG <> 0 THEN
      RAISE EXCEPTION 'velmora: an invoice starts open' {DENY};
    END IF;
    IF TG_OP = 'UPDATE' AND ((NEW.CUSTOMERID, NEW.CLOSINGDATE, NEW.PREVIOUSDATE, NEW.PREVIOUS,
        NEW.PAID, NEW.CARRIED, NEW.SALES10, NEW.TAX10, NEW.SALES8, NEW.TAX8, NEW.DUE)
        IS DISTINCT FROM (OLD.CUSTOMERID, OLD.CLOSINGDATE, OLD.PREVIOUSDATE, OLD.PREVIOUS,
        OLD.PAID, OLD.CARRIED, OLD.SALES10, OLD.TAX10, OLD.SALES8, OLD.TAX8, OLD.DUE)
        OR OLD.DELETEDFLAG = 1) THEN
      RAISE EXCEPTION 'velmora: an invoice is not changed, only cancelled' {RULE};
    END IF;
    IF TG_OP = 'UPDATE' AND EXISTS (SELECT 1 FROM {S}.PAYMENT WHERE CUSTOMERID = OLD.CUSTOMERID
       AND DELETEDFLAG = 0 AND PAYDATE > OLD.CLOSINGDATE) THEN
      RAISE EXCEPTION 'velmora: invoice % has payments set against it', OLD.ID {RULE};
    END IF;
    IF TG_OP = 'UPDATE' AND EXISTS (SELECT 1 FROM {S}.BILL WHERE CUSTOMERID = OLD.CUSTOMERID
       AND DELETEDFLAG = 0 AND CLOSINGDATE > OLD.CLOSINGDATE) THEN
      RAISE EXCEPTION 'velmora: only the latest invoice of a customer is cancelled' {RULE};
    END IF;
  END IF;)") +
        stamps + footer);

    // Payments: never within a closed period, so that no invoice's paid sum
    // moves under it.
    add(QStringLiteral("CREATE OR REPLACE FUNCTION {S}.velmora_payment_guard() ") + header +
        QStringLiteral(R"(
  IF NOT exempt THEN
    IF r & {ChangePayment} = 0 THEN
      RAISE EXCEPTION 'velmora: % may not enter payments', session_user {DENY};
    END IF;
    IF TG_OP = 'INSERT' THEN
      IF NEW.DELETEDFLAG <> 0 THEN
        RAISE EXCEPTION 'velmora: a payment starts live' {DENY};
      END IF;
      IF NOT {S}.velmora_hold_live('CUSTOMER', NEW.CUSTOMERID) THEN
        RAISE EXCEPTION 'velmora: customer % is deleted', NEW.CUSTOMERID {RULE};
      END IF;
    ELSIF (NEW.CUSTOMERID, NEW.PAYDATE, NEW.AMOUNT, NEW.KIND, NEW.MEMO)
          IS DISTINCT FROM (OLD.CUSTOMERID, OLD.PAYDATE, OLD.AMOUNT, OLD.KIND, OLD.MEMO) THEN
      RAISE EXCEPTION 'velmora: a payment is not changed, only deleted' {RULE};
    END IF;
    IF EXISTS (SELECT 1 FROM {S}.BILL WHERE CUSTOMERID = NEW.CUSTOMERID AND DELETEDFLAG = 0
               AND CLOSINGDATE >= NEW.PAYDATE) THEN
      RAISE EXCEPTION 'velmora: the payment falls in a closed period' {RULE};
    END IF;
  END IF;)") +
        stamps + footer);

    // Written out in full because the stamps differ: OFFICE gets only the LAST pair, and they are
    // set even for an exempt copy. The ID is pinned because velmora_check_marked reads the
    // rounding rule from the row with ID 1. In PostgreSQL & binds tighter than =, unlike in C++,
    // so the test needs no parentheses.
    add(QStringLiteral(R"(CREATE OR REPLACE FUNCTION {S}.velmora_office_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
  IF NOT {S}.velmora_exempt() AND {S}.velmora_write_rights() & {SetOffice} = 0 THEN
    RAISE EXCEPTION 'velmora: % may not set the office', session_user {DENY};
  END IF;
  NEW.ID := OLD.ID;
  NEW.LASTUSER := session_user;
  NEW.LASTDATE := {S}.velmora_now();
  RETURN NEW;
END
$fn$)"));
    // Lengths, dates and amounts as the components check them.
    const struct {
        // Table the constraint belongs to, added to the schema by the loop below.
        const char* table;
        // Constraint name. It is also the handle for dropping the earlier constraint, so renaming
        // an entry would leave the old rule in force beside the new one.
        const char* name;
        // An SQL condition whose placeholders are filled by add(). The {13} in the registration
        // pattern comes through untouched because no key has that name. As with every CHECK, a
        // condition that works out to NULL counts as met.
        const char* check;
    } checks[] = {
        {"OFFICE", "OFFICE_REGISTRATION", "REGISTRATION = '' OR REGISTRATION ~ '^T[0-9]{13}$'"},
        {"OFFICE", "OFFICE_LENGTHS",
         "char_length(NAME) <= {TEXT} AND char_length(ADDRESS) <= {TEXT} AND "
         "char_length(TELEPHONE) <= {TEXT} AND char_length(BANK) <= {TEXT}"},
        {"SLIP", "SLIP_LENGTHS", "char_length(MEMO) <= {MEMO}"},
        {"SLIP", "SLIP_DATES",
         "SLIPDATE BETWEEN {EARLIEST} AND {LATEST} AND DELIVERYDATE BETWEEN {EARLIEST} AND "
         "{LATEST}"},
        {"SLIPLINE", "SLIPLINE_LENGTHS", "char_length(MEMO) <= {MEMO}"},
        {"SLIPLINE", "SLIPLINE_AMOUNTS", "UNITPRICE <= {LINEMAX} AND abs(AMOUNT) <= {LINEMAX}"},
        {"PAYMENT", "PAYMENT_LENGTHS", "char_length(MEMO) <= {MEMO}"},
        {"PAYMENT", "PAYMENT_DATES", "PAYDATE BETWEEN {EARLIEST} AND {LATEST}"},
        {"PAYMENT", "PAYMENT_AMOUNT", "AMOUNT BETWEEN 1 AND {AMOUNTMAX}"},
    };
    // Dropped and added on every run, so that a limit changed in FieldRules.h or Tax.h replaces
    // the one the server held before.
    for (const auto& c : checks) {
        add(QStringLiteral("ALTER TABLE {S}.%1 DROP CONSTRAINT IF EXISTS %2")
                .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.name)));
        // NOT VALID skips the rows already there, so an office holding an older row outside the
        // limits can still take the new rules. Every later insert or update is checked in full,
        // though: changing any column of such a row fails until the offending value is put right
        // too.
        add(QStringLiteral("ALTER TABLE {S}.%1 ADD CONSTRAINT %2 CHECK (%3) NOT VALID")
                .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.name),
                     QString::fromLatin1(c.check)));
    }

    // The guards run BEFORE the row is written, so they can both refuse it and overwrite its
    // stamps.
    const struct {
        const char* table;
        // SLIP, BILL and PAYMENT have no DELETE here because the application role gets neither a
        // grant nor a policy for deleting them; they are flagged through DELETEDFLAG, which is an
        // update. OFFICE likewise has no insert to guard.
        const char* events;
    } guards[] = {{"SLIP", "INSERT OR UPDATE"},
                  {"SLIPLINE", "INSERT OR UPDATE OR DELETE"},
                  {"BILL", "INSERT OR UPDATE"},
                  {"PAYMENT", "INSERT OR UPDATE"},
                  {"OFFICE", "UPDATE"}};
    for (const auto& g : guards) {
        // The name serves twice: as it stands for the table and trigger, and in lower case for the
        // function. SLIP gives SLIP_GUARD calling velmora_slip_guard(), so a new entry in the list
        // needs a function named to match.
        const QString name = QString::fromLatin1(g.table);
        add(QStringLiteral("DROP TRIGGER IF EXISTS %1_GUARD ON {S}.%1").arg(name));
        add(QStringLiteral("CREATE TRIGGER %1_GUARD BEFORE %2 ON {S}.%1 "
                           "FOR EACH ROW EXECUTE FUNCTION {S}.velmora_%3_guard()")
                .arg(name, QString::fromLatin1(g.events), name.toLower()));
    }
    add(QStringLiteral("DROP TRIGGER IF EXISTS SLIPLINE_SHIPMENT ON {S}.SLIPLINE"));
    // Runs after the line guard has accepted the row, once for each line. It reads the slip's
    // dates and state by SLIPID, so the slip has to be written before its lines.
    add(QStringLiteral("CREATE TRIGGER SLIPLINE_SHIPMENT AFTER INSERT OR UPDATE OR DELETE ON "
                       "{S}.SLIPLINE FOR EACH ROW EXECUTE FUNCTION {S}.velmora_slip_shipments()"));
    add(QStringLiteral("DROP TRIGGER IF EXISTS SLIP_SHIPMENTS ON {S}.SLIP"));
    // UPDATE only, since a slip just inserted has no lines yet. The listed columns are exactly
    // those the sync copies from the slip; if it comes to use another, that column must be added
    // both here and in the WHEN condition. Delivery (STATE 0 to 1) crosses zero and confirms the
    // movements, while closing (1 to 2) does not, so moving a slip into an invoice leaves STOCK
    // alone.
    add(QStringLiteral("CREATE TRIGGER SLIP_SHIPMENTS AFTER UPDATE OF SLIPDATE, DELIVERYDATE, "
                       "STATE, DELETEDFLAG ON {S}.SLIP FOR EACH ROW WHEN "
                       "((OLD.STATE > 0) <> (NEW.STATE > 0) OR OLD.DELETEDFLAG <> NEW.DELETEDFLAG "
                       "OR OLD.SLIPDATE <> NEW.SLIPDATE OR OLD.DELIVERYDATE <> NEW.DELIVERYDATE) "
                       "EXECUTE FUNCTION {S}.velmora_slip_shipments()"));
    // Checked at commit (see velmora_mark_touched): a slip is written before
    // its lines, an invoice before the slips it takes.
    for (const char* table : {"SLIP", "SLIPLINE", "BILL"})
        add(QStringLiteral("DROP TRIGGER IF EXISTS %1_TOTALS ON {S}.%1")
                .arg(QString::fromLatin1(table)));
    // The row-by-row checks these replace.
    add(QStringLiteral("DROP FUNCTION IF EXISTS {S}.velmora_slip_totals(), "
                       "{S}.velmora_check_slip(integer), {S}.velmora_check_bill(integer)"));
    // PAYMENT is not among these tables although an invoice's PAID is summed from it:
    // velmora_payment_guard refuses a payment dated on or before the closing date of one of the
    // customer's live invoices, and so keeps that sum still.
    for (const char* table : {"SLIP", "SLIPLINE", "BILL"}) {
        const QString name = QString::fromLatin1(table);
        // PostgreSQL allows a trigger with transition tables only one event, hence three triggers
        // for each table. The names vlm_new and vlm_old must be the ones velmora_mark_touched
        // reads.
        for (const auto& [event, transition] :
             {std::pair{"INSERT", "NEW TABLE AS vlm_new"},
              std::pair{"UPDATE", "OLD TABLE AS vlm_old NEW TABLE AS vlm_new"},
              std::pair{"DELETE", "OLD TABLE AS vlm_old"}}) {
            const QString trigger =
                QStringLiteral("%1_MARK_%2").arg(name, QString::fromLatin1(event));
            add(QStringLiteral("DROP TRIGGER IF EXISTS %1 ON {S}.%2").arg(trigger, name));
            // Fired once for a statement, however many rows it wrote: inserting a hundred lines of
            // one slip makes one call and one mark.
            add(QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON {S}.%3 REFERENCING %4 "
                               "FOR EACH STATEMENT EXECUTE FUNCTION {S}.velmora_mark_touched()")
                    .arg(trigger, QString::fromLatin1(event), name,
                         QString::fromLatin1(transition)));
        }
    }
    add(QStringLiteral("DROP TRIGGER IF EXISTS VELMORA_CHECKDUE_CHECK ON {S}.VELMORA_CHECKDUE"));
    // A constraint trigger can be put off to commit but must be a row trigger, which is why a row
    // in VELMORA_CHECKDUE stands for the work to do. Run at once, the check would refuse every new
    // slip, whose totals are written before it has lines. It fires on INSERT alone, so the check's
    // own deletion of the row does not call it again.
    add(QStringLiteral("CREATE CONSTRAINT TRIGGER VELMORA_CHECKDUE_CHECK AFTER INSERT ON "
                       "{S}.VELMORA_CHECKDUE DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                       "EXECUTE FUNCTION {S}.velmora_check_marked()"));

    // Who sees and changes which rows.
    const struct {
        // Table the policies are for; it also begins their names, as in SLIP_READ.
        const char* table;
        // Condition for seeing a row. For slips and payments the flagged ones show only to those
        // who may change them. The OR is kept in parentheses because the loop joins this text to
        // the change condition with AND.
        QString read;
        // Condition for inserting; the plain false for OFFICE means the application role can never
        // add a second office row.
        QString add;
        // Condition for updating. SLIP admits the closing right too, because the closing sets
        // STATE and BILLID; which of the two rights covers which change is settled row by row in
        // velmora_slip_guard.
        QString change;
    } policies[] = {
        {"SLIP", QStringLiteral("{R} <> 0 AND (DELETEDFLAG = 0 OR {R} & {ChangeSlip} <> 0)"),
         QStringLiteral("{R} & {ChangeSlip} <> 0"),
         QStringLiteral("{R} & ({ChangeSlip} | {RunClosing}) <> 0")},
        {"SLIPLINE", QStringLiteral("{R} <> 0"), QStringLiteral("{R} & {ChangeSlip} <> 0"),
         QStringLiteral("{R} & {ChangeSlip} <> 0")},
        {"BILL", QStringLiteral("{R} <> 0"), QStringLiteral("{R} & {RunClosing} <> 0"),
         QStringLiteral("{R} & {RunClosing} <> 0")},
        {"PAYMENT", QStringLiteral("{R} <> 0 AND (DELETEDFLAG = 0 OR {R} & {ChangePayment} <> 0)"),
         QStringLiteral("{R} & {ChangePayment} <> 0"),
         QStringLiteral("{R} & {ChangePayment} <> 0")},
        {"OFFICE", QStringLiteral("{R} <> 0"), QStringLiteral("false"),
         QStringLiteral("{R} & {SetOffice} <> 0")},
    };
    for (const auto& p : policies) {
        const QString name = QString::fromLatin1(p.table);
        // Enabled but not forced, so the tables' owner is not bound by the policies. The SECURITY
        // DEFINER functions depend on that when the owner has created them: velmora_check_marked
        // has to add up every line, slip and payment, not only those the login may see.
        add(QStringLiteral("ALTER TABLE {S}.%1 ENABLE ROW LEVEL SECURITY").arg(name));
        // REMOVE is dropped for every table though only SLIPLINE is given one again, after the
        // loop.
        for (const char* policy : {"READ", "ADD", "CHANGE", "REMOVE"})
            add(QStringLiteral("DROP POLICY IF EXISTS %1_%2 ON {S}.%1")
                    .arg(name, QString::fromLatin1(policy)));
        add(QStringLiteral("CREATE POLICY %1_READ ON {S}.%1 FOR SELECT TO {ROLE} USING (%2)")
                .arg(name, p.read));
        add(QStringLiteral("CREATE POLICY %1_ADD ON {S}.%1 FOR INSERT TO {ROLE} WITH CHECK (%2)")
                .arg(name, p.add));
        // Without WITH CHECK, PostgreSQL would hold the new row to the USING condition as well.
        // Here that condition only picks the rows that may be updated; which values the row may
        // take is left to the guards.
        add(QStringLiteral("CREATE POLICY %1_CHANGE ON {S}.%1 FOR UPDATE TO {ROLE} "
                           "USING (%2 AND %3) WITH CHECK (true)")
                .arg(name, p.change, p.read));
    }
    // The only policy for DELETE in this list. With row security on and no such policy, a delete
    // by the application role finds no rows, so the other four tables keep theirs.
    add(QStringLiteral("CREATE POLICY SLIPLINE_REMOVE ON {S}.SLIPLINE FOR DELETE TO {ROLE} "
                       "USING ({R} & {ChangeSlip} <> 0)"));

    // Exactly the columns the operations write.
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, COUNTERSLIPID, "
                       "SALES10, TAX10, SALES8, TAX8, TOTAL, MADEUSER, MADEDATE, LASTUSER, "
                       "LASTDATE, DELETEDFLAG), "
                       "UPDATE (CUSTOMERID, SLIPDATE, DELIVERYDATE, MEMO, STATE, BILLID, SALES10, "
                       "TAX10, SALES8, TAX8, TOTAL, LASTUSER, LASTDATE, DELETEDFLAG) "
                       "ON {S}.SLIP TO {ROLE}"));
    // SLIPID and LINENO can be given on insert but not updated, in step with the guard's rule that
    // a line stays on its slip. They are also what ties the line to its STOCK row, which would be
    // orphaned if they moved.
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (SLIPID, LINENO, PRODUCTID, QUANTITY, UNITPRICE, TAXRATE, AMOUNT, "
                       "MEMO), UPDATE (PRODUCTID, QUANTITY, UNITPRICE, TAXRATE, AMOUNT, MEMO), "
                       "DELETE ON {S}.SLIPLINE TO {ROLE}"));
    // Past its insert an invoice can only be flagged and stamped. PREVIOUSDATE matters beyond
    // display: with a closing on 31 March and a previous one on 28 February, the check wants PAID
    // to be the payments after 28 February up to and including 31 March, and PREVIOUS to equal the
    // DUE of the live invoice closed on 28 February, or 0 if there is none.
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (CUSTOMERID, CLOSINGDATE, PREVIOUSDATE, PREVIOUS, PAID, CARRIED, "
                       "SALES10, TAX10, SALES8, TAX8, DUE, MADEUSER, MADEDATE, LASTUSER, LASTDATE, "
                       "DELETEDFLAG), UPDATE (LASTUSER, LASTDATE, DELETEDFLAG) "
                       "ON {S}.BILL TO {ROLE}"));
    // Amount, date and customer are fixed once entered, so a wrong payment is corrected by
    // flagging it and entering another. The stamp columns are granted because the statements name
    // them; the guard then sets their values.
    add(QStringLiteral("GRANT SELECT, "
                       "INSERT (CUSTOMERID, PAYDATE, AMOUNT, KIND, MEMO, MADEUSER, MADEDATE, "
                       "LASTUSER, LASTDATE, DELETEDFLAG), UPDATE (LASTUSER, LASTDATE, DELETEDFLAG) "
                       "ON {S}.PAYMENT TO {ROLE}"));
    // No INSERT or DELETE: the office row must already exist, and through this role it can only be
    // edited.
    add(QStringLiteral("GRANT SELECT, UPDATE (NAME, ADDRESS, TELEPHONE, REGISTRATION, BANK, "
                       "ROUNDING, LASTUSER, LASTDATE) ON {S}.OFFICE TO {ROLE}"));
    // EXECUTE on a trigger function is checked when the trigger is created, not when it fires, so
    // the triggers above go on working for every login. What the revoke stops is other roles
    // attaching these functions to tables of their own.
    add(QStringLiteral("REVOKE ALL ON FUNCTION {S}.velmora_slip_shipments(), "
                       "{S}.velmora_slip_guard(), {S}.velmora_slipline_guard(), "
                       "{S}.velmora_bill_guard(), {S}.velmora_payment_guard(), "
                       "{S}.velmora_office_guard(), {S}.velmora_mark_touched(), "
                       "{S}.velmora_check_marked() FROM PUBLIC"));
    // Works on the absolute amount and restores the sign, so a counter-slip's tax mirrors the
    // original: with no addend, 1234 at 8% gives 9872 / 100 = 98 and -1234 gives -98. An invoice
    // is taxed on its summed sales, not by adding up its slips' taxes: three slips of 105 at 10%
    // carry 10 each, yet the invoice's 315 gives 31.
    add(QStringLiteral("GRANT EXECUTE ON FUNCTION {S}.velmora_tax(bigint, integer, integer) "
                       "TO PUBLIC"));
    return whereSalesTables(statements, v);
}

// Makes the version and notify triggers of the sales tables. CREATE TRIGGER needs its function to
// exist, so velmora_version() and velmora_notify() must be in the schema before these statements
// run. They are wrapped like those of salesObjects and can likewise be repeated.
QStringList salesVersioning(const QString& schemaName)
{
    const QMap<QString, QString> v = salesNames(schemaName);
    QStringList statements;
    // SLIPLINE is not listed, so a write to lines alone fires neither trigger; it takes a write to
    // the slip itself.
    for (const char* table : {"SLIP", "BILL", "PAYMENT", "OFFICE"}) {
        const QString name = QString::fromLatin1(table);
        // BEFORE row triggers fire in order of name, so SLIP_GUARD comes ahead of SLIP_VERSION and
        // the version trigger gets the row as the guard left it. A new name for either must keep
        // that order. The notify trigger runs once for a statement, even one that changed no row.
        statements
            << fill(QStringLiteral("DROP TRIGGER IF EXISTS %1_VERSION ON {S}.%1"), v).arg(name)
            << fill(QStringLiteral("CREATE TRIGGER %1_VERSION BEFORE INSERT OR UPDATE ON "
                                   "{S}.%1 FOR EACH ROW EXECUTE FUNCTION "
                                   "{S}.velmora_version()"),
                    v)
                   .arg(name)
            << fill(QStringLiteral("DROP TRIGGER IF EXISTS %1_NOTIFY ON {S}.%1"), v).arg(name)
            << fill(QStringLiteral("CREATE TRIGGER %1_NOTIFY AFTER INSERT OR UPDATE OR "
                                   "DELETE ON {S}.%1 FOR EACH STATEMENT EXECUTE FUNCTION "
                                   "{S}.velmora_notify()"),
                    v)
                   .arg(name);
    }
    return whereSalesTables(statements, v);
}

} // namespace velmora::pgschema
