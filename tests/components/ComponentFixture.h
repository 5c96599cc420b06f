#pragma once

// A fresh database in a temporary folder, created by the administrator
// "kanri", with helpers to act as other users on the same file and to pin
// the clock.

#include "Clock.h"
#include "ComponentError.h"
#include "Conversions.h"
#include "Database.h"
#include "SqlCustomer.h"
#include "SqlProduct.h"
#include "SqlUtility.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace velmora::test {

inline const QString kAdmin = QStringLiteral("kanri");
inline const QString kDenied = QStringLiteral("この操作を行う権限がありません");

class ComponentFixture {
public:
    ComponentFixture()
        : m_path(m_dir.path() + QStringLiteral("/velmora.sqlite")),
          m_admin(std::make_shared<Database>(m_path, kAdmin))
    {
        pinClock(QDate(2026, 5, 1), QTime(9, 0));
    }
    ~ComponentFixture() { setClockForTesting({}); }

    const QString& path() const { return m_path; }
    std::shared_ptr<Database> admin() const { return m_admin; }

    // The same file, opened as `login` after the administrator granted it
    // `rights`.
    std::shared_ptr<Database> as(const QString& login, qint32 rights)
    {
        m_admin->grant(login, rights);
        return std::make_shared<Database>(m_path, login);
    }

    void pinClock(QDate date, QTime time)
    {
        m_now = conv::makeDateTime(date, time);
        setClockForTesting([this] { return m_now; });
    }
    QDateTime now() const { return m_now; }

    // Shipments only come from slips; tests write them as the admin tool does.
    qint32 addShipment(qint32 productId, const QString& date, qint32 quantity, bool confirmed,
                       qint32 slipId, bool deleted = false)
    {
        const QVariant stamp = m_admin->now();
        return m_admin->insert(
            QStringLiteral("INSERT INTO STOCK (PRODUCTID, DATE, NUMBER, MEMO, CONFIRMEDFLAG, "
                           "DUEDATE, SLIPID, MADEUSER, MADEDATE, LASTUSER, LASTDATE, DELETEDFLAG) "
                           "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?)"),
            {productId, date, -quantity, confirmed ? 1 : 0, confirmed ? stamp : QVariant(), slipId,
             kAdmin, stamp, kAdmin, stamp, deleted ? 1 : 0});
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<Database> m_admin;
    QDateTime m_now;
};

// The description of the ComponentError `f` throws; fails the test when it
// throws nothing.
#define VELMORA_ERROR_OF(expression, description)                                                  \
    do {                                                                                           \
        bool thrown_ = false;                                                                      \
        try {                                                                                      \
            expression;                                                                            \
        } catch (const ::velmora::ComponentError& e_) {                                            \
            thrown_ = true;                                                                        \
            (description) = e_.description();                                                      \
        }                                                                                          \
        QVERIFY2(thrown_, "expected a ComponentError from " #expression);                          \
    } while (false)

inline QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return conv::makeDateTime(QDate(y, m, d), QTime(h, min, s));
}

} // namespace velmora::test
