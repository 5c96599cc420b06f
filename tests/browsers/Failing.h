#pragma once

// Components that forward to the real ones but fail one chosen operation, so
// that a window's failure path can be seen against a real database.

#include "ComponentError.h"
#include "ComponentRegistry.h"

#include <memory>

namespace velmora::test {

inline const QString kServerDown = QStringLiteral("サーバーが応答しません");

[[noreturn]] inline void fail()
{
    throw ComponentError(kServerDown);
}

class FailingCustomer : public ICustomer {
public:
    enum Op { None, List, Delete, Undelete };
    FailingCustomer(std::unique_ptr<ICustomer> real, Op op) : m_real(std::move(real)), m_op(op) {}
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
    void DeleteCustomer(qint32 id) override
    {
        if (m_op == Delete)
            fail();
        m_real->DeleteCustomer(id);
    }
    void UndeleteCustomer(qint32 id) override
    {
        if (m_op == Undelete)
            fail();
        m_real->UndeleteCustomer(id);
    }
    std::unique_ptr<RowSet> GetCustomerList() override
    {
        if (m_op == List)
            fail();
        return m_real->GetCustomerList();
    }

private:
    std::unique_ptr<ICustomer> m_real;
    Op m_op;
};

class FailingProduct : public IProduct {
public:
    enum Op { None, List, Delete, Undelete, Confirm, CancelConfirm };
    FailingProduct(std::unique_ptr<IProduct> real, Op op) : m_real(std::move(real)), m_op(op) {}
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
    void DeleteProduct(qint32 id) override
    {
        if (m_op == Delete)
            fail();
        m_real->DeleteProduct(id);
    }
    void UndeleteProduct(qint32 id) override
    {
        if (m_op == Undelete)
            fail();
        m_real->UndeleteProduct(id);
    }
    std::unique_ptr<RowSet> GetProductList() override
    {
        if (m_op == List)
            fail();
        return m_real->GetProductList();
    }
    qint32 AddStock(const QString& a, qint32 b, const QString& c, const QString& d) override
    {
        return m_real->AddStock(a, b, c, d);
    }
    void ConfirmStock(qint32 id) override
    {
        if (m_op == Confirm)
            fail();
        m_real->ConfirmStock(id);
    }
    void CancelStockConfirm(qint32 id) override
    {
        if (m_op == CancelConfirm)
            fail();
        m_real->CancelStockConfirm(id);
    }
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
    void DeleteStock(qint32 id) override
    {
        if (m_op == Delete)
            fail();
        m_real->DeleteStock(id);
    }
    void UndeleteStock(qint32 id) override
    {
        if (m_op == Undelete)
            fail();
        m_real->UndeleteStock(id);
    }
    std::unique_ptr<RowSet> GetStockList(qint32 flag, const QVariant& a, const QVariant& b,
                                         const QVariant& c, const QVariant& d) override
    {
        if (m_op == List)
            fail();
        return m_real->GetStockList(flag, a, b, c, d);
    }
    QVariant CheckStock(qint32 id, qint32 quantity) override
    {
        return m_real->CheckStock(id, quantity);
    }

private:
    std::unique_ptr<IProduct> m_real;
    Op m_op;
};

// Puts a failing decorator in front of the registered component until destroyed.
template <class Failing, class Interface> class FailWhile {
public:
    FailWhile(const QString& name, typename Failing::Op op)
        : m_real(ComponentRegistry::instance().factory(name)),
          m_override(name, [real = m_real, op]() -> std::unique_ptr<Component> {
              std::unique_ptr<Component> object = real();
              auto* typed = dynamic_cast<Interface*>(object.get());
              object.release();
              return std::make_unique<Failing>(std::unique_ptr<Interface>(typed), op);
          })
    {
    }

private:
    ComponentRegistry::Factory m_real;
    ComponentRegistry::Override m_override;
};

using CustomerFails = FailWhile<FailingCustomer, ICustomer>;
using ProductFails = FailWhile<FailingProduct, IProduct>;

} // namespace velmora::test
