#pragma once

// What the editor tests share: a fresh database that the real components
// use (a file in a temporary folder or, for a suite run on the test cluster,
// a database of its own there), the rights of the test's own login on it, a
// pinned clock and driving modal dialogs. The components that make one call fail
// come from FailingComponents.h.

#include "Clock.h"
#include "ComponentFixture.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Conversions.h"
#include "Database.h"
#include "Design.h"
#include "FailingComponents.h"
#include "MessageBox.h"
#include "OsLogin.h"
#include "SqlComponents.h"
#include "TestSupport.h"
#include "UserRights.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace velmora::test {

// A database of its own for each test; the test process's login created it
// and so holds every right until the test grants others.
class EditorDatabase {
public:
    EditorDatabase()
    {
        QVERIFY(m_dir.isValid());
        if (onPostgres()) {
            // The administrator makes it and gives this login every right.
            m_server = std::make_unique<ComponentFixture>();
            UserRights(*m_server->admin()).grant(login(), 0xff);
            ensureLoginRole(*postgresSuperuser(), login());
            m_path = m_server->locationFor(login());
        } else {
            m_path = m_dir.path() + QStringLiteral("/velmora.sqlite");
        }
        qputenv("VELMORA_DATABASE", m_path.toUtf8());
        ComponentHost::instance().close();
        m_db = std::make_unique<Database>(m_path, osLoginName());
        pinClock(conv::makeDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    }
    ~EditorDatabase()
    {
        setClockForTesting({});
        m_db.reset();
        ComponentHost::instance().close();
        m_server.reset();
        qunsetenv("VELMORA_DATABASE");
    }

    // The same database opened as another login, with `rights`.
    std::shared_ptr<Database> as(const QString& other, qint32 rights)
    {
        if (m_server)
            return m_server->as(other, rights);
        UserRights(*m_db).grant(other, rights);
        return std::make_shared<Database>(m_path, other);
    }

    static QString login() { return osLoginName(); }
    // Another administrator stays, so that this login may give up its own.
    void grant(qint32 rights)
    {
        UserRights(*m_db).grant(otherLogin(QStringLiteral("kanri-standby")), 0x80);
        UserRights(*m_db).grant(login(), rights);
    }
    void pinClock(const QDateTime& now)
    {
        m_now = now;
        if (m_server)
            m_server->pinClock(now.date(), now.time()); // the server writes the stamps
        setClockForTesting([this] { return m_now; });
    }
    QDateTime now() const { return m_now; }

    // Shipments come only from slips; tests write them as the admin tool does.
    qint32 addShipment(qint32 productId, const QString& date, qint32 quantity)
    {
        const QVariant stamp = m_db->now();
        return m_db->insert(
            QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, "
                           "DUEDATE, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, '', 0, NULL, 1, ?, ?, ?, ?, 0)"),
            {productId, m_db->toDatabase(conv::readDate(date).value()), -quantity, login(), stamp,
             login(), stamp});
    }

    std::unique_ptr<ICustomer> customer() { return CreateObject<ICustomer>(kCustomerComponent); }
    std::unique_ptr<IProduct> product() { return CreateObject<IProduct>(kProductComponent); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<ComponentFixture> m_server;
    std::unique_ptr<Database> m_db;
    QDateTime m_now;
};

// Runs `action` on the dialog that is shown modally next. When the action
// leaves the dialog open it is rejected, so that no test waits on it, and
// `leftOpen` says so.
inline void whenModal(std::function<void(QDialog*)> action, bool* leftOpen = nullptr)
{
    QTimer::singleShot(0, [action, leftOpen] {
        QDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()));
                },
                5000))
            return;
        action(dialog);
        const bool open = dialog->isVisible();
        if (leftOpen)
            *leftOpen = open;
        if (open)
            dialog->reject();
    });
}

// exec() with `action` run inside; returns whether the action left it open.
inline bool execWith(QDialog* dialog, std::function<void(QDialog*)> action)
{
    bool leftOpen = false;
    whenModal(std::move(action), &leftOpen);
    dialog->exec();
    return leftOpen;
}

template <class T = QWidget> T* control(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no control %s in %s", name, qPrintable(window->objectName()));
    return found;
}

inline QLineEdit* box(QWidget* window, const char* name)
{
    return control<QLineEdit>(window, name);
}

inline void click(QWidget* window, const char* name)
{
    QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
}

// Types `text` into `widget` key by key, Japanese included (QTest's key
// clicks know only ASCII); a line break is typed as Ctrl+Enter.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        if (ch == u'\n') {
            QTest::keyClick(widget, Qt::Key_Return, Qt::ControlModifier);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Replaces every text of a box as a user would: select all, then type.
inline void typeInto(QWidget* window, const char* name, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(control(window, name))) {
        line->selectAll();
        line->del();
        typeText(line, text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control(window, name))) {
        edit->selectAll();
        edit->textCursor().removeSelectedText();
        typeText(edit, text);
    }
}

// What every editor suite does once, before its first test.
inline void prepareEditorSuite()
{
    prepareEnvironment();
    design::installDesignedFonts();
    MessageBox::setTestMode(true);
    registerSqlComponents();
}

// Destroys every dialog left from earlier tests, so that the next use creates
// it afresh and reads the rights of the next test.
inline void destroyAllDialogs()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A dialog owned by another (an editor's history) goes with its owner.
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows << widget;
    for (const QPointer<QWidget>& widget : windows) {
        if (widget && qobject_cast<QDialog*>(widget.data()))
            delete widget.data();
    }
}

// The base of every editor suite: each test on a database of its own with no
// message left from the one before. A suite that seeds its records declares
// its own init() and calls this one first.
class EditorSuite : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<EditorDatabase> m_db;

protected Q_SLOTS:
    void initTestCase() { prepareEditorSuite(); }
    void init()
    {
        m_db = std::make_unique<EditorDatabase>();
        MessageBox::clear();
    }
    // The dialogs go before the database they read.
    void cleanup()
    {
        destroyAllDialogs();
        m_db.reset();
    }
};

} // namespace velmora::test

namespace velmora::test {

// The next control after `from` in the tab chain that can take the focus.
inline QWidget* nextTabStop(QWidget* from)
{
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            return w;
    }
    return nullptr;
}

} // namespace velmora::test
