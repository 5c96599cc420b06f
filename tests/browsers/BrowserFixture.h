#pragma once

// A fresh database that the windows reach through the real components,
// created by an administrator "kanri" who then grants this process's login,
// or another one, the rights a test wants: a file in a temporary folder, or,
// when the suite runs on the test cluster, a database of its own there.
// Helpers add records the way the editors and the slips do, and find the
// list windows' controls.

#include "ComponentError.h"
#include "ComponentFixture.h"
#include "ComponentHost.h"
#include "ComponentRegistry.h"
#include "Conversions.h"
#include "Database.h"
#include "FormBrowser.h"
#include "MessageBox.h"
#include "OsLogin.h"
#include "RowSet.h"
#include "SqlComponents.h"
#include "UserRights.h"
#include "WindowState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace velmora::test {

class BrowserFixture {
public:
    BrowserFixture() : m_previous(qgetenv("VELMORA_DATABASE"))
    {
        if (onPostgres()) {
            // The windows run on the real clock, as they do on a file.
            m_server = std::make_unique<ComponentFixture>();
            m_server->unpinClock();
            m_admin = m_server->admin();
            m_path = m_server->locationFor(osLoginName());
        } else {
            m_path = m_dir.path() + QStringLiteral("/velmora.sqlite");
            m_admin = std::make_shared<Database>(m_path, kAdmin);
        }
        qputenv("VELMORA_DATABASE", m_path.toLocal8Bit());
        // The windows open as on a first run, with nothing remembered.
        QFile::remove(windowStateFile());
        registerSqlComponents();
        setRights(0xff);
        if (m_server)
            ensureLoginRole(*postgresSuperuser(), osLoginName());
    }
    ~BrowserFixture()
    {
        ComponentHost::instance().close();
        m_admin.reset();
        m_server.reset();
        qputenv("VELMORA_DATABASE", m_previous);
    }

    void setRights(qint32 rights) { UserRights(*m_admin).grant(osLoginName(), rights); }
    // The same database opened as `login`, after the administrator granted
    // it `rights`.
    std::shared_ptr<Database> as(const QString& login, qint32 rights)
    {
        if (m_server)
            return m_server->as(login, rights);
        UserRights(*m_admin).grant(login, rights);
        return std::make_shared<Database>(m_path, login);
    }

    qint32 customer(const QString& name, const QString& yomigana = {})
    {
        return CreateObject<ICustomer>(kCustomerComponent)
            ->AddCustomer(name, yomigana, QString(), QString(), QString(), QString(), QString());
    }
    qint32 product(const QString& name, const QString& price = QStringLiteral("0"))
    {
        return CreateObject<IProduct>(kProductComponent)
            ->AddProduct(name, QString(), price, QString());
    }
    qint32 receipt(qint32 productId, const QString& date, int quantity)
    {
        return CreateObject<IProduct>(kProductComponent)
            ->AddStock(date, productId, QString::number(quantity), QString());
    }
    // Shipments come from slips, which no component creates.
    qint32 shipment(qint32 productId, const QString& date, int quantity, qint32 slipId)
    {
        const QVariant stamp = m_admin->now();
        return m_admin->insert(
            QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, "
                           "DUEDATE, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, '', 0, NULL, ?, ?, ?, ?, ?, 0)"),
            {productId, date, -quantity, slipId, kAdmin, stamp, kAdmin, stamp});
    }

    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_previous;
    std::unique_ptr<ComponentFixture> m_server;
    std::shared_ptr<Database> m_admin;
};

// A shown list window that has run its load.
inline std::unique_ptr<FormBrowser> openBrowser(BrowserKind kind)
{
    auto form = std::make_unique<FormBrowser>(kind);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    form->Form_Load();
    return form;
}

template <class T> T* control(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qWarning("missing control %s", name);
    return w;
}

inline QAbstractButton* button(QWidget* parent, const char* name)
{
    return control<QAbstractButton>(parent, name);
}

inline int currentId(const RowSet* rs)
{
    return rs && rs->hasCurrentRow() ? rs->Fields(QStringLiteral("ID")).Value().toInt() : -1;
}

inline QList<int> ids(const RowSet* rs)
{
    QList<int> v;
    const int column = rs->columnIndex(QStringLiteral("ID"));
    for (int i = 0; i < rs->RecordCount(); ++i)
        v << rs->value(i, column).toInt();
    return v;
}

// Where the window's list differs from the same list read afresh and put in
// the window's order: rows, order and every cell; empty when it does not.
inline QString differenceFromFreshRead(const FormBrowser& form)
{
    const RowSet* shown = form.recordSet();
    if (!shown)
        return QStringLiteral("no list");
    std::unique_ptr<RowSet> fresh =
        form.table().loadList(form.filterOn() ? &form.filter() : nullptr);
    fresh->setSort(shown->Sort());
    if (fresh->RecordCount() != shown->RecordCount())
        return QStringLiteral("%1 rows, read afresh %2")
            .arg(shown->RecordCount())
            .arg(fresh->RecordCount());
    for (int p = 0; p < fresh->RecordCount(); ++p) {
        for (const ColumnInfo& column : fresh->columns()) {
            const QVariant want = fresh->value(p, fresh->columnIndex(column.name));
            const QVariant have = shown->value(p, shown->columnIndex(column.name));
            if (want.isNull() != have.isNull() || (!want.isNull() && want != have))
                return QStringLiteral("row %1, %2: %3, read afresh %4")
                    .arg(p)
                    .arg(column.name, have.toString(), want.toString());
        }
    }
    return {};
}

inline void moveTo(RowSet* rs, int id)
{
    rs->MoveFirst();
    rs->Find(QStringLiteral("ID=%1").arg(id));
}

// Runs `act` on the modal dialog once it is up; `act` must end the dialog.
inline void whenModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = nullptr;
        if (QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()); }, 5000))
            act(modal);
    });
}

inline QStringList messages()
{
    QStringList v;
    for (const MessageRecord& r : MessageBox::takeRecords())
        v << r.title + QLatin1Char('|') + r.text;
    return v;
}

} // namespace velmora::test
