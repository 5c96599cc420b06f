#include "Design.h"
#include "EditorTestSupport.h"
#include "FormEditProduct.h"

#include <QLabel>
#include <QPointer>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kUpdateTitle = QStringLiteral("製品の更新エラー");
const QString kEditTitle = QStringLiteral("製品の編集エラー");

const char* const kEditable[] = {"TXT_YOMIGANA", "TXT_PRODUCTNAME", "TXT_PRICE", "TXT_MEMO"};

QString textOf(QWidget* window, const char* name)
{
    QLineEdit* line = box(window, name);
    return line ? line->text() : QStringLiteral("<missing>");
}

ProductRecord fetch(EditorDatabase& db, qint32 id)
{
    return db.product()->GetProduct(id);
}

// A GetProduct with Null quantities and memo, and a Null last-changed-by
// stamp.
class NullStampProduct : public fakes::ForwardingProduct {
public:
    using fakes::ForwardingProduct::ForwardingProduct;
    ProductRecord GetProduct(qint32 id) override
    {
        ProductRecord r = m_real->GetProduct(id);
        r.price = r.stock = r.memo = r.backOrder = QVariant();
        r.lastUser = QVariant();
        return r;
    }
};

} // namespace

class TestEditProduct : public EditorSuite {
    Q_OBJECT

    qint32 seed(const QString& name = QStringLiteral("ボールペン 黒"))
    {
        return m_db->product()->AddProduct(name, QStringLiteral("ぼーるぺん くろ"),
                                           QStringLiteral("120"), QStringLiteral("10本入り"));
    }

private Q_SLOTS:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<bool>("enabledForEditor");
        QTest::addColumn<bool>("rightAligned");
        QTest::newRow("TXT_ID") << "TXT_ID" << QRect(1680, 120, 1935, 375) << false << false;
        QTest::newRow("TXT_YOMIGANA")
            << "TXT_YOMIGANA" << QRect(1680, 600, 1935, 375) << true << false;
        QTest::newRow("TXT_PRODUCTNAME")
            << "TXT_PRODUCTNAME" << QRect(4920, 600, 2175, 375) << true << false;
        QTest::newRow("TXT_PRICE") << "TXT_PRICE" << QRect(1680, 1080, 1935, 375) << true << true;
        QTest::newRow("TXT_MEMO") << "TXT_MEMO" << QRect(1680, 1560, 5415, 375) << true << false;
        QTest::newRow("TXT_STOCK") << "TXT_STOCK" << QRect(1680, 2400, 1935, 375) << false << true;
        QTest::newRow("TXT_BACKORDER")
            << "TXT_BACKORDER" << QRect(5160, 2400, 1935, 375) << false << true;
        QTest::newRow("TXT_MADEUSER")
            << "TXT_MADEUSER" << QRect(1680, 2880, 1935, 375) << false << false;
        QTest::newRow("TXT_MADEDATE")
            << "TXT_MADEDATE" << QRect(5160, 2880, 1935, 375) << false << false;
        QTest::newRow("TXT_LASTUSER")
            << "TXT_LASTUSER" << QRect(1680, 3360, 1935, 375) << false << false;
        QTest::newRow("TXT_LASTDATE")
            << "TXT_LASTDATE" << QRect(5160, 3360, 1935, 375) << false << false;
        QTest::newRow("BTN_OK") << "BTN_OK" << QRect(1530, 4200, 1935, 495) << true << false;
        QTest::newRow("BTN_CANCEL")
            << "BTN_CANCEL" << QRect(3810, 4200, 1935, 495) << true << false;
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(bool, enabledForEditor);
        QFETCH(bool, rightAligned);
        FormEditProduct* form = FormEditProduct::instance();
        QWidget* w = form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), QRect(design::px(w, twips.x()), design::px(w, twips.y()),
                                      design::px(w, twips.width()), design::px(w, twips.height())));
        QCOMPARE(w->isEnabled(), enabledForEditor);
        if (auto* line = qobject_cast<QLineEdit*>(w))
            QCOMPARE(bool(line->alignment() & Qt::AlignRight), rightAligned);

        const QStringList order = {
            "TXT_ID",       "TXT_YOMIGANA",  "TXT_PRODUCTNAME", "TXT_PRICE",    "TXT_MEMO",
            "TXT_STOCK",    "TXT_BACKORDER", "TXT_MADEUSER",    "TXT_MADEDATE", "TXT_LASTUSER",
            "TXT_LASTDATE", "BTN_OK",        "BTN_CANCEL"};
        const qsizetype at = order.indexOf(name);
        if (at + 1 < order.size())
            QCOMPARE(nextTabStop(w)->objectName(), order[at + 1]);
    }

    void frame()
    {
        FormEditProduct* form = FormEditProduct::instance();
        QCOMPARE(form->objectName(), QStringLiteral("FormEditProduct"));
        QCOMPARE(form->windowTitle(), QStringLiteral("製品情報－［編集］"));
        QCOMPARE(form->size(), design::clientSize(form, 7290, 4935));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QVERIFY(control<QPushButton>(form, "BTN_OK")->isDefault());
        QStringList labels;
        for (QLabel* label : form->findChildren<QLabel*>())
            labels << label->text();
        for (const char* caption : {"製品番号", "よみがな", "製品名", "価格", "摘要", "在庫数",
                                    "予約数", "作成者", "作成日時", "最終更新者", "最終更新日"})
            QVERIFY2(labels.contains(QString::fromUtf8(caption)), caption);
        QCOMPARE(labels.size(), 11);
    }

    // A new product starts with "0" in the three quantities and nothing else,
    // also right after an existing product was shown; the texts are saved as
    // typed and the price then shows without grouping.
    void newProductStartsEmptyAndSaves()
    {
        const qint32 existing = seed();
        FormEditProduct* form = FormEditProduct::instance();
        form->EditProduct(existing);
        QCOMPARE(textOf(form, "TXT_PRICE"), QStringLiteral("120"));

        form->NewProduct();
        QCOMPARE(form->PRODUCTID, -1);
        for (const char* name : {"TXT_PRICE", "TXT_STOCK", "TXT_BACKORDER"})
            QCOMPARE(textOf(form, name), QStringLiteral("0"));
        for (const char* name : {"TXT_ID", "TXT_YOMIGANA", "TXT_PRODUCTNAME", "TXT_MEMO",
                                 "TXT_MADEUSER", "TXT_MADEDATE", "TXT_LASTUSER", "TXT_LASTDATE"})
            QVERIFY2(textOf(form, name).isEmpty(), name);

        QWidget* focused = nullptr;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            focused = d->focusWidget();
            typeInto(d, "TXT_YOMIGANA", QStringLiteral("のーと えーよん"));
            typeInto(d, "TXT_PRODUCTNAME", QStringLiteral("ノート A4"));
            typeInto(d, "TXT_PRICE", QStringLiteral("1,500"));
            typeInto(d, "TXT_MEMO", QStringLiteral("方眼"));
            QTest::keyClick(control(d, "TXT_PRICE"), Qt::Key_Return);
        }));
        QCOMPARE(focused, control(form, "TXT_YOMIGANA"));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QVERIFY(form->PRODUCTID > 0 && form->PRODUCTID != existing);
        const ProductRecord p = fetch(*m_db, form->PRODUCTID);
        QCOMPARE(p.productName.toString(), QStringLiteral("ノート A4"));
        QCOMPARE(p.yomigana.toString(), QStringLiteral("のーと えーよん"));
        QCOMPARE(p.price.toLongLong(), 1500);
        QCOMPARE(p.memo.toString(), QStringLiteral("方眼"));

        form->EditProduct(form->PRODUCTID);
        QCOMPARE(textOf(form, "TXT_PRICE"), QStringLiteral("1500"));
    }

    void priceAsTyped_data()
    {
        QTest::addColumn<bool>("touch");
        QTest::addColumn<QString>("price");
        QTest::newRow("untouched") << false << QString();
        QTest::newRow("cleared") << true << QString();
        QTest::newRow("separators") << true << QStringLiteral("12,345");
        QTest::newRow("blanks around") << true << QStringLiteral(" 200 ");
        QTest::newRow("letters") << true << QStringLiteral("abc");
    }
    // The price goes to the server as the text in the box: the dialog ends
    // exactly as a direct call with that text does.
    void priceAsTyped()
    {
        QFETCH(bool, touch);
        QFETCH(QString, price);
        const QString sent = touch ? price : QStringLiteral("0");
        QString refusal;
        QVariant stored;
        try {
            const qint32 id = m_db->product()->AddProduct(QStringLiteral("直接"), {}, sent, {});
            stored = fetch(*m_db, id).price;
        } catch (const ComponentError& e) {
            refusal = e.description();
        }

        FormEditProduct* form = FormEditProduct::instance();
        form->NewProduct();
        QList<MessageRecord> shown;
        const bool leftOpen = execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_PRODUCTNAME", QStringLiteral("画面"));
            if (touch)
                typeInto(d, "TXT_PRICE", price);
            click(d, "BTN_OK");
            shown = MessageBox::takeRecords();
        });
        if (refusal.isEmpty()) {
            QVERIFY(!leftOpen);
            QVERIFY(shown.isEmpty());
            QCOMPARE(fetch(*m_db, form->PRODUCTID).price, stored);
        } else {
            QVERIFY(leftOpen);
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title, kUpdateTitle);
            QCOMPARE(shown[0].text, refusal);
            QCOMPARE(form->PRODUCTID, -1);
        }
    }

    // An existing product: stock on hand and back order as the server counts
    // them, and a changed name saved; a refusal keeps the dialog open with
    // the ID so that the user can correct it.
    void editShowsQuantitiesAndSaves()
    {
        const qint32 id = seed();
        auto product = m_db->product();
        const qint32 receipt =
            product->AddStock(QStringLiteral("2026/03/01"), id, QStringLiteral("10"), QString());
        product->ConfirmStock(receipt);
        m_db->addShipment(id, QStringLiteral("2026/03/03"), 3);

        FormEditProduct* form = FormEditProduct::instance();
        form->EditProduct(id);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(textOf(form, "TXT_ID"), QString::number(id));
        QCOMPARE(textOf(form, "TXT_PRODUCTNAME"), QStringLiteral("ボールペン 黒"));
        QCOMPARE(textOf(form, "TXT_YOMIGANA"), QStringLiteral("ぼーるぺん くろ"));
        QCOMPARE(textOf(form, "TXT_MEMO"), QStringLiteral("10本入り"));
        QCOMPARE(textOf(form, "TXT_STOCK"), QStringLiteral("10"));
        QCOMPARE(textOf(form, "TXT_BACKORDER"), QStringLiteral("3"));
        QCOMPARE(textOf(form, "TXT_MADEUSER"), EditorDatabase::login());
        QCOMPARE(textOf(form, "TXT_MADEDATE"), QStringLiteral("2026/03/01 9:05:07"));

        QList<MessageRecord> shown;
        bool openAfterRefusal = false;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_PRODUCTNAME", QString());
            click(d, "BTN_OK");
            shown = MessageBox::takeRecords();
            openAfterRefusal = d->isVisible();
            typeInto(d, "TXT_PRODUCTNAME", QStringLiteral("ボールペン 赤"));
            click(d, "BTN_OK");
        }));
        QVERIFY(openAfterRefusal);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kUpdateTitle);
        QCOMPARE(form->PRODUCTID, id);
        QCOMPARE(fetch(*m_db, id).productName.toString(), QStringLiteral("ボールペン 赤"));
        QCOMPARE(m_db->product()->GetProductList()->RecordCount(), 1);
    }

    void viewOnly_data()
    {
        QTest::addColumn<int>("rights");
        QTest::newRow("customer staff 0x01") << 0x01;
        QTest::newRow("customer manager 0x10") << 0x10;
        QTest::newRow("registration 0x40") << 0x40;
    }
    // Without the product bits the four boxes are disabled and OK on an
    // existing product closes without a call.
    void viewOnly()
    {
        QFETCH(int, rights);
        const qint32 id = seed();
        m_db->grant(rights);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 4, 1), QTime(10, 0)));
        FormEditProduct* form = FormEditProduct::instance();
        for (const char* name : kEditable)
            QVERIFY2(!control(form, name)->isEnabled(), name);
        form->EditProduct(id);
        QWidget* focused = nullptr;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            focused = d->focusWidget();
            QTest::keyClick(focused, Qt::Key_Return);
        }));
        QCOMPARE(focused, control(form, "BTN_OK"));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->PRODUCTID, id);
        QCOMPARE(fetch(*m_db, id).lastDate.toDateTime(),
                 conv::makeDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    }

    void rightsUnreadable()
    {
        {
            auto failing = fakes::failingRights();
            FormEditProduct::instance();
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("製品編集の環境設定エラー"));
        QCOMPARE(shown[0].text, QStringLiteral("サーバーに接続できません"));
        for (const char* name : kEditable)
            QVERIFY2(!control(FormEditProduct::instance(), name)->isEnabled(), name);
    }

    void editUnknownProduct()
    {
        FormEditProduct* form = FormEditProduct::instance();
        form->EditProduct(815);
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QVERIFY(shown[0].text.contains(QStringLiteral("815")));
        QCOMPARE(form->PRODUCTID, 815);
        QCOMPARE(textOf(form, "TXT_ID"), QStringLiteral("815"));
    }

    // Null quantities show "0", a Null memo an empty box; a Null stamp ends
    // the fill, leaving the later boxes with the earlier product's texts.
    void nullValuesAndStamp()
    {
        const qint32 first = seed(QStringLiteral("前の製品"));
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        const qint32 second = seed(QStringLiteral("次の製品"));
        FormEditProduct* form = FormEditProduct::instance();
        form->EditProduct(first);
        {
            ComponentRegistry::Override fake(
                kProductComponent, fakes::forwarding<NullStampProduct>(kProductComponent));
            form->EditProduct(second);
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(textOf(form, "TXT_PRODUCTNAME"), QStringLiteral("次の製品"));
        for (const char* name : {"TXT_PRICE", "TXT_STOCK", "TXT_BACKORDER"})
            QCOMPARE(textOf(form, name), QStringLiteral("0"));
        QCOMPARE(textOf(form, "TXT_MEMO"), QString());
        QCOMPARE(textOf(form, "TXT_MADEDATE"), QStringLiteral("2026/03/05 14:30:00"));
        QCOMPARE(textOf(form, "TXT_LASTDATE"), QStringLiteral("2026/03/01 9:05:07"));
    }

    // Cancel keeps the ID and the dialog; the close box destroys it once the
    // caller has read the ID, and the next use reads the rights again.
    void cancelAndCloseBox()
    {
        const qint32 id = seed();
        QPointer<FormEditProduct> form = FormEditProduct::instance();
        form->EditProduct(id);
        QVERIFY(!execWith(form, [](QDialog* d) { click(d, "BTN_CANCEL"); }));
        QCOMPARE(form->PRODUCTID, id);
        QCOMPARE(FormEditProduct::instance(), form.data());

        form->NewProduct();
        QVERIFY(!execWith(form, [](QDialog* d) { d->close(); }));
        QVERIFY(form);
        QCOMPARE(form->PRODUCTID, -1);
        m_db->grant(0x01);
        // Read before the old one is gone: the new one already answers the ID.
        QCOMPARE(FormEditProduct::instance()->PRODUCTID, -1);
        QTRY_VERIFY(form.isNull());
        QVERIFY(!control(FormEditProduct::instance(), "TXT_PRODUCTNAME")->isEnabled());
        QCOMPARE(m_db->product()->GetProductList()->RecordCount(), 1);
    }
};

QTEST_MAIN(TestEditProduct)
#include "tst_editproduct.moc"
