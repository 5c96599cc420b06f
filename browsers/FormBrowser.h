#pragma once

// The list window of one kind of record: FormCustomer, FormProduct or
// FormStock, told apart by their BrowserTable. It loads the whole list from
// the server, shows it in its grid, keeps its commands in step with the
// current row and the user's rights, and sends every change to the server as
// one call, after which what changed comes into the list (its ListFollower)
// and the cursor goes back on the record, found by its ID. Others' changes
// come in the same way while the window is open.
// Closed, it keeps its place, shown columns, sort and search column for the
// login it ran for, and opens with them next time.

#include "BrowserTable.h"
#include "ListFollower.h"
#include "ListStream.h"
#include "Rights.h"

#include <QEventLoop>
#include <QKeySequence>
#include <QList>
#include <QMetaObject>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>

class QTimer;
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace velmora {

class ChangeBell;

class DataGrid;
class RowFilter;
class RowSet;

class FormBrowser : public QWidget {
    Q_OBJECT
public:
    explicit FormBrowser(BrowserKind kind, QWidget* parent = nullptr);
    ~FormBrowser() override;

    // The window's load: rights, commands, sort, the list and the search
    // columns. Run once, after the window has been shown.
    void Form_Load();

    const BrowserTable& table() const { return m_table; }
    DataGrid* grid() const { return DGrid; }
    // The list as last loaded; null before the first load and after a failed one.
    RowSet* recordSet() const { return g_objRec.get(); }
    qint32 rights() const { return g_lngRights; }
    const QString& sortString() const { return g_strSort; }
    bool sortAscending() const { return bSortAsc; }

    // Stock window only.
    const StockFilter& filter() const { return m_filter; }
    bool filterOn() const;

    // The login the window keeps its layout for; empty when the server did
    // not name one.
    const QString& login() const { return m_login; }

private:
    void buildControls();
    static QString withKeys(const QString& description, const QList<QKeySequence>& keys,
                            const QString& alsoKey = {});
    void bindKeys(QPushButton* command, const QList<QKeySequence>& keys, const QString& description,
                  const QString& alsoKey = {});
    // What a click on the current column's header does.
    void sortByCurrentColumn();
    void applyResizeRule();
    bool passes(qint32 mask) const { return (g_lngRights & mask & Rights::Known) != 0; }

    // The row set, or a ComponentError when the window has none.
    RowSet& rec() const;
    qint32 currentId() const;
    QString rowQuestion(const RowQuestion& question) const;
    void setRecordSet(std::shared_ptr<RowSet> rowSet);
    // The cursor on the record `id`, or on no row when the list does not
    // show it; failures (no list) are the caller's.
    void placeAt(qint32 id);
    // The same, ignoring every failure.
    void placeQuietly(qint32 id);

    bool LoadList();
    ListFollower::Source followedList();
    // This PC's copy of the list as it stands now; null: none kept.
    std::shared_ptr<ListCopy> listCopy() const;
    // After the user's own change: it, and whatever else changed, comes
    // into the list; the list is read whole when that cannot be patched.
    // Failures are reported as LoadList's.
    void bringInChanges();
    // `keep` names the search column to stay on while it is shown.
    void FillSearchFields(const QString& keep = {});
    QString searchField() const;
    QStringList shownFields() const;
    bool isColumnSort(const QString& sort) const;
    void restoreColumns(const std::optional<QStringList>& fields);
    // The window in its workspace: where it was left, else as large as its
    // columns and rows need; inside the workspace either way.
    void placeWindow(const std::optional<QRect>& saved);
    QSize firstUseSize(const QSize& frame, const QSize& workspace) const;
    void saveLayout() const;
    void rowMoved();
    // The buttons the user's rights show.
    void applyRights();
    // Others' changes into the open list, twice a second.
    void watchTick();
    // The user's rights changed on the server: the buttons follow.
    void rightsChanged(qint32 rights);
    void rowRuleList();
    void rowRuleStock();
    // The table's own commands: what the row allows, and a click.
    void rowRuleCommands();
    void runCommand(int index);

    void HeadClick(int colIndex);
    void BTN_NEW_Click();
    void BTN_EDIT_Click();
    void BTN_DELETE_Click();
    void BTN_UNDELETE_Click();
    void BTN_REFRESH_Click();
    void BTN_PRINT_Click();
    void BTN_VIEW_Click();
    void BTN_SEARCH_Click();
    void BTN_CHKSTOCK_Click();
    // A double click or Enter on a row: what BTN_EDIT does, when it may.
    void editFromGrid();
    void CHK_FILTER_Changed();
    void BTN_FILTER_Click();
    void BTN_DUE_Click();
    void BTN_CANCELDUE_Click();
    // The current row as the user sees it: its version (-1 when the list
    // has none) and its values by column.
    struct SeenRow {
        qint32 version = -1;
        QVariantMap values;
    };
    SeenRow seenRow() const;
    // Runs `act` on the record the user saw; when it changed meanwhile
    // (ConflictError), tells what changed under `title`, reloads the list
    // at the record and returns false. Other failures are shown as usual.
    bool actOnSeen(const QString& title, qint32 id, const SeenRow& seen,
                   const std::function<void()>& act);
    void confirmCommand(const QString& questionSuffix, const QString& questionTitle,
                        const QString& failureTitle, bool cancel);

    // The filter box: the grid shows only the rows whose shown texts
    // contain what is typed in it.
    void buildFilterBox();
    // A filter for the list as loaded and the columns as shown, on the text
    // in the box.
    void bindFilter();
    void TXT_FILTER_Changed();
    // The cursor never stays on a row the filter hides: it goes to the next
    // shown row (the last one, or none).
    void keepCursorShown();
    void tellFiltered(bool always);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const BrowserTable& m_table;

    std::shared_ptr<RowSet> g_objRec;
    QMetaObject::Connection m_moveConnection;
    qint32 g_lngRights = 0;
    // Reads the list, and then what changes in it.
    std::unique_ptr<ListFollower> m_follower;
    QTimer* m_watch = nullptr;
    ChangeBell* m_bell = nullptr;
    QString g_strSort;
    bool bSortAsc = false;
    StockFilter m_filter;
    QString m_login;
    // The columns the user chose in the column chooser, to be remembered.
    std::optional<QStringList> m_chosenFields;

    QGroupBox* FRAME_NAVI = nullptr;
    QPushButton* BTN_NEW = nullptr;
    QPushButton* BTN_EDIT = nullptr;
    QPushButton* BTN_DELETE = nullptr;
    QPushButton* BTN_UNDELETE = nullptr;
    QPushButton* BTN_PRINT = nullptr;
    QPushButton* BTN_REFRESH = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* TXT_SEARCH = nullptr;
    QPushButton* BTN_SEARCH = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* COMBO_SEARCHFIELD = nullptr;
    QRadioButton* OPT_UP = nullptr;
    QRadioButton* OPT_DOWN = nullptr;
    QPushButton* BTN_VIEW = nullptr;
    QPushButton* BTN_CHKSTOCK = nullptr;
    QPushButton* BTN_DUE = nullptr;
    QPushButton* BTN_CANCELDUE = nullptr;
    QCheckBox* CHK_FILTER = nullptr;
    QPushButton* BTN_FILTER = nullptr;
    // The table's own commands, in its order.
    QList<QPushButton*> m_commands;
    DataGrid* DGrid = nullptr;

    QLineEdit* TXT_FILTER = nullptr;
    RowFilter* m_rowFilter = nullptr;
    QMetaObject::Connection m_filterMoveConnection;
    // Reads the filter's texts in slices while the window is idle.
    QTimer* m_filterPrepare = nullptr;
    int m_toldShown = -1;     // the count last told in the status bar
    bool m_searching = false; // the search steps over hidden rows itself

    // A list coming in on its own thread (ListStream): shown from its
    // first chunk, usable meanwhile; what needs every row waits for the end.
    bool streamList();
    void listArrived(int rows);
    void listFinished();
    // True, and the status bar says why, while the list is still coming in.
    bool stillLoading() const;
    std::unique_ptr<ListStream> m_stream;
    QEventLoop* m_loadLoop = nullptr;
    bool m_streamShown = false;         // the grid shows its rows
    bool m_loadAgain = false;           // F5 (or a new filter) while it came in
    bool m_closeWanted = false;         // closed while it came in
    bool m_changedWhileLoading = false; // the user's own change, to bring in after
};

} // namespace velmora
