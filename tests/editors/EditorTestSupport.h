#pragma once

// What the editor tests share: a fresh database in a temporary folder that the
// real components use, the rights of the test's own login on it, a pinned
// clock, driving modal dialogs, and forwarding components that make one call
// fail.

#include "Clock.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Conversions.h"
#include "Database.h"
#include "MessageBox.h"
#include "SqlComponents.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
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
        m_path = m_dir.path() + QStringLiteral("/velmora.sqlite");
        qputenv("VELMORA_DATABASE", m_path.toUtf8());
        ComponentHost::instance().close();
        m_db = std::make_unique<Database>(m_path, Database::osLoginName());
        pinClock(conv::makeDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    }
    ~EditorDatabase()
    {
        setClockForTesting({});
        m_db.reset();
        ComponentHost::instance().close();
        qunsetenv("VELMORA_DATABASE");
    }

    static QString login() { return Database::osLoginName(); }
    void grant(qint32 rights) { m_db->grant(login(), rights); }
    void pinClock(const QDateTime& now)
    {
        m_now = now;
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

// Destroys every dialog left from earlier tests, so that the next use creates
// it afresh and reads the rights of the next test.
inline void destroyAllDialogs()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (qobject_cast<QDialog*>(widget))
            delete widget;
    }
}

// The registered factory of `name`, wrapped so that `Fake` (constructed from
// the real object) stands in front of it.
template <class Fake> ComponentRegistry::Factory forwarding(const QString& name)
{
    ComponentRegistry::Factory real = ComponentRegistry::instance().factory(name);
    return [real]() -> std::unique_ptr<Component> { return std::make_unique<Fake>(real()); };
}

// Forwards every operation to the real customer component.
class ForwardingCustomer : public ICustomer {
public:
    explicit ForwardingCustomer(std::unique_ptr<Component> real)
        : m_holder(std::move(real)), m_real(dynamic_cast<ICustomer*>(m_holder.get()))
    {
    }
    qint32 AddCustomer(const QString& a, const QString& b, const QString& c, const QString& d,
                       const QString& e, const QString& f, const QString& g) override
    {
        return m_real->AddCustomer(a, b, c, d, e, f, g);
    }
    void GetCustomer(qint32 id, QVariant& a, QVariant& b, QVariant& c, QVariant& d, QVariant& e,
                     QVariant& f, QVariant& g, QVariant& h, QVariant& i, QVariant& j, QVariant& k,
                     QVariant& l) override
    {
        m_real->GetCustomer(id, a, b, c, d, e, f, g, h, i, j, k, l);
    }
    void UpdateCustomer(qint32 id, const QString& a, const QString& b, const QString& c,
                        const QString& d, const QString& e, const QString& f,
                        const QString& g) override
    {
        m_real->UpdateCustomer(id, a, b, c, d, e, f, g);
    }
    void SetBillDay(qint32 id, const QString& day) override { m_real->SetBillDay(id, day); }
    void DeleteCustomer(qint32 id) override { m_real->DeleteCustomer(id); }
    void UndeleteCustomer(qint32 id) override { m_real->UndeleteCustomer(id); }
    std::unique_ptr<RowSet> GetCustomerList() override { return m_real->GetCustomerList(); }

protected:
    std::unique_ptr<Component> m_holder;
    ICustomer* m_real;
};

// Forwards every operation to the real product component.
class ForwardingProduct : public IProduct {
public:
    explicit ForwardingProduct(std::unique_ptr<Component> real)
        : m_holder(std::move(real)), m_real(dynamic_cast<IProduct*>(m_holder.get()))
    {
    }
    qint32 AddProduct(const QString& a, const QString& b, const QString& c,
                      const QString& d) override
    {
        return m_real->AddProduct(a, b, c, d);
    }
    void GetProduct(qint32 id, QVariant& a, QVariant& b, QVariant& c, QVariant& d, QVariant& e,
                    QVariant& f, QVariant& g, QVariant& h, QVariant& i, QVariant& j) override
    {
        m_real->GetProduct(id, a, b, c, d, e, f, g, h, i, j);
    }
    void UpdateProduct(qint32 id, const QString& a, const QString& b, const QString& c,
                       const QString& d) override
    {
        m_real->UpdateProduct(id, a, b, c, d);
    }
    void DeleteProduct(qint32 id) override { m_real->DeleteProduct(id); }
    void UndeleteProduct(qint32 id) override { m_real->UndeleteProduct(id); }
    std::unique_ptr<RowSet> GetProductList() override { return m_real->GetProductList(); }
    qint32 AddStock(const QString& a, qint32 b, const QString& c, const QString& d) override
    {
        return m_real->AddStock(a, b, c, d);
    }
    void ConfirmStock(qint32 id) override { m_real->ConfirmStock(id); }
    void CancelStockConfirm(qint32 id) override { m_real->CancelStockConfirm(id); }
    void GetStock(qint32 id, QVariant& a, QVariant& b, QVariant& c, QVariant& d, QVariant& e,
                  QVariant& f, QVariant& g, QVariant& h, QVariant& i, QVariant& j,
                  QVariant& k) override
    {
        m_real->GetStock(id, a, b, c, d, e, f, g, h, i, j, k);
    }
    void UpdateStock(qint32 id, const QString& a, qint32 b, const QString& c,
                     const QString& d) override
    {
        m_real->UpdateStock(id, a, b, c, d);
    }
    void DeleteStock(qint32 id) override { m_real->DeleteStock(id); }
    void UndeleteStock(qint32 id) override { m_real->UndeleteStock(id); }
    std::unique_ptr<RowSet> GetStockList(qint32 f, const QVariant& a, const QVariant& b,
                                         const QVariant& c, const QVariant& d) override
    {
        return m_real->GetStockList(f, a, b, c, d);
    }
    QVariant CheckStock(qint32 id, qint32 quantity) override
    {
        return m_real->CheckStock(id, quantity);
    }

protected:
    std::unique_ptr<Component> m_holder;
    IProduct* m_real;
};

// A utility whose rights cannot be read.
class FailingUtility : public IUtility {
public:
    qint32 GetUserRights() override
    {
        throw ComponentError(QStringLiteral("サーバーに接続できません"));
    }
};

inline ComponentRegistry::Override failingRights()
{
    return ComponentRegistry::Override(kUtilityComponent,
                                       [] { return std::make_unique<FailingUtility>(); });
}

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
