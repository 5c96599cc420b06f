#pragma once

// What differs between the list windows. One FormBrowser class runs them
// all; everything that is not the same for customers, products, stock
// movements, sales slips and invoices is written down here, once per window.

#include "Components.h"
#include "GridFormat.h"
#include "RowSet.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class QWidget;

namespace velmora {

enum class BrowserKind { Customer, Product, Stock, Slip, Bill };
inline constexpr int kBrowserKinds = 5;

// A question built from the current row: prefix + the field's text + suffix.
struct RowQuestion {
    QString prefix;
    QString field;
    QString suffix;
};

// The stock window's filter: bits (IProduct's Filter bits) and four bounds,
// each Null or a text.
struct StockFilter {
    qint32 FilterFlag = 0;
    QVariant startDate;
    QVariant endDate;
    QVariant startDueDate;
    QVariant endDueDate;
};

// A command of one list beyond the common ones (the slips' 出荷, the
// invoices' 締め処理), a button in the command frame's lower row.
struct ListCommand {
    QString name; // objectName
    QString caption;
    qint32 mask;   // shown for these rights
    bool needsRow; // enabled only on a current row that is not deleted
    // Whether the current row (values by upper-case column name) allows it;
    // null: any row.
    bool (*allows)(const QVariantMap& row);
    // Asks what it must and runs: `id` and `version` are the current row's
    // (0 and -1 without one). Returns the record to put the cursor on, or
    // nothing when the user went back. Throws ComponentError (ConflictError
    // when the row moved on meanwhile).
    std::optional<qint32> (*run)(QWidget* parent, qint32 id, qint32 version,
                                 const QVariantMap& row);
};

struct BrowserTable {
    BrowserKind kind;
    QString formName; // objectName of the window
    QString caption;
    int clientWidth;  // twips
    int clientHeight; // twips
    int naviHeight;   // height of FRAME_NAVI, twips
    QString gridName;
    QString initialSort;
    QString searchField; // the search column a new window starts on

    qint32 maskNewDelete;   // BTN_NEW/BTN_DELETE shown, BTN_EDIT captioned 編集
    qint32 maskUndelete;    // BTN_UNDELETE shown
    qint32 maskRowDelete;   // the row rule sets BTN_DELETE
    qint32 maskRowUndelete; // the row rule may enable BTN_UNDELETE
    qint32 maskDeleteStays; // a deleted record stays listed for these users

    RowQuestion deleteQuestion;
    RowQuestion undeleteQuestion;
    QString deleteTitle;
    QString undeleteTitle;
    QString loadErrorTitle;
    QString printTitle;
    QString invalidSearchText; // the search's message when the find cannot read the text

    QList<GridColumnDef> columns;

    // Server calls, each on a component object of its own that is released
    // before the call returns. They throw ComponentError.
    // `filter` is the stock window's filter while it is switched on, else null.
    std::unique_ptr<RowSet> (*loadList)(const StockFilter* filter);
    // `version`: the record's VERSION as the list showed it, so that a record
    // changed meanwhile is refused (ConflictError); -1 for a list without it.
    // The list's rows changed since `since`, under the same filter (and,
    // for a list with shownNames, the names changed meanwhile).
    ListChanges (*listChanges)(const ChangeMark& since, const StockFilter* filter);
    // A list that shows another table's names beside its own rows (the
    // stock list, each movement's product): the column holding the other
    // record's ID and the column showing its name. Empty: none.
    struct ShownNames {
        QString idField;
        QString nameField;
    };
    ShownNames shownNames;
    void (*deleteRecord)(qint32 id, qint32 version);
    void (*undeleteRecord)(qint32 id, qint32 version);

    // Editor entries: prepare the editor, show it modally, and return the ID
    // it reports afterwards (-1 when a new record was not saved).
    qint32 (*newRecord)();
    qint32 (*editRecord)(qint32 id);

    // Whether a live row may be deleted (null: any); a delivered slip, say,
    // cannot.
    bool (*mayDelete)(const QVariantMap& row) = nullptr;
    QList<ListCommand> commands;

    static const BrowserTable& of(BrowserKind kind);
};

} // namespace velmora
