#pragma once

// Components that stand in front of the registered ones: they forward every
// call to the real component on the test's database, and the tests derive
// from them to change or fail the calls they are about. A window's failure
// path is so seen against a real database.

#include "ComponentError.h"
#include "ComponentRegistry.h"

#include <QString>
#include <memory>

namespace velmora::test::fakes {

inline const QString kServerDown = QStringLiteral("サーバーが応答しません");

[[noreturn]] inline void serverDown()
{
    throw ComponentError(kServerDown);
}

// The real component `object`, as interface T; the test is wrong when it is not one.
template <class T> T* as(const std::unique_ptr<Component>& object)
{
    auto* typed = dynamic_cast<T*>(object.get());
    if (!typed)
        throw ComponentError(QStringLiteral("偽物の前に本物のコンポーネントがありません"));
    return typed;
}

// Forwards every operation to the real customer component.
class ForwardingCustomer : public ICustomer {
public:
    explicit ForwardingCustomer(std::unique_ptr<Component> real)
        : m_holder(std::move(real)), m_real(as<ICustomer>(m_holder))
    {
    }
    qint32 AddCustomer(const QString& a, const QString& b, const QString& c, const QString& d,
                       const QString& e, const QString& f, const QString& g) override
    {
        return m_real->AddCustomer(a, b, c, d, e, f, g);
    }
    CustomerRecord GetCustomer(qint32 id) override { return m_real->GetCustomer(id); }
    qint32 UpdateCustomer(qint32 id, const QString& a, const QString& b, const QString& c,
                          const QString& d, const QString& e, const QString& f, const QString& g,
                          SeenVersion v) override
    {
        return m_real->UpdateCustomer(id, a, b, c, d, e, f, g, v);
    }
    qint32 SetBillDay(qint32 id, const QString& day, SeenVersion v) override
    {
        return m_real->SetBillDay(id, day, v);
    }
    void DeleteCustomer(qint32 id, SeenVersion v) override { m_real->DeleteCustomer(id, v); }
    void UndeleteCustomer(qint32 id, SeenVersion v) override { m_real->UndeleteCustomer(id, v); }
    std::unique_ptr<RowSet> GetCustomerList() override { return m_real->GetCustomerList(); }
    ListChanges GetCustomerListChanges(const ChangeMark& since) override
    {
        return m_real->GetCustomerListChanges(since);
    }

protected:
    std::unique_ptr<Component> m_holder;
    ICustomer* m_real;
};

// Forwards every operation to the real product component.
class ForwardingProduct : public IProduct {
public:
    explicit ForwardingProduct(std::unique_ptr<Component> real)
        : m_holder(std::move(real)), m_real(as<IProduct>(m_holder))
    {
    }
    qint32 AddProduct(const QString& a, const QString& b, const QString& c,
                      const QString& d) override
    {
        return m_real->AddProduct(a, b, c, d);
    }
    ProductRecord GetProduct(qint32 id) override { return m_real->GetProduct(id); }
    qint32 UpdateProduct(qint32 id, const QString& a, const QString& b, const QString& c,
                         const QString& d, SeenVersion v) override
    {
        return m_real->UpdateProduct(id, a, b, c, d, v);
    }
    void DeleteProduct(qint32 id, SeenVersion v) override { m_real->DeleteProduct(id, v); }
    void UndeleteProduct(qint32 id, SeenVersion v) override { m_real->UndeleteProduct(id, v); }
    std::unique_ptr<RowSet> GetProductList() override { return m_real->GetProductList(); }
    qint32 AddStock(const QString& a, qint32 b, const QString& c, const QString& d) override
    {
        return m_real->AddStock(a, b, c, d);
    }
    void ConfirmStock(qint32 id, SeenVersion v) override { m_real->ConfirmStock(id, v); }
    void CancelStockConfirm(qint32 id, SeenVersion v) override
    {
        m_real->CancelStockConfirm(id, v);
    }
    StockRecord GetStock(qint32 id) override { return m_real->GetStock(id); }
    qint32 UpdateStock(qint32 id, const QString& a, qint32 b, const QString& c, const QString& d,
                       SeenVersion v) override
    {
        return m_real->UpdateStock(id, a, b, c, d, v);
    }
    void DeleteStock(qint32 id, SeenVersion v) override { m_real->DeleteStock(id, v); }
    void UndeleteStock(qint32 id, SeenVersion v) override { m_real->UndeleteStock(id, v); }
    std::unique_ptr<RowSet> GetStockList(qint32 f, const QVariant& a, const QVariant& b,
                                         const QVariant& c, const QVariant& d) override
    {
        return m_real->GetStockList(f, a, b, c, d);
    }
    QVariant CheckStock(qint32 id, qint32 quantity) override
    {
        return m_real->CheckStock(id, quantity);
    }
    ListChanges GetProductListChanges(const ChangeMark& since) override
    {
        return m_real->GetProductListChanges(since);
    }
    ListChanges GetStockListChanges(const ChangeMark& since, qint32 f, const QVariant& a,
                                    const QVariant& b, const QVariant& c,
                                    const QVariant& d) override
    {
        return m_real->GetStockListChanges(since, f, a, b, c, d);
    }

protected:
    std::unique_ptr<Component> m_holder;
    IProduct* m_real;
};

// The registered factory of `name`, wrapped so that `Fake`, constructed from
// the real object and `args`, stands in front of it.
template <class Fake, class... Args>
ComponentRegistry::Factory forwarding(const QString& name, Args... args)
{
    ComponentRegistry::Factory real = ComponentRegistry::instance().factory(name);
    return [real, args...]() -> std::unique_ptr<Component> {
        return std::make_unique<Fake>(real(), args...);
    };
}

// A customer component whose chosen operation fails with kServerDown.
class FailingCustomer : public ForwardingCustomer {
public:
    enum Op { None, List, Delete, Undelete };
    FailingCustomer(std::unique_ptr<Component> real, Op op)
        : ForwardingCustomer(std::move(real)), m_op(op)
    {
    }
    void DeleteCustomer(qint32 id, SeenVersion v) override
    {
        failOn(Delete);
        ForwardingCustomer::DeleteCustomer(id, v);
    }
    void UndeleteCustomer(qint32 id, SeenVersion v) override
    {
        failOn(Undelete);
        ForwardingCustomer::UndeleteCustomer(id, v);
    }
    std::unique_ptr<RowSet> GetCustomerList() override
    {
        failOn(List);
        return ForwardingCustomer::GetCustomerList();
    }
    // A list opened from this PC's copy reads its changes instead.
    ListChanges GetCustomerListChanges(const ChangeMark& since) override
    {
        failOn(List);
        return ForwardingCustomer::GetCustomerListChanges(since);
    }

private:
    void failOn(Op op) const
    {
        if (m_op == op)
            serverDown();
    }
    Op m_op;
};

// A product component whose chosen operation fails with kServerDown; Delete,
// Undelete and List stand for the product and the stock operations alike.
class FailingProduct : public ForwardingProduct {
public:
    enum Op { None, List, Delete, Undelete, Confirm, CancelConfirm };
    FailingProduct(std::unique_ptr<Component> real, Op op)
        : ForwardingProduct(std::move(real)), m_op(op)
    {
    }
    void DeleteProduct(qint32 id, SeenVersion v) override
    {
        failOn(Delete);
        ForwardingProduct::DeleteProduct(id, v);
    }
    void UndeleteProduct(qint32 id, SeenVersion v) override
    {
        failOn(Undelete);
        ForwardingProduct::UndeleteProduct(id, v);
    }
    std::unique_ptr<RowSet> GetProductList() override
    {
        failOn(List);
        return ForwardingProduct::GetProductList();
    }
    // A list opened from this PC's copy reads its changes instead.
    ListChanges GetProductListChanges(const ChangeMark& since) override
    {
        failOn(List);
        return ForwardingProduct::GetProductListChanges(since);
    }
    ListChanges GetStockListChanges(const ChangeMark& since, qint32 flag, const QVariant& a,
                                    const QVariant& b, const QVariant& c,
                                    const QVariant& d) override
    {
        failOn(List);
        return ForwardingProduct::GetStockListChanges(since, flag, a, b, c, d);
    }
    void ConfirmStock(qint32 id, SeenVersion v) override
    {
        failOn(Confirm);
        ForwardingProduct::ConfirmStock(id, v);
    }
    void CancelStockConfirm(qint32 id, SeenVersion v) override
    {
        failOn(CancelConfirm);
        ForwardingProduct::CancelStockConfirm(id, v);
    }
    void DeleteStock(qint32 id, SeenVersion v) override
    {
        failOn(Delete);
        ForwardingProduct::DeleteStock(id, v);
    }
    void UndeleteStock(qint32 id, SeenVersion v) override
    {
        failOn(Undelete);
        ForwardingProduct::UndeleteStock(id, v);
    }
    std::unique_ptr<RowSet> GetStockList(qint32 flag, const QVariant& a, const QVariant& b,
                                         const QVariant& c, const QVariant& d) override
    {
        failOn(List);
        return ForwardingProduct::GetStockList(flag, a, b, c, d);
    }

private:
    void failOn(Op op) const
    {
        if (m_op == op)
            serverDown();
    }
    Op m_op;
};

// Puts `Failing` in front of the registered component `name` until destroyed.
template <class Failing> class FailWhile {
public:
    FailWhile(const QString& name, typename Failing::Op op)
        : m_override(name, forwarding<Failing>(name, op))
    {
    }

private:
    ComponentRegistry::Override m_override;
};

using CustomerFails = FailWhile<FailingCustomer>;
using ProductFails = FailWhile<FailingProduct>;

// A utility whose rights cannot be read.
class FailingUtility : public IUtility {
public:
    qint32 GetUserRights() override
    {
        throw ComponentError(QStringLiteral("サーバーに接続できません"));
    }
    ChangeMark GetChangeMark() override
    {
        throw ComponentError(QStringLiteral("サーバーに接続できません"));
    }
};

inline ComponentRegistry::Override failingRights()
{
    return ComponentRegistry::Override(kUtilityComponent,
                                       [] { return std::make_unique<FailingUtility>(); });
}

} // namespace velmora::test::fakes
