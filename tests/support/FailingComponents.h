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
    qint32 GetCustomerVersion(qint32 id) override { return m_real->GetCustomerVersion(id); }
    qint32 UpdateCustomerAt(qint32 id, qint32 v, const QString& a, const QString& b,
                            const QString& c, const QString& d, const QString& e, const QString& f,
                            const QString& g) override
    {
        return m_real->UpdateCustomerAt(id, v, a, b, c, d, e, f, g);
    }
    qint32 SetBillDayAt(qint32 id, qint32 v, const QString& day) override
    {
        return m_real->SetBillDayAt(id, v, day);
    }
    void DeleteCustomerAt(qint32 id, qint32 v) override { m_real->DeleteCustomerAt(id, v); }
    void UndeleteCustomerAt(qint32 id, qint32 v) override { m_real->UndeleteCustomerAt(id, v); }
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
    qint32 GetProductVersion(qint32 id) override { return m_real->GetProductVersion(id); }
    qint32 UpdateProductAt(qint32 id, qint32 v, const QString& a, const QString& b,
                           const QString& c, const QString& d) override
    {
        return m_real->UpdateProductAt(id, v, a, b, c, d);
    }
    void DeleteProductAt(qint32 id, qint32 v) override { m_real->DeleteProductAt(id, v); }
    void UndeleteProductAt(qint32 id, qint32 v) override { m_real->UndeleteProductAt(id, v); }
    qint32 GetStockVersion(qint32 id) override { return m_real->GetStockVersion(id); }
    qint32 UpdateStockAt(qint32 id, qint32 v, const QString& a, qint32 b, const QString& c,
                         const QString& d) override
    {
        return m_real->UpdateStockAt(id, v, a, b, c, d);
    }
    void ConfirmStockAt(qint32 id, qint32 v) override { m_real->ConfirmStockAt(id, v); }
    void CancelStockConfirmAt(qint32 id, qint32 v) override { m_real->CancelStockConfirmAt(id, v); }
    void DeleteStockAt(qint32 id, qint32 v) override { m_real->DeleteStockAt(id, v); }
    void UndeleteStockAt(qint32 id, qint32 v) override { m_real->UndeleteStockAt(id, v); }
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
    void DeleteCustomer(qint32 id) override
    {
        if (m_op == Delete)
            serverDown();
        ForwardingCustomer::DeleteCustomer(id);
    }
    void UndeleteCustomer(qint32 id) override
    {
        if (m_op == Undelete)
            serverDown();
        ForwardingCustomer::UndeleteCustomer(id);
    }
    void DeleteCustomerAt(qint32 id, qint32 v) override
    {
        if (m_op == Delete)
            serverDown();
        ForwardingCustomer::DeleteCustomerAt(id, v);
    }
    void UndeleteCustomerAt(qint32 id, qint32 v) override
    {
        if (m_op == Undelete)
            serverDown();
        ForwardingCustomer::UndeleteCustomerAt(id, v);
    }
    std::unique_ptr<RowSet> GetCustomerList() override
    {
        if (m_op == List)
            serverDown();
        return ForwardingCustomer::GetCustomerList();
    }

private:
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
    void DeleteProduct(qint32 id) override
    {
        if (m_op == Delete)
            serverDown();
        ForwardingProduct::DeleteProduct(id);
    }
    void DeleteProductAt(qint32 id, qint32 v) override
    {
        if (m_op == Delete)
            serverDown();
        ForwardingProduct::DeleteProductAt(id, v);
    }
    void UndeleteProduct(qint32 id) override
    {
        if (m_op == Undelete)
            serverDown();
        ForwardingProduct::UndeleteProduct(id);
    }
    void UndeleteProductAt(qint32 id, qint32 v) override
    {
        if (m_op == Undelete)
            serverDown();
        ForwardingProduct::UndeleteProductAt(id, v);
    }
    std::unique_ptr<RowSet> GetProductList() override
    {
        if (m_op == List)
            serverDown();
        return ForwardingProduct::GetProductList();
    }
    void ConfirmStock(qint32 id) override
    {
        if (m_op == Confirm)
            serverDown();
        ForwardingProduct::ConfirmStock(id);
    }
    void ConfirmStockAt(qint32 id, qint32 v) override
    {
        if (m_op == Confirm)
            serverDown();
        ForwardingProduct::ConfirmStockAt(id, v);
    }
    void CancelStockConfirm(qint32 id) override
    {
        if (m_op == CancelConfirm)
            serverDown();
        ForwardingProduct::CancelStockConfirm(id);
    }
    void CancelStockConfirmAt(qint32 id, qint32 v) override
    {
        if (m_op == CancelConfirm)
            serverDown();
        ForwardingProduct::CancelStockConfirmAt(id, v);
    }
    void DeleteStock(qint32 id) override
    {
        if (m_op == Delete)
            serverDown();
        ForwardingProduct::DeleteStock(id);
    }
    void DeleteStockAt(qint32 id, qint32 v) override
    {
        if (m_op == Delete)
            serverDown();
        ForwardingProduct::DeleteStockAt(id, v);
    }
    void UndeleteStock(qint32 id) override
    {
        if (m_op == Undelete)
            serverDown();
        ForwardingProduct::UndeleteStock(id);
    }
    void UndeleteStockAt(qint32 id, qint32 v) override
    {
        if (m_op == Undelete)
            serverDown();
        ForwardingProduct::UndeleteStockAt(id, v);
    }
    std::unique_ptr<RowSet> GetStockList(qint32 flag, const QVariant& a, const QVariant& b,
                                         const QVariant& c, const QVariant& d) override
    {
        if (m_op == List)
            serverDown();
        return ForwardingProduct::GetStockList(flag, a, b, c, d);
    }

private:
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
