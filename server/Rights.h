#pragma once

// The rights matrix: which bits of a user's mask allow which operation. The
// components check these to refuse a call, the windows test them to enable a
// command, and the shared database's own policies are generated from them, so
// all three always agree.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace velmora {

namespace Rights {
inline constexpr qint32 Administrator = 0x80;
inline constexpr qint32 CustomerManager = 0x10;
inline constexpr qint32 CustomerStaff = 0x01;
inline constexpr qint32 CustomerBilling = 0x02;
inline constexpr qint32 CustomerRegistration = 0x08 | 0x40;
inline constexpr qint32 StockManager = 0x20;
inline constexpr qint32 StockStaff = 0x04;

inline constexpr qint32 AddCustomer =
    Administrator | CustomerManager | CustomerStaff | CustomerBilling | CustomerRegistration;
inline constexpr qint32 ChangeCustomer =
    Administrator | CustomerManager | CustomerStaff | CustomerBilling;
inline constexpr qint32 SetBillDay = Administrator | CustomerManager | CustomerBilling;
inline constexpr qint32 UndeleteCustomer = Administrator | CustomerManager;
inline constexpr qint32 SeeDeletedCustomers = Administrator | CustomerManager;

inline constexpr qint32 ChangeStock = Administrator | StockManager | StockStaff;
inline constexpr qint32 ManageStock = Administrator | StockManager;
inline constexpr qint32 SeeDeletedStock = Administrator | StockManager;

// Every bit the matrix knows; a mask read from the database may carry more,
// which no rule looks at.
inline constexpr qint32 All = Administrator | CustomerManager | CustomerStaff | CustomerBilling |
                              CustomerRegistration | StockManager | StockStaff;

// The sales half's bits, above the eight the stock and customer rules use:
// writing slips; invoices' payments; the closing run and the office's own
// details. An administrator holds them all, as for the others.
inline constexpr qint32 Sales = 0x100;
inline constexpr qint32 Billing = 0x200;
inline constexpr qint32 Closing = 0x400;

inline constexpr qint32 ChangeSlip = Administrator | Sales;
inline constexpr qint32 ChangePayment = Administrator | Billing;
inline constexpr qint32 RunClosing = Administrator | Closing;
inline constexpr qint32 SetOffice = Administrator | Closing;

// Every bit, the sales half's included.
inline constexpr qint32 Known = All | Sales | Billing | Closing;

// What a new database gives the user who created it.
inline constexpr qint32 Creator = All;

// Each bit's name, as the users window and velmora-admin users show it; a
// new bit gets its row here.
struct BitName {
    qint32 bit;
    const char* name; // UTF-8
};
inline constexpr BitName Names[] = {
    {0x01, "顧客の担当"},         {0x02, "顧客の請求"},
    {0x04, "入出庫の担当"},       {0x08, "顧客の登録"},
    {0x10, "顧客の管理"},         {0x20, "入出庫の管理"},
    {0x40, "顧客の登録（受付）"}, {Administrator, "管理者"},
    {Sales, "売上伝票"},          {Billing, "入金"},
    {Closing, "締め処理"},
};

// The names of the bits of `mask`, in bit order; a bit without a name as
// its number.
inline QString namesOf(qint32 mask)
{
    QStringList names;
    for (int shift = 0; shift < 32; ++shift) {
        const qint32 bit = qint32(quint32(1) << shift);
        if ((mask & bit) == 0)
            continue;
        QString name = QStringLiteral("0x%1").arg(quint32(bit), 0, 16);
        for (const BitName& known : Names)
            if (known.bit == bit)
                name = QString::fromUtf8(known.name);
        names << name;
    }
    return names.join(QStringLiteral("、"));
}
} // namespace Rights

} // namespace velmora
