#include "FormMain.h"

#include "Application.h"
#include "Design.h"
#include "FormBrowser.h"
#include "FormOffice.h"
#include "FormUsers.h"
#include "MessageBox.h"
#include "PrintError.h"
#include "PrinterModule.h"
#include "StatusNotice.h"
#include "WindowState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

namespace velmora {

namespace {
QAction* item(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}
} // namespace

FormMain::FormMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("VelmoraUI"));

    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName(QStringLiteral("MDIClient"));
    // The workspace colour of the running style.
    m_mdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdiArea);

    Menu_File = menuBar()->addMenu(QStringLiteral("ファイル（&F)"));
    Menu_File->setObjectName(QStringLiteral("Menu_File"));
    Menu_Printer =
        item(Menu_File, QStringLiteral("Menu_Printer"), QStringLiteral("プリンタの設定(&U)..."));
    Menu_Exit = item(Menu_File, QStringLiteral("Menu_Exit"), QStringLiteral("終了（&X）"));

    Menu_View = menuBar()->addMenu(QStringLiteral("表示（&V）"));
    Menu_View->setObjectName(QStringLiteral("Menu_View"));
    Menu_Customer =
        item(Menu_View, QStringLiteral("Menu_Customer"), QStringLiteral("顧客情報（&C）"));
    Menu_Product =
        item(Menu_View, QStringLiteral("Menu_Product"), QStringLiteral("製品情報（&P）"));
    Menu_Stock = item(Menu_View, QStringLiteral("Menu_Stock"), QStringLiteral("入出庫情報(&T)"));
    Menu_Slip = item(Menu_View, QStringLiteral("Menu_Slip"), QStringLiteral("伝票情報（&S）"));
    Menu_Bill = item(Menu_View, QStringLiteral("Menu_Bill"), QStringLiteral("請求書情報（&B）"));

    connect(Menu_Printer, &QAction::triggered, this, &FormMain::Menu_Printer_Click);
    connect(Menu_Exit, &QAction::triggered, this, &QWidget::close);
    connect(Menu_Customer, &QAction::triggered, this,
            [this] { showBrowser(BrowserKind::Customer); });
    connect(Menu_Product, &QAction::triggered, this, [this] { showBrowser(BrowserKind::Product); });
    connect(Menu_Stock, &QAction::triggered, this, [this] { showBrowser(BrowserKind::Stock); });
    // Shown to everyone, as the other lists are: a user without the sales
    // rights reads the lists and gets no command buttons, and the server
    // refuses what the rights do not allow.
    connect(Menu_Slip, &QAction::triggered, this, [this] { showBrowser(BrowserKind::Slip); });
    connect(Menu_Bill, &QAction::triggered, this, [this] { showBrowser(BrowserKind::Bill); });

    // What the other windows have to say in passing: shown for a while on
    // the status bar, which stays out of the way the rest of the time.
    connect(&StatusNotice::instance(), &StatusNotice::posted, this, [this](const QString& text) {
        statusBar()->show();
        statusBar()->showMessage(text, 10000);
    });
    // What is under way (a list coming in): its words and a busy bar, at
    // the bar's right, until it is done.
    auto* progressText = new QLabel(statusBar());
    progressText->setObjectName(QStringLiteral("StatusProgressText"));
    auto* progressBar = new QProgressBar(statusBar());
    progressBar->setObjectName(QStringLiteral("StatusProgressBar"));
    progressBar->setRange(0, 0);
    progressBar->setMaximumWidth(120);
    statusBar()->addPermanentWidget(progressText);
    statusBar()->addPermanentWidget(progressBar);
    progressText->hide();
    progressBar->hide();
    connect(&StatusNotice::instance(), &StatusNotice::progressed, this,
            [this, progressText, progressBar](const QString& text) {
                progressText->setText(text);
                progressText->setVisible(!text.isEmpty());
                progressBar->setVisible(!text.isEmpty());
                if (!text.isEmpty())
                    statusBar()->show();
                else if (statusBar()->currentMessage().isEmpty())
                    statusBar()->hide();
            });
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty() && StatusNotice::progressText().isEmpty())
            statusBar()->hide();
    });
    statusBar()->hide();

    // The office's users, for its administrators; its own details, for
    // those who may close the month.
    QMenu* tools = menuBar()->addMenu(QStringLiteral("ツール（&T）"));
    tools->setObjectName(QStringLiteral("Menu_Tools"));
    QAction* users =
        item(tools, QStringLiteral("Menu_Users"), QStringLiteral("利用者と権限（&U）..."));
    QAction* office = item(tools, QStringLiteral("Menu_Office"), QStringLiteral("事務所の設定…"));
    connect(tools, &QMenu::aboutToShow, this, [users, office] {
        users->setEnabled(FormUsers::mayOpen());
        office->setEnabled(FormOffice::mayOpen());
    });
    connect(users, &QAction::triggered, this, [this] { FormUsers::instance(this)->ShowWindow(); });
    connect(office, &QAction::triggered, this,
            [this] { FormOffice::instance(this)->ShowWindow(); });

    Menu_Help = menuBar()->addMenu(QStringLiteral("ヘルプ（&H）"));
    Menu_Help->setObjectName(QStringLiteral("Menu_Help"));
    Menu_Manual =
        item(Menu_Help, QStringLiteral("Menu_Manual"), QStringLiteral("利用の手引き（&M）"));
    Menu_Manual->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 from any list window inside, as from the main window itself.
    Menu_Manual->setShortcutContext(Qt::WindowShortcut);
    Menu_About =
        item(Menu_Help, QStringLiteral("Menu_About"), QStringLiteral("バージョン情報（&A）..."));
    connect(Menu_Manual, &QAction::triggered, this, &FormMain::Menu_Manual_Click);
    connect(Menu_About, &QAction::triggered, this, &FormMain::Menu_About_Click);

    const QSize client = design::clientSize(this, 12270, 7935);
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    // Where the user left the window last time, maximised or not.
    const QSettings settings(windowStatePath(), QSettings::IniFormat);
    restoreGeometry(settings.value(QStringLiteral("MainWindow/geometry")).toByteArray());
}

QString FormMain::windowStatePath()
{
    // Not velmora.conf: that file is the administrator's, written by hand,
    // and QSettings would rewrite it in its own way (quoting the database).
    return windowStateFile();
}

FormMain::~FormMain() = default;

FormBrowser* FormMain::browser(BrowserKind kind) const
{
    return m_browsers[int(kind)];
}

FormBrowser* FormMain::showBrowser(BrowserKind kind)
{
    if (FormBrowser* open = m_browsers[int(kind)]) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget())) {
            if (sub->isMinimized())
                sub->showNormal();
            sub->raise();
            m_mdiArea->setActiveSubWindow(sub);
        }
        return open;
    }
    auto* form = new FormBrowser(kind);
    m_browsers[int(kind)] = form;
    const QSize client = form->size();
    QMdiSubWindow* sub = m_mdiArea->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+F4 (the close item of the child's own menu) for the child that has
    // the focus: across the whole window two children would share the key
    // and neither would close.
    for (QAction* action : sub->systemMenu()->actions()) {
        if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    sub->show();
    // The designed size is the window's inner size; add the frame around it.
    sub->resize(client + (sub->size() - form->size()));
    placeInWorkspace(sub);
    m_mdiArea->setActiveSubWindow(sub);
    form->Form_Load();
    // The list has opened the database: say which one, and as whom.
    if (!form->login().isEmpty())
        m_login = form->login();
    setWindowTitle(mainWindowTitle(m_login));
    return form;
}

void FormMain::placeInWorkspace(QMdiSubWindow* sub)
{
    // Cascaded from the top left, one title bar further for each window
    // already open, as far as the window still fits wholly in view; one that
    // never fits starts at the top left corner.
    const QSize area = m_mdiArea->viewport()->size();
    const int step = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
    const QSize size = sub->size();
    int k = int(m_mdiArea->subWindowList().size()) - 1;
    for (; k > 0; --k) {
        if (k * step + size.width() <= area.width() && k * step + size.height() <= area.height())
            break;
    }
    sub->move(k * step, k * step);
}

void FormMain::Menu_Printer_Click()
{
    if (installedPrinterCount() == 0)
        MessageBox::error(this, kNoPrinter, kPrintErrorTitle);
    ShowPrinterSetup(kPrintSetupFlag, this);
}

void FormMain::Menu_Manual_Click()
{
    const QString guide = userGuidePath();
    if (guide.isEmpty()) {
        MessageBox::error(this,
                          QStringLiteral("利用の手引きが見つかりません。"
                                         "パッケージを入れ直してください"),
                          QStringLiteral("ヘルプ"));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        MessageBox::error(
            this,
            QStringLiteral("利用の手引きを開けません。ブラウザで %1 を開いてください").arg(guide),
            QStringLiteral("ヘルプ"));
}

void FormMain::Menu_About_Click()
{
    MessageBox::information(this, aboutText(m_login), QStringLiteral("バージョン情報"));
}

void FormMain::closeEvent(QCloseEvent* event)
{
    if (MessageBox::question(this, QStringLiteral("アプリケーションを終了しますか"),
                             QStringLiteral("アプリケーションの終了"),
                             MsgAnswer::No) != MsgAnswer::Yes) {
        event->ignore();
        return;
    }
    event->accept();
    QSettings settings(windowStatePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("MainWindow/geometry"), saveGeometry());
    m_mdiArea->closeAllSubWindows();
    // Dialogs stay loaded, hidden, between uses; they go with the program.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w != this && w->isWindow())
            w->close();
    }
    // With every window closed the application's event loop ends by itself.
}

} // namespace velmora
