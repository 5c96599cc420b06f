#pragma once

// The rights matrix: which bits of a user's mask allow which operation. The
// components check these to refuse a call, the windows test them to enable a
// command, and the shared database's own policies are generated from them, so
// all three always agree.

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

// What a new database gives the user who created it.
inline constexpr qint32 Creator = All;
} // namespace Rights

} // namespace velmora
