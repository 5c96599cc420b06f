#include "FormBrowser.h"

#include "ChangeBell.h"
#include "ComponentError.h"
#include "ComponentRegistry.h"
#include "ConflictError.h"
#include "DataGrid.h"
#include "Design.h"
#include "FormChkStock.h"
#include "FormImport.h"
#include "FormPrintPreview.h"
#include "FormSetGrid.h"
#include "FormStockFilter.h"
#include "Guarded.h"
#include "ListExport.h"
#include "MessageBox.h"
#include "PrintError.h"
#include "PrinterModule.h"
#include "RecordSearch.h"
#include "Rights.h"
#include "RowFilter.h"
#include "RowSet.h"
#include "ServerHooks.h"
#include "StatusNotice.h"
#include "WindowState.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <optional>

namespace velmora {

namespace {
// How often an open list asks whether others changed anything: well within
// the two seconds a change may take to show, and nearly free when nothing did.
constexpr int kWatchIntervalMs = 500;
} // namespace

namespace {

const QString kLoadFailedTitle = QStringLiteral("サーバーとの接続に失敗");
const QString kNoList =
    QStringLiteral("一覧が読み込まれていません。「最新の状態に更新」で読み込み直してください");

template <class W> W* make(QWidget* parent, const QString& name, int l, int t, int w, int h)
{
    auto* widget = new W(parent);
    widget->setObjectName(name);
    design::place(widget, l, t, w, h);
    return widget;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, int l, int t,
                    int w, int h)
{
    auto* b = make<QPushButton>(parent, name, l, t, w, h);
    b->setText(caption);
    b->setAutoDefault(false);
    return b;
}

bool isTrue(const QVariant& v)
{
    return v.isValid() && !v.isNull() && v.toBool();
}

// Without a name the window just has no layout of its own.
QString userNameOf(IUtility& utility)
{
    try {
        return utility.GetUserName();
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace

FormBrowser::FormBrowser(BrowserKind kind, QWidget* parent)
    : QWidget(parent), m_table(BrowserTable::of(kind))
{
    m_follower = std::make_unique<ListFollower>(followedList());
    setObjectName(m_table.formName);
    setWindowTitle(m_table.caption);
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    design::resizeClient(this, m_table.clientWidth, m_table.clientHeight);
}

FormBrowser::~FormBrowser()
{
    disconnect(m_moveConnection);
}

void FormBrowser::buildControls()
{
    FRAME_NAVI =
        make<QGroupBox>(this, QStringLiteral("FRAME_NAVI"), 0, 0, 9855, m_table.naviHeight);
    QWidget* f = FRAME_NAVI;
    BTN_NEW = button(f, QStringLiteral("BTN_NEW"), QStringLiteral("新規"), 120, 360, 1455, 615);
    BTN_EDIT = button(f, QStringLiteral("BTN_EDIT"), QStringLiteral("編集"), 1680, 360, 1455, 615);
    BTN_DELETE =
        button(f, QStringLiteral("BTN_DELETE"), QStringLiteral("削除"), 3240, 360, 1455, 615);
    BTN_UNDELETE =
        button(f, QStringLiteral("BTN_UNDELETE"), QStringLiteral("復帰"), 4800, 360, 1455, 615);
    BTN_PRINT =
        button(f, QStringLiteral("BTN_PRINT"), QStringLiteral("印刷..."), 6360, 360, 1455, 615);
    // Eight characters do not fit the other buttons' width in the Japanese
    // face: this one is wider, drawn to the left, keeping the usual gap to
    // BTN_PRINT and its designed right edge.
    BTN_REFRESH = button(f, QStringLiteral("BTN_REFRESH"), QStringLiteral("最新の状態に更新"), 7920,
                         360, 1695, 615);

    Frame1 = make<QGroupBox>(f, QStringLiteral("Frame1"), 120, 1080, 6255, 1215);
    Frame1->setTitle(QStringLiteral("検索"));
    TXT_SEARCH = make<QLineEdit>(Frame1, QStringLiteral("TXT_SEARCH"), 240, 240, 3255, 375);
    BTN_SEARCH =
        button(Frame1, QStringLiteral("BTN_SEARCH"), QStringLiteral("検索"), 3600, 240, 1335, 375);
    Label1 = make<QLabel>(Frame1, QStringLiteral("Label1"), 240, 840, 855, 255);
    Label1->setText(QStringLiteral("検索列"));
    COMBO_SEARCHFIELD =
        make<QComboBox>(Frame1, QStringLiteral("COMBO_SEARCHFIELD"), 960, 720, 3975, 300);
    COMBO_SEARCHFIELD->setEditable(false);
    OPT_UP = make<QRadioButton>(Frame1, QStringLiteral("OPT_UP"), 5160, 360, 855, 255);
    OPT_UP->setText(QStringLiteral("上へ"));
    OPT_DOWN = make<QRadioButton>(Frame1, QStringLiteral("OPT_DOWN"), 5160, 840, 855, 255);
    OPT_DOWN->setText(QStringLiteral("下へ"));
    OPT_DOWN->setChecked(true);
    BTN_VIEW =
        button(f, QStringLiteral("BTN_VIEW"), QStringLiteral("表示項目..."), 6480, 1920, 1335, 375);

    if (m_table.kind == BrowserKind::Product) {
        BTN_CHKSTOCK = button(f, QStringLiteral("BTN_CHKSTOCK"), QStringLiteral("在庫調査..."), 120,
                              2400, 1455, 615);
        connect(BTN_CHKSTOCK, &QPushButton::clicked, this, &FormBrowser::BTN_CHKSTOCK_Click);
    }
    if (m_table.kind == BrowserKind::Stock) {
        BTN_DUE =
            button(f, QStringLiteral("BTN_DUE"), QStringLiteral("入庫施行"), 120, 2400, 1455, 615);
        BTN_CANCELDUE = button(f, QStringLiteral("BTN_CANCELDUE"), QStringLiteral("入庫施行取消"),
                               1680, 2400, 1455, 615);
        CHK_FILTER = make<QCheckBox>(f, QStringLiteral("CHK_FILTER"), 4920, 2400, 1215, 255);
        CHK_FILTER->setText(QStringLiteral("絞り込み"));
        BTN_FILTER = button(f, QStringLiteral("BTN_FILTER"), QStringLiteral("絞り込み設定..."),
                            5160, 2760, 1695, 375);
        connect(BTN_DUE, &QPushButton::clicked, this, &FormBrowser::BTN_DUE_Click);
        connect(BTN_CANCELDUE, &QPushButton::clicked, this, &FormBrowser::BTN_CANCELDUE_Click);
        // Every change of state, whoever makes it, runs the filter behaviour.
        connect(CHK_FILTER, &QCheckBox::toggled, this, &FormBrowser::CHK_FILTER_Changed);
        connect(BTN_FILTER, &QPushButton::clicked, this, &FormBrowser::BTN_FILTER_Click);
    }

    for (int i = 0; i < m_table.commands.size(); ++i) {
        const ListCommand& command = m_table.commands.at(i);
        QPushButton* b = button(f, command.name, command.caption, 120 + i * 1560, 2400, 1455, 615);
        connect(b, &QPushButton::clicked, this, [this, i] { runCommand(i); });
        m_commands << b;
    }

    DGrid = new DataGrid(this);
    DGrid->setObjectName(m_table.gridName);
    DGrid->setHeadFont(design::font(design::kPGothic, 9));
    // Digits in the Mincho face at 9 pt are hard to tell apart on screen;
    // the printout keeps its own faces.
    DGrid->setFont(design::font(design::kPGothic, 9));
    DGrid->setPrintFont(design::font(design::kPMincho, 9));
    DGrid->verticalHeader()->setDefaultSectionSize(DGrid->fontMetrics().height() + 6);
    DGrid->setColumnDefs(m_table.columns);
    ListExport::attach(DGrid, m_table.printTitle);
    // Only the lists a file can fill take an import.
    if (m_table.kind == BrowserKind::Customer || m_table.kind == BrowserKind::Product ||
        m_table.kind == BrowserKind::Stock)
        FormImport::attach(this);
    design::place(DGrid, 0, m_table.naviHeight, m_table.clientWidth,
                  std::max(0, m_table.clientHeight - m_table.naviHeight));

    connect(BTN_NEW, &QPushButton::clicked, this, &FormBrowser::BTN_NEW_Click);
    connect(BTN_EDIT, &QPushButton::clicked, this, &FormBrowser::BTN_EDIT_Click);
    connect(BTN_DELETE, &QPushButton::clicked, this, &FormBrowser::BTN_DELETE_Click);
    connect(BTN_UNDELETE, &QPushButton::clicked, this, &FormBrowser::BTN_UNDELETE_Click);
    connect(BTN_REFRESH, &QPushButton::clicked, this, &FormBrowser::BTN_REFRESH_Click);
    connect(BTN_PRINT, &QPushButton::clicked, this, &FormBrowser::BTN_PRINT_Click);
    connect(BTN_VIEW, &QPushButton::clicked, this, &FormBrowser::BTN_VIEW_Click);
    connect(BTN_SEARCH, &QPushButton::clicked, this, &FormBrowser::BTN_SEARCH_Click);
    connect(DGrid, &DataGrid::HeadClick, this, &FormBrowser::HeadClick);

    // Keyboard and mouse habits: each command has its keys, named in its
    // tooltip; Enter in the search box searches; a double click or Enter on
    // a row edits it when editing is possible.
    bindKeys(BTN_NEW, {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)},
             QStringLiteral("新しいレコードを登録します"));
    bindKeys(BTN_EDIT, {QKeySequence(Qt::Key_F2)}, QStringLiteral("選択した行を開きます"),
             QStringLiteral("Enter"));
    bindKeys(BTN_DELETE, {QKeySequence(Qt::Key_Delete)}, QStringLiteral("選択した行を削除します"));
    bindKeys(BTN_PRINT, {QKeySequence(Qt::CTRL | Qt::Key_P)},
             QStringLiteral("一覧を印刷プレビューで開きます"));
    bindKeys(BTN_REFRESH, {QKeySequence(Qt::Key_F5)},
             QStringLiteral("一覧をサーバーから読み込み直します"));
    auto* searchKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    searchKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(searchKey, &QShortcut::activated, this, [this] {
        TXT_SEARCH->setFocus(Qt::ShortcutFocusReason);
        TXT_SEARCH->selectAll();
    });
    TXT_SEARCH->setToolTip(withKeys(QStringLiteral("検索する文字。Enter で検索します"),
                                    {QKeySequence(Qt::CTRL | Qt::Key_F)}));
    // F6, beside F5: Ctrl+Shift+S means "save as" in most programs, and a
    // list that reorders itself instead would surprise.
    auto* sortKey = new QShortcut(QKeySequence(Qt::Key_F6), this);
    sortKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sortKey, &QShortcut::activated, this, &FormBrowser::sortByCurrentColumn);
    DGrid->horizontalHeader()->setToolTip(
        QStringLiteral("クリックでこの列の順に並べ替えます（カーソルのある列は %1）")
            .arg(sortKey->key().toString(QKeySequence::NativeText)));
    connect(TXT_SEARCH, &QLineEdit::returnPressed, BTN_SEARCH, &QPushButton::click);
    connect(DGrid, &QAbstractItemView::doubleClicked, this, &FormBrowser::editFromGrid);
    DGrid->installEventFilter(this);
    buildFilterBox();
}

QString FormBrowser::withKeys(const QString& description, const QList<QKeySequence>& keys,
                              const QString& alsoKey)
{
    QStringList names;
    if (!alsoKey.isEmpty())
        names << alsoKey;
    for (const QKeySequence& key : keys)
        names << key.toString(QKeySequence::NativeText);
    return description + QStringLiteral("（") + names.join(QStringLiteral("、")) +
           QStringLiteral("）");
}

void FormBrowser::bindKeys(QPushButton* command, const QList<QKeySequence>& keys,
                           const QString& description, const QString& alsoKey)
{
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // A key does what a click does, and only while the button could be
        // clicked: the rights hide some, the current row disables others.
        connect(shortcut, &QShortcut::activated, command, [command] {
            if (!command->isHidden() && command->isEnabled())
                command->click();
        });
    }
    command->setToolTip(withKeys(description, keys, alsoKey));
}

void FormBrowser::sortByCurrentColumn()
{
    const QModelIndex current = DGrid->currentIndex();
    int column = current.isValid() ? current.column() : -1;
    if (column < 0 || DGrid->isColumnHidden(column)) {
        column = -1;
        for (int i = 0; i < DGrid->Columns().Count() && column < 0; ++i) {
            if (!DGrid->isColumnHidden(i))
                column = i;
        }
    }
    if (column < 0)
        return;
    HeadClick(column);
    // The cursor stays in the column, so that the key again reverses it.
    const QModelIndex after = DGrid->currentIndex();
    if (after.isValid())
        DGrid->selectionModel()->setCurrentIndex(after.sibling(after.row(), column),
                                                 QItemSelectionModel::NoUpdate);
}

void FormBrowser::editFromGrid()
{
    if (BTN_EDIT->isEnabled())
        BTN_EDIT->click();
}

bool FormBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TXT_FILTER && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !TXT_FILTER->text().isEmpty()) {
        TXT_FILTER->clear();
        return true;
    }
    if (watched == DGrid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            if (DGrid->currentIndex().isValid())
                editFromGrid();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool FormBrowser::filterOn() const
{
    return CHK_FILTER && CHK_FILTER->isChecked();
}

// --- load -------------------------------------------------------------------

void FormBrowser::Form_Load()
{
    const bool rightsRead = guarded(this, m_table.loadErrorTitle, [&] {
        auto utility = CreateObject<IUtility>(kUtilityComponent);
        g_lngRights = utility->GetUserRights();
        m_login = userNameOf(*utility);
    });
    if (!rightsRead)
        g_lngRights = 0;
    applyRights();
    if (!rightsRead) {
        placeWindow(std::nullopt);
        return;
    }

    const ListLayout saved = ListLayout::load(m_table.formName, m_login);
    restoreColumns(saved.shownFields);
    const bool sortKept = saved.sort && isColumnSort(*saved.sort);
    g_strSort = sortKept ? *saved.sort : m_table.initialSort;
    bSortAsc = sortKept && saved.sortAscending.value_or(false);
    m_filter = StockFilter();
    LoadList();
    FillSearchFields(saved.searchField.value_or(QString()));
    placeWindow(saved.place);
    if (!m_watch) {
        m_watch = new QTimer(this);
        m_watch->setObjectName(QStringLiteral("ListWatch"));
        // The timer looks anyway: a notice the server could not send, a
        // session made again, a file (which sends none).
        connect(m_watch, &QTimer::timeout, this, [this] {
            m_bell->rearm();
            watchTick();
        });
        m_bell = new ChangeBell(this);
        m_bell->setObjectName(QStringLiteral("ListBell"));
        connect(m_bell, &ChangeBell::rang, this, &FormBrowser::watchTick);
    }
    m_watch->start(kWatchIntervalMs);
    m_bell->rearm();
}

void FormBrowser::applyRights()
{
    BTN_NEW->setVisible(passes(m_table.maskNewDelete));
    BTN_DELETE->setVisible(passes(m_table.maskNewDelete));
    BTN_EDIT->setVisible(true);
    BTN_EDIT->setText(passes(m_table.maskNewDelete) ? QStringLiteral("編集")
                                                    : QStringLiteral("詳細"));
    BTN_UNDELETE->setVisible(passes(m_table.maskUndelete));
    if (m_table.kind == BrowserKind::Stock) {
        BTN_DUE->setVisible(passes(Rights::ChangeStock));
        BTN_CANCELDUE->setVisible(passes(Rights::ManageStock));
    }
    for (int i = 0; i < m_commands.size(); ++i)
        m_commands.at(i)->setVisible(passes(m_table.commands.at(i).mask));
}

ListFollower::Source FormBrowser::followedList()
{
    ListFollower::Source source;
    // The stock window's filter as it stands at each read.
    source.read = [this] { return m_table.loadList(filterOn() ? &m_filter : nullptr); };
    source.changes = [this](const ChangeMark& since) {
        return m_table.listChanges(since, filterOn() ? &m_filter : nullptr);
    };
    source.namedIdField = m_table.shownNames.idField;
    source.nameField = m_table.shownNames.nameField;
    source.copy = [this] { return listCopy(); };
    return source;
}

std::shared_ptr<ListCopy> FormBrowser::listCopy() const
{
    // A file on this PC is read about as fast as the copy would be: only a
    // list that comes over a line keeps one.
    DatabaseIdentity identity;
    QString login;
    try {
        const auto utility = CreateObject<IUtility>(kUtilityComponent);
        identity = utility->GetDatabaseIdentity();
        login = userNameOf(*utility);
    } catch (const std::exception&) {
        return nullptr; // the list reads itself whole, as without a copy
    }
    if (!identity.remote || identity.location.isEmpty() || login.isEmpty())
        return nullptr;
    QString list = m_table.formName;
    if (filterOn()) {
        const auto text = [](const QVariant& v) {
            return v.isNull() ? QStringLiteral("-") : v.toString();
        };
        list += QStringLiteral(" %1 %2 %3 %4 %5")
                    .arg(m_filter.FilterFlag)
                    .arg(text(m_filter.startDate), text(m_filter.endDate),
                         text(m_filter.startDueDate), text(m_filter.endDueDate));
    }
    return std::make_shared<ListCopy>(
        ListCopy::Key{identity.location, identity.layout, login, list});
}

bool FormBrowser::LoadList()
{
    if (ListStream::available()) {
        // Asked again while the list comes in: the load under way starts
        // over once its loop has ended.
        if (m_loadLoop) {
            m_loadAgain = true;
            m_loadLoop->quit();
            return false;
        }
        for (;;) {
            m_loadAgain = false;
            const bool loaded = streamList();
            if (!m_loadAgain || m_closeWanted)
                return loaded;
        }
    }
    const bool loaded = guarded(this, kLoadFailedTitle, [&] {
        const std::shared_ptr<RowSet> rowSet = m_follower->read();
        setRecordSet(rowSet);
        DGrid->setDataSource(rowSet);
        rowSet->setSort(g_strSort);
        bindFilter();
        DGrid->Refresh();
    });
    if (!loaded) {
        // The grid goes on showing the old rows; the window forgets them.
        m_follower->drop();
        setRecordSet(nullptr);
        if (CHK_FILTER)
            CHK_FILTER->setChecked(false);
    }
    return loaded;
}

bool FormBrowser::streamList()
{
    m_stream.reset();
    m_streamShown = false;
    m_changedWhileLoading = false;
    const std::optional<StockFilter> filter =
        filterOn() ? std::optional<StockFilter>(m_filter) : std::nullopt;
    bool fromCopy = false;
    const bool started = guarded(this, kLoadFailedTitle, [&] {
        // The mark before the first row: what others change while the rest
        // comes in is brought in by the first look after it. A list this PC
        // keeps a copy of needs no read at all.
        fromCopy = m_follower->beginRead();
        if (fromCopy) {
            const std::shared_ptr<RowSet> rowSet = m_follower->rows();
            setRecordSet(rowSet);
            DGrid->setDataSource(rowSet);
            rowSet->setSort(g_strSort);
            bindFilter();
            DGrid->Refresh();
            return;
        }
        m_stream = std::make_unique<ListStream>(
            [load = m_table.loadList, filter] { return load(filter ? &*filter : nullptr); });
    });
    if (started && fromCopy)
        return true;
    if (!started) {
        m_follower->drop();
        setRecordSet(nullptr);
        if (CHK_FILTER)
            CHK_FILTER->setChecked(false);
        return false;
    }
    StatusNotice::progress(QStringLiteral("読み込み中…"));
    DGrid->setProperty("velmoraLoading", true);
    connect(m_stream.get(), &ListStream::arrived, this, &FormBrowser::listArrived);
    connect(m_stream.get(), &ListStream::finished, this, &FormBrowser::listFinished);
    QEventLoop loop;
    connect(m_stream.get(), &ListStream::finished, &loop, &QEventLoop::quit);
    connect(m_stream.get(), &ListStream::failed, &loop, &QEventLoop::quit);
    m_loadLoop = &loop;
    loop.exec();
    m_loadLoop = nullptr;
    DGrid->setProperty("velmoraLoading", false);
    StatusNotice::progress(QString());
    const bool finished = m_stream->isFinished();
    const QString failure = m_stream->failure();
    m_stream.reset(); // cancels what is still coming
    if (finished)
        return true;
    // Cancelled or failed: no part of a list stands for the whole. A grid
    // that showed none of it goes on showing the old rows, as after any
    // failed load; the window forgets them.
    m_follower->drop();
    setRecordSet(nullptr);
    if (std::exchange(m_streamShown, false))
        DGrid->setDataSource(nullptr);
    if (m_closeWanted) {
        QTimer::singleShot(0, this, &QWidget::close);
        return false;
    }
    if (m_loadAgain)
        return false;
    if (CHK_FILTER)
        CHK_FILTER->setChecked(false);
    guarded(this, kLoadFailedTitle, [&] { throw ComponentError(failure); });
    return false;
}

void FormBrowser::listArrived(int rows)
{
    if (!m_streamShown && m_stream && m_stream->rows()) {
        m_streamShown = true;
        setRecordSet(m_stream->rows());
        DGrid->setDataSource(m_stream->rows());
        rowMoved();
    }
    StatusNotice::progress(QStringLiteral("読み込み中…（%1 件）").arg(rows));
}

void FormBrowser::listFinished()
{
    const std::shared_ptr<RowSet> rowSet = m_stream->rows();
    guarded(this, kLoadFailedTitle, [&] {
        m_follower->endRead(rowSet);
        if (!std::exchange(m_streamShown, false)) {
            setRecordSet(rowSet);
            DGrid->setDataSource(rowSet);
        }
        DGrid->setProperty("velmoraLoading", false);
        // What waited for every row: the order, the filter box.
        DGrid->keepingView([&] {
            const QVariant at = rowSet->Bookmark();
            rowSet->setSort(g_strSort);
            if (!at.isNull())
                rowSet->setBookmark(at);
        });
        bindFilter();
        DGrid->Refresh();
    });
    StatusNotice::progress(QString());
    if (std::exchange(m_changedWhileLoading, false))
        bringInChanges();
}

bool FormBrowser::stillLoading() const
{
    if (!m_stream || !m_stream->isRunning())
        return false;
    StatusNotice::post(QStringLiteral("読み込み中…。一覧がそろってから、もう一度操作してください"));
    return true;
}

void FormBrowser::setRecordSet(std::shared_ptr<RowSet> rowSet)
{
    disconnect(m_moveConnection);
    g_objRec = std::move(rowSet);
    if (g_objRec)
        m_moveConnection =
            connect(g_objRec.get(), &RowSet::MoveComplete, this, &FormBrowser::rowMoved);
}

void FormBrowser::FillSearchFields(const QString& keep)
{
    COMBO_SEARCHFIELD->clear();
    const DataGridColumns& columns = DGrid->Columns();
    int select = -1;
    int named = -1;
    for (int i = 0; i < columns.Count(); ++i) {
        if (!columns.Item(i).Visible())
            continue;
        COMBO_SEARCHFIELD->addItem(columns.Item(i).Caption(), i);
        const QString& field = columns.Item(i).DataField();
        if (!keep.isEmpty() && field == keep)
            select = COMBO_SEARCHFIELD->count() - 1;
        if (field == m_table.searchField)
            named = COMBO_SEARCHFIELD->count() - 1;
    }
    // A search is ready to type: on the column kept, else on the window's
    // name column, else on the first one shown.
    if (select < 0)
        select = named >= 0 ? named : (COMBO_SEARCHFIELD->count() > 0 ? 0 : -1);
    COMBO_SEARCHFIELD->setCurrentIndex(select);
}

QString FormBrowser::searchField() const
{
    if (COMBO_SEARCHFIELD->currentIndex() < 0)
        return QString();
    const int column = COMBO_SEARCHFIELD->currentData().toInt();
    if (column < 0 || column >= DGrid->Columns().Count())
        return QString();
    return DGrid->Columns().Item(column).DataField();
}

QStringList FormBrowser::shownFields() const
{
    QStringList fields;
    const DataGridColumns& columns = DGrid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        if (columns.Item(i).Visible())
            fields << columns.Item(i).DataField();
    }
    return fields;
}

bool FormBrowser::isColumnSort(const QString& sort) const
{
    QString field = sort;
    if (field.endsWith(QLatin1String(" DESC")))
        field.chop(5);
    const DataGridColumns& columns = DGrid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        if (columns.Item(i).DataField() == field)
            return true;
    }
    return false;
}

void FormBrowser::restoreColumns(const std::optional<QStringList>& fields)
{
    if (!fields)
        return;
    DataGridColumns& columns = DGrid->Columns();
    bool known = fields->isEmpty(); // every column hidden is a choice too
    for (int i = 0; i < columns.Count() && !known; ++i)
        known = fields->contains(columns.Item(i).DataField());
    if (!known) // a list of columns this window does not have
        return;
    for (int i = 0; i < columns.Count(); ++i)
        columns.Item(i).setVisible(fields->contains(columns.Item(i).DataField()));
    DGrid->HoldFields();
    m_chosenFields = shownFields();
}

// --- place and layout -------------------------------------------------------

void FormBrowser::placeWindow(const std::optional<QRect>& saved)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    QMdiArea* area = sub ? sub->mdiArea() : nullptr;
    if (!area)
        return;
    const QRect workspace = area->viewport()->rect();
    QRect place;
    if (saved) // a workspace smaller now than then takes the window in
        place = QRect(saved->topLeft(), saved->size().boundedTo(workspace.size()));
    else
        place = QRect(sub->pos(), firstUseSize(sub->size() - size(), workspace.size()));
    sub->setGeometry(keepInside(place, workspace));
}

QSize FormBrowser::firstUseSize(const QSize& frame, const QSize& workspace) const
{
    // Every shown column side by side and every row under the other, as far
    // as the workspace allows; never smaller than designed.
    const QHeaderView* head = DGrid->horizontalHeader();
    const int scrollBar = DGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DGrid);
    const int edges = 2 * DGrid->frameWidth();
    int width = DGrid->verticalHeader()->width() + edges + scrollBar;
    for (int i = 0; i < DGrid->Columns().Count(); ++i) {
        if (!DGrid->isColumnHidden(i))
            width += head->sectionSize(i);
    }
    const int height = FRAME_NAVI->height() + head->sizeHint().height() + edges + scrollBar +
                       DGrid->rowCountShown() * DGrid->verticalHeader()->defaultSectionSize();
    const QSize designed =
        design::clientSize(this, m_table.clientWidth, m_table.clientHeight) + frame;
    return (QSize(width, height) + frame).boundedTo(workspace).expandedTo(designed);
}

void FormBrowser::saveLayout() const
{
    if (m_login.isEmpty())
        return;
    ListLayout layout;
    // A maximised or minimised window keeps the place it had before.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
        sub && !sub->isMaximized() && !sub->isMinimized())
        layout.place = sub->geometry();
    layout.shownFields = m_chosenFields;
    if (!g_strSort.isEmpty()) {
        layout.sort = g_strSort;
        layout.sortAscending = bSortAsc;
    }
    layout.searchField = searchField();
    ListLayout::save(m_table.formName, m_login, layout);
}

void FormBrowser::closeEvent(QCloseEvent* event)
{
    // The load's loop is still on the stack: it ends first, then the window
    // closes.
    if (m_loadLoop) {
        event->ignore();
        m_closeWanted = true;
        m_stream->cancel();
        m_loadLoop->quit();
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted())
        saveLayout();
}

// --- helpers ----------------------------------------------------------------

RowSet& FormBrowser::rec() const
{
    if (!g_objRec)
        throw ComponentError(kNoList);
    return *g_objRec;
}

qint32 FormBrowser::currentId() const
{
    return rec().Fields(QStringLiteral("ID")).Value().toInt();
}

QString FormBrowser::rowQuestion(const RowQuestion& q) const
{
    return q.prefix + rec().Fields(q.field).Value().toString() + q.suffix;
}

void FormBrowser::placeAt(qint32 id)
{
    RowSet& rs = rec();
    const int position = rs.positionOfId(rs.columnIndex(QStringLiteral("ID")), id);
    rs.moveTo(position >= 0 ? position : rs.RecordCount());
}

void FormBrowser::placeQuietly(qint32 id)
{
    try {
        placeAt(id);
    } catch (const std::exception&) {
        // Repositioning is a convenience; without it no row is current.
    }
}

void FormBrowser::bringInChanges()
{
    // The list is still coming in from before the change: it is brought in
    // once every row is.
    if (m_stream && m_stream->isRunning()) {
        m_changedWhileLoading = true;
        return;
    }
    using Step = ListFollower::Step;
    Step step{Step::ReadAgain};
    if (g_objRec) {
        try {
            DGrid->keepingView([&] { step = m_follower->follow(ListFollower::Look::Always); });
        } catch (const ComponentError&) {
            step = Step{Step::ReadAgain}; // the whole list says what the patch could not
        }
    }
    switch (step.kind) {
    case Step::Unchanged:
        break;
    case Step::Patched:
        rowMoved();
        break;
    case Step::RightsChanged:
        rightsChanged(step.rights);
        LoadList();
        break;
    case Step::ReadAgain:
    case Step::Blind:
        LoadList();
        break;
    }
}

// --- row-move rule ----------------------------------------------------------

void FormBrowser::rowMoved()
{
    try {
        if (m_table.kind == BrowserKind::Stock)
            rowRuleStock();
        else
            rowRuleList();
        rowRuleCommands();
    } catch (const std::exception&) {
        // A row the rule cannot read leaves the buttons as the rule got them.
    }
}

void FormBrowser::rowRuleList()
{
    const RowSet& rs = *g_objRec;
    const bool current = rs.hasCurrentRow();
    BTN_EDIT->setEnabled(current);
    if (BTN_CHKSTOCK)
        BTN_CHKSTOCK->setEnabled(current);
    if (passes(m_table.maskRowDelete))
        BTN_DELETE->setEnabled(current);
    if (!current)
        return;
    if (isTrue(rs.Fields(QStringLiteral("DELETEDFLAG")).Value())) {
        if (passes(m_table.maskRowUndelete))
            BTN_UNDELETE->setEnabled(true);
        BTN_EDIT->setEnabled(false);
    } else {
        BTN_UNDELETE->setEnabled(false);
        BTN_EDIT->setEnabled(true);
    }
}

void FormBrowser::rowRuleCommands()
{
    if (m_commands.isEmpty() && !m_table.mayDelete)
        return;
    const RowSet& rs = *g_objRec;
    const bool current = rs.hasCurrentRow();
    const bool live = current && !isTrue(rs.Fields(QStringLiteral("DELETEDFLAG")).Value());
    const SeenRow row = current ? seenRow() : SeenRow();
    if (m_table.mayDelete && live && passes(m_table.maskRowDelete))
        BTN_DELETE->setEnabled(m_table.mayDelete(row.values));
    for (int i = 0; i < m_commands.size(); ++i) {
        const ListCommand& command = m_table.commands.at(i);
        bool enabled = !command.needsRow || live;
        if (enabled && live && command.allows)
            enabled = command.allows(row.values);
        m_commands.at(i)->setEnabled(enabled);
    }
}

void FormBrowser::runCommand(int index)
{
    const ListCommand& command = m_table.commands.at(index);
    QString title = command.caption;
    title.remove(QStringLiteral("..."));
    qint32 id = 0;
    SeenRow seen;
    if (command.needsRow) {
        if (!guarded(this, title, [&] {
                id = currentId();
                seen = seenRow();
            }))
            return;
    } else if (g_objRec && g_objRec->hasCurrentRow()) {
        try {
            id = currentId();
            seen = seenRow();
        } catch (const std::exception&) {
            id = 0;
        }
    }
    std::optional<qint32> placed;
    if (!actOnSeen(title, id, seen,
                   [&] { placed = command.run(this, id, seen.version, seen.values); }))
        return;
    if (!placed)
        return;
    guarded(this, title, [&] {
        bringInChanges();
        placeQuietly(*placed);
    });
}

void FormBrowser::rowRuleStock()
{
    const RowSet& rs = *g_objRec;
    bool open = rs.hasCurrentRow();
    if (open) {
        const QVariant number = rs.Fields(QStringLiteral("NUMBER")).Value();
        open = number.isNull() || !number.isValid() || number.toLongLong() >= 0;
    }
    BTN_EDIT->setEnabled(open);
    BTN_DUE->setEnabled(open);
    BTN_CANCELDUE->setEnabled(open);
    if (passes(Rights::ChangeStock))
        BTN_DELETE->setEnabled(open);
    if (!open)
        return;
    if (isTrue(rs.Fields(QStringLiteral("DELETEDFLAG")).Value())) {
        if (passes(Rights::ManageStock))
            BTN_UNDELETE->setEnabled(true);
        BTN_EDIT->setEnabled(false);
    } else {
        BTN_UNDELETE->setEnabled(false);
        BTN_EDIT->setEnabled(true);
    }
    if (isTrue(rs.Fields(QStringLiteral("CONFIRMEDFLAG")).Value())) {
        BTN_DUE->setEnabled(false);
        if (passes(Rights::ManageStock))
            BTN_CANCELDUE->setEnabled(true);
        BTN_EDIT->setEnabled(false);
        BTN_DELETE->setEnabled(false);
    } else {
        BTN_CANCELDUE->setEnabled(false);
    }
}

// --- resize -----------------------------------------------------------------

void FormBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyResizeRule();
}

void FormBrowser::applyResizeRule()
{
    FRAME_NAVI->setGeometry(0, 0, width(), FRAME_NAVI->height());
    const int top = FRAME_NAVI->height();
    const int height = this->height() - top;
    // A window lower than the command frame leaves the grid its last height.
    DGrid->setGeometry(0, top, width(), height >= 0 ? height : DGrid->height());
}

// --- commands ---------------------------------------------------------------

void FormBrowser::HeadClick(int colIndex)
{
    if (stillLoading())
        return;
    if (colIndex < 0 || colIndex >= DGrid->Columns().Count())
        return;
    const QString field = DGrid->Columns().Item(colIndex).DataField();
    g_strSort = bSortAsc ? field : field + QStringLiteral(" DESC");
    // Only applying the order needs a list; without one the next load applies
    // it, and the direction still alternates click by click.
    if (g_objRec)
        guarded(this, m_table.caption, [&] { g_objRec->setSort(g_strSort); });
    bSortAsc = !bSortAsc;
}

void FormBrowser::BTN_NEW_Click()
{
    const qint32 id = m_table.newRecord();
    if (id == -1)
        return;
    bringInChanges();
    placeQuietly(id);
}

void FormBrowser::BTN_EDIT_Click()
{
    qint32 id = 0;
    if (!guarded(this, m_table.caption, [&] { id = currentId(); }))
        return;
    const qint32 after = m_table.editRecord(id);
    bringInChanges();
    placeQuietly(after);
}

void FormBrowser::BTN_DELETE_Click()
{
    QString question;
    bool deleted = false;
    qint32 id = 0;
    if (!guarded(this, m_table.deleteTitle,
                 [&] { question = rowQuestion(m_table.deleteQuestion); }))
        return;
    if (MessageBox::question(this, question, QStringLiteral("削除の確認")) != MsgAnswer::Yes)
        return;
    SeenRow seen;
    if (!guarded(this, m_table.deleteTitle, [&] {
            deleted = isTrue(rec().Fields(QStringLiteral("DELETEDFLAG")).Value());
            id = currentId();
            seen = seenRow();
        }))
        return;

    qint32 target = -1;
    try {
        if (passes(m_table.maskDeleteStays) && !deleted) {
            target = id;
        } else {
            rec().MoveNext();
            target = currentId();
        }
    } catch (const std::exception&) {
        target = -1;
    }

    if (!actOnSeen(m_table.deleteTitle, id, seen, [&] { m_table.deleteRecord(id, seen.version); }))
        return;
    bringInChanges();
    placeQuietly(target);
}

void FormBrowser::BTN_UNDELETE_Click()
{
    qint32 id = 0;
    SeenRow seen;
    bool asked = false;
    guarded(this, m_table.undeleteTitle, [&] {
        const QString question = rowQuestion(m_table.undeleteQuestion);
        if (MessageBox::question(this, question, QStringLiteral("復帰の確認")) != MsgAnswer::Yes)
            return;
        id = currentId();
        seen = seenRow();
        asked = true;
    });
    if (!asked)
        return;
    if (!actOnSeen(m_table.undeleteTitle, id, seen,
                   [&] { m_table.undeleteRecord(id, seen.version); }))
        return;
    guarded(this, m_table.undeleteTitle, [&] {
        bringInChanges();
        placeAt(id);
    });
}

void FormBrowser::BTN_REFRESH_Click()
{
    qint32 id = 0;
    try {
        if (g_objRec && g_objRec->hasCurrentRow())
            id = currentId();
    } catch (const std::exception&) {
        id = 0;
    }
    LoadList();
    placeQuietly(id);
}

void FormBrowser::BTN_PRINT_Click()
{
    if (stillLoading())
        return;
    if (installedPrinterCount() == 0)
        MessageBox::error(this, kNoPrinter, kPrintErrorTitle);
    FormPrintPreview* preview = FormPrintPreview::instance();
    preview->SetTitle(m_table.printTitle, DGrid);
    preview->exec();
}

void FormBrowser::BTN_VIEW_Click()
{
    const QString kept = searchField();
    FormSetGrid* chooser = FormSetGrid::instance();
    chooser->SetColumn(DGrid);
    if (chooser->exec() == QDialog::Accepted)
        m_chosenFields = shownFields();
    FillSearchFields(kept);
    bindFilter();
}

void FormBrowser::BTN_SEARCH_Click()
{
    if (stillLoading())
        return;
    SearchRequest request;
    request.columnIndex =
        COMBO_SEARCHFIELD->currentIndex() < 0 ? -1 : COMBO_SEARCHFIELD->currentData().toInt();
    request.text = TXT_SEARCH->text();
    request.upward = OPT_UP->isChecked();
    request.invalidTextMessage = m_table.invalidSearchText;
    if (m_rowFilter && m_rowFilter->isActive()) {
        request.rowShown = [filter = m_rowFilter](const RowSet& rs) {
            return filter->shownPosition(rs.position()) >= 0;
        };
    }
    {
        m_searching = true;
        struct Searched {
            bool& searching;
            ~Searched() { searching = false; }
        } searched{m_searching};
        runSearch(this, g_objRec.get(), *DGrid, request);
    }
    keepCursorShown(); // a search that found nothing ends on the list's last row
}

void FormBrowser::BTN_CHKSTOCK_Click()
{
    qint32 id = 0;
    QString name;
    if (!guarded(this, m_table.caption, [&] {
            id = currentId();
            name = rec().Fields(QStringLiteral("PRODUCTNAME")).Value().toString();
        }))
        return;
    FormChkStock::instance()->ShowWindow(id, name);
}

// --- stock ------------------------------------------------------------------

void FormBrowser::CHK_FILTER_Changed()
{
    std::optional<qint32> remembered;
    try {
        if (g_objRec && g_objRec->hasCurrentRow())
            remembered = currentId();
    } catch (const std::exception&) {
    }
    LoadList();
    try {
        if (remembered)
            placeAt(*remembered);
        else if (rec().RecordCount() > 0)
            rec().MoveFirst();
    } catch (const std::exception&) {
    }
}

void FormBrowser::BTN_FILTER_Click()
{
    StockFilter f = m_filter;
    bool chosen = false;
    const bool shown = guarded(this, m_table.caption, [&] {
        chosen = FormStockFilter::instance()->SetFilter(f.FilterFlag, f.startDate, f.endDate,
                                                        f.startDueDate, f.endDueDate);
    });
    if (!shown || !chosen)
        return;
    m_filter = f;
    CHK_FILTER->setChecked(false);
    CHK_FILTER->setChecked(true);
}

void FormBrowser::BTN_DUE_Click()
{
    confirmCommand(QStringLiteral("のデータを入庫ずみとしてよろしいですか"),
                   QStringLiteral("入庫施行の確認"), QStringLiteral("入庫施行"), false);
}

void FormBrowser::BTN_CANCELDUE_Click()
{
    confirmCommand(QStringLiteral("のデータの入庫取り消しをしてよろしいですか"),
                   QStringLiteral("入庫施行取り消しの確認"), QStringLiteral("入庫施行の取り消し"),
                   true);
}

void FormBrowser::confirmCommand(const QString& questionSuffix, const QString& questionTitle,
                                 const QString& failureTitle, bool cancel)
{
    qint32 id = 0;
    SeenRow seen;
    // Without a current movement nothing may reach the server.
    if (!guarded(this, failureTitle, [&] {
            id = currentId();
            seen = seenRow();
        }))
        return;
    const QString question = QStringLiteral("入出庫番号") + QString::number(id) + questionSuffix;
    if (MessageBox::question(this, question, questionTitle) != MsgAnswer::Yes)
        return;
    if (!actOnSeen(failureTitle, id, seen, [&] {
            auto product = CreateObject<IProduct>(kProductComponent);
            if (cancel)
                product->CancelStockConfirm(id, seenVersion(seen.version));
            else
                product->ConfirmStock(id, seenVersion(seen.version));
        }))
        return;
    guarded(this, failureTitle, [&] {
        bringInChanges();
        placeAt(id);
    });
}

FormBrowser::SeenRow FormBrowser::seenRow() const
{
    SeenRow seen;
    const RowSet& rows = *g_objRec;
    for (const ColumnInfo& column : rows.columns())
        seen.values.insert(column.name.toUpper(), rows.Fields(column.name).Value());
    if (seen.values.contains(QStringLiteral("VERSION")))
        seen.version = seen.values.value(QStringLiteral("VERSION")).toInt();
    return seen;
}

namespace {
bool sameValue(const QVariant& shown, const QVariant& stored)
{
    if (shown.isNull() || stored.isNull())
        return shown.isNull() == stored.isNull();
    if (shown.typeId() == QMetaType::Bool)
        return shown.toBool() == (stored.toLongLong() != 0);
    if (shown.typeId() == QMetaType::QDateTime)
        return shown.toDateTime() == stored.toDateTime();
    return shown.toString() == stored.toString();
}
} // namespace

bool FormBrowser::actOnSeen(const QString& title, qint32 id, const SeenRow& seen,
                            const std::function<void()>& act)
{
    std::optional<ConflictError> conflict;
    const bool ran = guarded(this, title, [&] {
        try {
            act();
        } catch (const ConflictError& error) {
            conflict.emplace(error);
        }
    });
    if (!conflict)
        return ran;

    // What the user saw against what is stored, in the grid's own words.
    const QVariantMap& stored = conflict->stored();
    const auto flagChanged = [&](const QString& column) {
        return seen.values.contains(column) &&
               !sameValue(seen.values.value(column), stored.value(column));
    };
    QStringList changes;
    if (flagChanged(QStringLiteral("DELETEDFLAG")))
        changes << (conflict->deleted() ? QStringLiteral("削除されました")
                                        : QStringLiteral("復帰されました"));
    if (flagChanged(QStringLiteral("CONFIRMEDFLAG")))
        changes << (stored.value(QStringLiteral("CONFIRMEDFLAG")).toInt() != 0
                        ? QStringLiteral("入庫施行されました")
                        : QStringLiteral("入庫施行が取り消されました"));
    QStringList fields;
    for (const GridColumnDef& column : m_table.columns) {
        const QString name = column.dataField.toUpper();
        if (name == QLatin1String("DELETEDFLAG") || name == QLatin1String("CONFIRMEDFLAG") ||
            name == QLatin1String("LASTUSER") || name == QLatin1String("LASTDATE") ||
            !stored.contains(name) || !seen.values.contains(name))
            continue;
        if (!sameValue(seen.values.value(name), stored.value(name)))
            fields << column.caption;
    }
    if (!fields.isEmpty())
        changes << QStringLiteral("%1が変更されました").arg(fields.join(QStringLiteral("、")));
    MessageBox::information(
        this,
        ConflictError::changedBy(QStringLiteral("このデータ"),
                                 conflict->lastDate().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                                 conflict->lastUser()) +
            QStringLiteral(
                "（%1）。\n"
                "一覧を最新の内容にしました。内容を確かめてから、もう一度操作してください")
                .arg(changes.isEmpty() ? QStringLiteral("内容が変更されました")
                                       : changes.join(QStringLiteral("、"))),
        title);
    bringInChanges();
    placeQuietly(id);
    return false;
}

void FormBrowser::watchTick()
{
    if (!g_objRec || !isVisible())
        return;
    // Nothing comes in under an editor, a question, the column chooser or a
    // print: they are modal, and the changes wait until they close.
    if (QApplication::activeModalWidget())
        return;
    // A call of this window's own is waiting for a lock and lets events
    // through meanwhile; the connection is its until it is done.
    if (ServerHooks::waiting())
        return;
    using Step = ListFollower::Step;
    Step step;
    try {
        DGrid->keepingView([&] { step = m_follower->follow(); });
    } catch (const ComponentError&) {
        return; // the server's trouble shows at the user's next step, not here
    }
    // The look read what the socket held: the next notice may wake it.
    m_bell->rearm();
    switch (step.kind) {
    case Step::Unchanged:
    case Step::Blind:
        return;
    case Step::RightsChanged:
        rightsChanged(step.rights);
        BTN_REFRESH_Click();
        return;
    case Step::ReadAgain:
        BTN_REFRESH_Click();
        break;
    case Step::Patched:
        rowMoved();
        break;
    }
    if (step.applied > 0)
        StatusNotice::post(QStringLiteral("%1 件の変更を反映しました（%2）")
                               .arg(step.applied)
                               .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}

void FormBrowser::rightsChanged(qint32 rights)
{
    // Other rights show other buttons and, maybe, other rows: the caller
    // reads the list again.
    g_lngRights = rights;
    applyRights();
    StatusNotice::post(QStringLiteral("権限が変わりました（%1）")
                           .arg(QTime::currentTime().toString(QStringLiteral("HH:mm"))));
}

} // namespace velmora

// --- filter box -------------------------------------------------------------

namespace velmora {

void FormBrowser::buildFilterBox()
{
    TXT_FILTER = make<QLineEdit>(FRAME_NAVI, QStringLiteral("TXT_FILTER"), 6480, 1200, 3135, 375);
    TXT_FILTER->setPlaceholderText(QStringLiteral("絞り込み（一覧の文字を含む行だけを表示）"));
    TXT_FILTER->setToolTip(
        QStringLiteral("入力した文字を表示中の列のどこかに含む行だけを表示します。"
                       "ひらがなとカタカナ、全角と半角、大文字と小文字は区別しません"
                       "（Esc で解除）"));
    TXT_FILTER->setClearButtonEnabled(true);
    TXT_FILTER->installEventFilter(this);
    connect(TXT_FILTER, &QLineEdit::textChanged, this, &FormBrowser::TXT_FILTER_Changed);
}

void FormBrowser::bindFilter()
{
    disconnect(m_filterMoveConnection);
    DGrid->setRowFilter(nullptr);
    delete std::exchange(m_rowFilter, nullptr);
    if (!g_objRec)
        return;
    // The texts the grid shows, column by column, as it shows them.
    QList<int> columns;
    QHash<int, GridColumnDef> defs;
    const DataGridColumns& grid = DGrid->Columns();
    for (int i = 0; i < grid.Count(); ++i) {
        const int column = g_objRec->columnIndex(grid.Item(i).DataField());
        if (!grid.Item(i).Visible() || column < 0 || defs.contains(column))
            continue;
        columns << column;
        defs.insert(column, grid.Item(i).def());
    }
    m_rowFilter = new RowFilter(
        g_objRec.get(), columns,
        [defs](int column, const QVariant& value) { return formatCell(value, defs[column]); },
        this);
    connect(m_rowFilter, &RowFilter::Changed, this, [this] {
        keepCursorShown();
        tellFiltered(false);
    });
    m_filterMoveConnection =
        connect(g_objRec.get(), &RowSet::MoveComplete, this, &FormBrowser::keepCursorShown);
    DGrid->setRowFilter(m_rowFilter);
    m_toldShown = -1;
    guarded(this, m_table.caption, [&] { m_rowFilter->setText(TXT_FILTER->text()); });
    // A long list's texts are read before the first keystroke needs them,
    // a few milliseconds at a time, so that typing never waits for them.
    if (!m_filterPrepare) {
        m_filterPrepare = new QTimer(this);
        m_filterPrepare->setObjectName(QStringLiteral("FilterPrepare"));
        m_filterPrepare->setInterval(0);
        connect(m_filterPrepare, &QTimer::timeout, this, [this] {
            // Only reading: what it cannot read now, the first keystroke does.
            bool done = true;
            try {
                done = !m_rowFilter || m_rowFilter->prepare(8);
            } catch (const std::exception&) {
            }
            if (done)
                m_filterPrepare->stop();
        });
    }
    m_filterPrepare->start();
}

void FormBrowser::TXT_FILTER_Changed()
{
    if (stillLoading())
        return;
    if (!m_rowFilter)
        return;
    const bool wasActive = m_rowFilter->isActive();
    guarded(this, m_table.caption, [&] { m_rowFilter->setText(TXT_FILTER->text()); });
    if (wasActive && !m_rowFilter->isActive())
        StatusNotice::post(QStringLiteral("絞り込みを解除しました"));
    else
        tellFiltered(true);
}

void FormBrowser::keepCursorShown()
{
    if (m_searching || !m_rowFilter || !m_rowFilter->isActive() || !g_objRec ||
        !g_objRec->hasCurrentRow())
        return;
    const int position = g_objRec->position();
    if (m_rowFilter->shownPosition(position) >= 0)
        return;
    const int count = m_rowFilter->count();
    const int next = m_rowFilter->shownFrom(position);
    g_objRec->moveTo(count == 0 ? g_objRec->RecordCount()
                                : m_rowFilter->sourcePosition(std::min(next, count - 1)));
}

void FormBrowser::tellFiltered(bool always)
{
    if (!m_rowFilter || !m_rowFilter->isActive() || !g_objRec)
        return;
    const int shown = m_rowFilter->count();
    if (!always && shown == m_toldShown)
        return;
    m_toldShown = shown;
    const QLocale numbers(QLocale::Japanese, QLocale::Japan);
    StatusNotice::post(
        QStringLiteral("%1 件中 %2 件")
            .arg(numbers.toString(g_objRec->RecordCount()), numbers.toString(shown)));
}

} // namespace velmora
