#include "Design.h"
#include "EditorTestSupport.h"
#include "FormEditStock.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kUpdateTitle = QStringLiteral("入庫情報の更新エラー");
const QString kEditTitle = QStringLiteral("入庫情報の編集エラー");

const char* const kEditable[] = {"COMBO_PRODUCT", "TXT_WILLDATE", "TXT_NUMBER", "TXT_MEMO"};

QString textOf(QWidget* window, const char* name)
{
    QLineEdit* line = box(window, name);
    return line ? line->text() : QStringLiteral("<missing>");
}

QComboBox* combo(QWidget* window)
{
    return control<QComboBox>(window, "COMBO_PRODUCT");
}

StockRecord fetch(EditorDatabase& db, qint32 id)
{
    return db.product()->GetStock(id);
}

// Items of the product list as (name, ID) pairs.
QList<QPair<QString, int>> items(QComboBox* box)
{
    QList<QPair<QString, int>> result;
    for (int i = 0; i < box->count(); ++i)
        result.append({box->itemText(i), box->itemData(i).toInt()});
    return result;
}

class FailingProductList : public fakes::ForwardingProduct {
public:
    using fakes::ForwardingProduct::ForwardingProduct;
    std::unique_ptr<RowSet> GetProductList() override
    {
        throw ComponentError(QStringLiteral("製品一覧を取得できません"));
    }
};

// The real product list, whose last row's ID cannot be read: filling the
// product list fails at that row.
class BrokenLastProductRow : public fakes::ForwardingProduct {
public:
    using fakes::ForwardingProduct::ForwardingProduct;
    std::unique_ptr<RowSet> GetProductList() override
    {
        std::unique_ptr<RowSet> real = m_real->GetProductList();
        auto broken = std::make_unique<RowSet>(real->columns());
        const int id = real->columnIndex(QStringLiteral("ID"));
        for (int row = 0; row < real->RecordCount(); ++row) {
            QList<QVariant> values;
            for (int column = 0; column < real->columnCount(); ++column)
                values << real->value(row, column);
            if (row == real->RecordCount() - 1)
                values[id] = QStringLiteral("番号なし");
            broken->appendRow(values);
        }
        return broken;
    }
};

class NullStampStock : public fakes::ForwardingProduct {
public:
    using fakes::ForwardingProduct::ForwardingProduct;
    StockRecord GetStock(qint32 id) override
    {
        StockRecord r = m_real->GetStock(id);
        r.madeUser = QVariant();
        return r;
    }
};

} // namespace

class TestEditStock : public EditorSuite {
    Q_OBJECT

    qint32 m_pen = 0, m_eraser = 0, m_ruler = 0; // the eraser is deleted

    void seedProducts()
    {
        auto product = m_db->product();
        m_pen = product->AddProduct(QStringLiteral("ボールペン"), {}, QStringLiteral("120"), {});
        m_eraser = product->AddProduct(QStringLiteral("消しゴム"), {}, QStringLiteral("80"), {});
        m_ruler = product->AddProduct(QStringLiteral("定規 30cm"), {}, QStringLiteral("200"), {});
        product->DeleteProduct(m_eraser);
    }
    qint32 seedReceipt(qint32 productId)
    {
        return m_db->product()->AddStock(QStringLiteral("2026/03/10"), productId,
                                         QStringLiteral("5"), QStringLiteral("初回入荷"));
    }

private Q_SLOTS:
    void init()
    {
        EditorSuite::init();
        seedProducts();
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<bool>("enabledForEditor");
        QTest::newRow("TXT_ID") << "TXT_ID" << QRect(1680, 120, 1935, 375) << false;
        QTest::newRow("COMBO_PRODUCT") << "COMBO_PRODUCT" << QRect(1680, 600, 5415, 300) << true;
        QTest::newRow("TXT_WILLDATE") << "TXT_WILLDATE" << QRect(1680, 1080, 1935, 375) << true;
        QTest::newRow("TXT_NUMBER") << "TXT_NUMBER" << QRect(1680, 1560, 1935, 375) << true;
        QTest::newRow("TXT_MEMO") << "TXT_MEMO" << QRect(1680, 2040, 5415, 375) << true;
        QTest::newRow("TXT_MADEUSER") << "TXT_MADEUSER" << QRect(1680, 2520, 1935, 375) << false;
        QTest::newRow("TXT_MADEDATE") << "TXT_MADEDATE" << QRect(5160, 2520, 1935, 375) << false;
        QTest::newRow("TXT_LASTUSER") << "TXT_LASTUSER" << QRect(1680, 3000, 1935, 375) << false;
        QTest::newRow("TXT_LASTDATE") << "TXT_LASTDATE" << QRect(5160, 3000, 1935, 375) << false;
        QTest::newRow("BTN_OK") << "BTN_OK" << QRect(1530, 3720, 1935, 495) << true;
        QTest::newRow("BTN_CANCEL") << "BTN_CANCEL" << QRect(3810, 3720, 1935, 495) << true;
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(bool, enabledForEditor);
        FormEditStock* form = FormEditStock::instance();
        QWidget* w = form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), QRect(design::px(w, twips.x()), design::px(w, twips.y()),
                                      design::px(w, twips.width()), design::px(w, twips.height())));
        QCOMPARE(w->isEnabled(), enabledForEditor);
        const QStringList order = {"TXT_ID",       "COMBO_PRODUCT", "TXT_WILLDATE", "TXT_NUMBER",
                                   "TXT_MEMO",     "TXT_MADEUSER",  "TXT_MADEDATE", "TXT_LASTUSER",
                                   "TXT_LASTDATE", "BTN_OK",        "BTN_CANCEL"};
        const qsizetype at = order.indexOf(name);
        if (at + 1 < order.size())
            QCOMPARE(nextTabStop(w)->objectName(), order[at + 1]);
    }

    // Unlike the other editors: an ordinary sizable window with minimise and
    // maximise buttons.
    void frame()
    {
        FormEditStock* form = FormEditStock::instance();
        QCOMPARE(form->objectName(), QStringLiteral("FormEditStock"));
        QCOMPARE(form->windowTitle(), QStringLiteral("入庫情報－［編集］"));
        QCOMPARE(form->size(), design::clientSize(form, 7230, 4425));
        QVERIFY(form->minimumSize() != form->maximumSize());
        const Qt::WindowFlags flags = form->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!combo(form)->isEditable());
        QVERIFY(control<QPushButton>(form, "BTN_OK")->isDefault());
        QStringList labels;
        for (QLabel* label : form->findChildren<QLabel*>())
            labels << label->text();
        QCOMPARE(labels, QStringList({"入出庫番号", "製品名", "施行予定日", "数量", "摘要",
                                      "作成者", "作成日時", "最終更新者", "最終更新日"}));
    }

    // The products not deleted, in the list's order, each with its ID; a new
    // movement selects none and saves the texts as typed.
    void newStockListsProductsAndSaves()
    {
        FormEditStock* form = FormEditStock::instance();
        form->NewStock();
        QCOMPARE(form->StockID, -1);
        QList<QPair<QString, int>> expected;
        std::unique_ptr<RowSet> list = m_db->product()->GetProductList();
        QCOMPARE(list->RecordCount(), 3); // the administrator sees the deleted one too
        for (list->MoveFirst(); !list->IsEOF(); list->MoveNext()) {
            if (!list->Fields(QStringLiteral("DELETEDFLAG")).Value().toBool())
                expected.append({list->Fields(QStringLiteral("PRODUCTNAME")).Value().toString(),
                                 list->Fields(QStringLiteral("ID")).Value().toInt()});
        }
        QCOMPARE(items(combo(form)), expected);
        QCOMPARE(expected.size(), 2);
        QCOMPARE(combo(form)->currentIndex(), -1);

        QWidget* focused = nullptr;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            focused = d->focusWidget();
            combo(d)->setCurrentIndex(combo(d)->findData(m_ruler));
            typeInto(d, "TXT_WILLDATE", QStringLiteral("2026/3/12"));
            typeInto(d, "TXT_NUMBER", QStringLiteral("1,200"));
            typeInto(d, "TXT_MEMO", QStringLiteral("追加発注分"));
            QTest::keyClick(control(d, "TXT_MEMO"), Qt::Key_Return);
        }));
        QCOMPARE(focused, combo(form));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QVERIFY(form->StockID > 0);
        const StockRecord s = fetch(*m_db, form->StockID);
        QCOMPARE(s.productId.toInt(), m_ruler);
        QCOMPARE(s.date.toDateTime(), conv::makeDateTime(QDate(2026, 3, 12)));
        QCOMPARE(s.number.toInt(), 1200);
        QCOMPARE(s.memo.toString(), QStringLiteral("追加発注分"));
    }

    // An existing movement shows its values and product; OK saves a change of
    // product and quantity.
    void editShowsAndSaves()
    {
        const qint32 id = seedReceipt(m_pen);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 2), QTime(0, 0)));
        m_db->product()->UpdateStock(id, QStringLiteral("2026/03/10 13:30"), m_pen,
                                     QStringLiteral("5"), QStringLiteral("初回入荷"));
        FormEditStock* form = FormEditStock::instance();
        form->EditStock(id);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->StockID, id);
        QCOMPARE(textOf(form, "TXT_ID"), QString::number(id));
        QCOMPARE(combo(form)->currentData().toInt(), m_pen);
        QCOMPARE(combo(form)->currentText(), QStringLiteral("ボールペン"));
        QCOMPARE(textOf(form, "TXT_WILLDATE"), QStringLiteral("2026/03/10 13:30:00"));
        QCOMPARE(textOf(form, "TXT_NUMBER"), QStringLiteral("5"));
        QCOMPARE(textOf(form, "TXT_MEMO"), QStringLiteral("初回入荷"));
        QCOMPARE(textOf(form, "TXT_MADEUSER"), EditorDatabase::login());
        QCOMPARE(textOf(form, "TXT_MADEDATE"), QStringLiteral("2026/03/01 9:05:07"));
        QCOMPARE(textOf(form, "TXT_LASTUSER"), EditorDatabase::login());
        QCOMPARE(textOf(form, "TXT_LASTDATE"), QStringLiteral("2026/03/02"));

        QVERIFY(!execWith(form, [&](QDialog* d) {
            combo(d)->setCurrentIndex(combo(d)->findData(m_ruler));
            typeInto(d, "TXT_NUMBER", QStringLiteral("8"));
            click(d, "BTN_OK");
        }));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->StockID, id);
        const StockRecord s = fetch(*m_db, id);
        QCOMPARE(s.productId.toInt(), m_ruler);
        QCOMPARE(s.number.toInt(), 8);
        QCOMPARE(s.date.toDateTime(), conv::makeDateTime(QDate(2026, 3, 10), QTime(13, 30)));
    }

    // Whatever the locale, the date the editor itself wrote in its box saves
    // back as the same date when OK is pressed without a change.
    void unchangedDateSavesUnchangedInEveryLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date");
        const QDateTime day = conv::makeDateTime(QDate(2026, 5, 1));
        const QDateTime withTime = conv::makeDateTime(QDate(2026, 3, 10), QTime(13, 30));
        for (const char* locale : {"ja_JP", "en_US", "de_DE", "C"}) {
            QTest::addRow("%s date", locale) << QString::fromLatin1(locale) << day;
            QTest::addRow("%s date and time", locale) << QString::fromLatin1(locale) << withTime;
        }
    }
    void unchangedDateSavesUnchangedInEveryLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        const qint32 id = m_db->product()->AddStock(conv::generalDate(date), m_pen,
                                                    QStringLiteral("1200"), QString());
        QCOMPARE(fetch(*m_db, id).date.toDateTime(), date);

        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([] { prepareEnvironment(); });
        FormEditStock* form = FormEditStock::instance();
        form->EditStock(id);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(textOf(form, "TXT_WILLDATE"), conv::generalDate(date));
        QVERIFY(!execWith(form, [](QDialog* d) { click(d, "BTN_OK"); }));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        const StockRecord s = fetch(*m_db, id);
        QCOMPARE(s.date.toDateTime(), date);
        QCOMPARE(s.number.toInt(), 1200);
        QCOMPARE(s.productId.toInt(), m_pen);
    }

    // A movement whose product was deleted since opens with no product; OK
    // asks for one, and choosing a listed product moves the movement to it.
    void deletedProductMustBeReplaced()
    {
        const qint32 id = seedReceipt(m_pen);
        m_db->product()->DeleteProduct(m_pen);
        FormEditStock* form = FormEditStock::instance();
        form->EditStock(id);
        QCOMPARE(combo(form)->currentIndex(), -1);
        QCOMPARE(items(combo(form)), (QList<QPair<QString, int>>{{"定規 30cm", m_ruler}}));

        QList<MessageRecord> shown;
        bool openAfterRefusal = false;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            click(d, "BTN_OK");
            shown = MessageBox::takeRecords();
            openAfterRefusal = d->isVisible();
            combo(d)->setCurrentIndex(0);
            click(d, "BTN_OK");
        }));
        QVERIFY(openAfterRefusal);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("製品が選択されていません"));
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(fetch(*m_db, id).productId.toInt(), m_ruler);
    }

    // Empty date, quantity and memo go to the server as empty texts; its
    // refusal shows under the update title and the ID stays -1; after Cancel
    // the next NewStock clears everything again.
    void saveRefusedThenCancel()
    {
        QString expected;
        try {
            m_db->product()->AddStock({}, m_pen, {}, {});
        } catch (const ComponentError& e) {
            expected = e.description();
        }
        QVERIFY(!expected.isEmpty());

        FormEditStock* form = FormEditStock::instance();
        form->NewStock();
        QList<MessageRecord> shown;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            combo(d)->setCurrentIndex(combo(d)->findData(m_pen));
            click(d, "BTN_OK");
            shown = MessageBox::takeRecords();
            typeInto(d, "TXT_MEMO", QStringLiteral("書きかけ"));
            MessageBox::queueAnswer(MsgAnswer::Yes); // the typing may go
            QTest::keyClick(control(d, "TXT_MEMO"), Qt::Key_Escape);
            shown += MessageBox::takeRecords();
        }));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].title, kUpdateTitle);
        QCOMPARE(shown[0].text, expected);
        QCOMPARE(shown[1].text, QStringLiteral("変更を破棄しますか？"));
        QCOMPARE(form->StockID, -1);

        form->NewStock();
        QCOMPARE(combo(form)->currentIndex(), -1);
        for (const char* name : {"TXT_ID", "TXT_WILLDATE", "TXT_NUMBER", "TXT_MEMO", "TXT_MADEUSER",
                                 "TXT_MADEDATE", "TXT_LASTUSER", "TXT_LASTDATE"})
            QVERIFY2(textOf(form, name).isEmpty(), name);
    }

    void viewOnly_data()
    {
        QTest::addColumn<int>("rights");
        QTest::newRow("customer staff 0x01") << 0x01;
        QTest::newRow("customer manager 0x10") << 0x10;
    }
    void viewOnly()
    {
        QFETCH(int, rights);
        const qint32 id = seedReceipt(m_pen);
        m_db->grant(rights);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 4, 1), QTime(10, 0)));
        FormEditStock* form = FormEditStock::instance();
        for (const char* name : kEditable)
            QVERIFY2(!control(form, name)->isEnabled(), name);
        form->EditStock(id);
        QCOMPARE(combo(form)->currentData().toInt(), m_pen);
        QWidget* focused = nullptr;
        QVERIFY(!execWith(form, [&](QDialog* d) {
            focused = d->focusWidget();
            click(d, "BTN_OK");
        }));
        QCOMPARE(focused, control(form, "BTN_OK"));
        QVERIFY(MessageBox::takeRecords().isEmpty());
        QCOMPARE(form->StockID, id);
        QCOMPARE(fetch(*m_db, id).lastDate.toDateTime(),
                 conv::makeDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)));
    }

    void rightsUnreadable()
    {
        {
            auto failing = fakes::failingRights();
            FormEditStock::instance();
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("入庫情報編集の環境設定エラー"));
        for (const char* name : kEditable)
            QVERIFY2(!control(FormEditStock::instance(), name)->isEnabled(), name);
    }

    // When the product list cannot be fetched, the list keeps the items and
    // selection of the previous use.
    void productListUnavailable()
    {
        const qint32 id = seedReceipt(m_ruler);
        FormEditStock* form = FormEditStock::instance();
        form->EditStock(id);
        const auto before = items(combo(form));
        QCOMPARE(before.size(), 2);
        {
            ComponentRegistry::Override fake(
                kProductComponent, fakes::forwarding<FailingProductList>(kProductComponent));
            form->NewStock();
        }
        const QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(shown[0].text, QStringLiteral("製品一覧を取得できません"));
        QCOMPARE(items(combo(form)), before);
        QCOMPARE(combo(form)->currentData().toInt(), m_ruler);
        QCOMPARE(textOf(form, "TXT_NUMBER"), QString());
    }

    // A row that cannot be read ends the fill: the products listed before it
    // stand, none selected, and OK asks for a product instead of saving the
    // movement against the first one.
    void productListBreaksPartWay_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new movement") << false;
        QTest::newRow("movement of the pen") << true;
    }
    void productListBreaksPartWay()
    {
        QFETCH(bool, existing);
        const qint32 id = seedReceipt(m_ruler);
        FormEditStock* form = FormEditStock::instance();
        {
            ComponentRegistry::Override fake(
                kProductComponent, fakes::forwarding<BrokenLastProductRow>(kProductComponent));
            if (existing)
                form->EditStock(id);
            else
                form->NewStock();
        }
        QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(items(combo(form)), (QList<QPair<QString, int>>{{"ボールペン", m_pen}}));
        QCOMPARE(combo(form)->currentIndex(), -1);

        const qint32 before = form->StockID;
        QVERIFY(execWith(form, [&](QDialog* d) {
            typeInto(d, "TXT_NUMBER", QStringLiteral("3"));
            click(d, "BTN_OK");
        }));
        shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("製品が選択されていません"));
        QCOMPARE(form->StockID, before);
        QCOMPARE(fetch(*m_db, id).productId.toInt(), m_ruler);
        QCOMPARE(fetch(*m_db, id).number.toInt(), 5);
    }

    void editFailures()
    {
        const qint32 first = seedReceipt(m_pen);
        m_db->pinClock(conv::makeDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        const qint32 second = seedReceipt(m_ruler);
        FormEditStock* form = FormEditStock::instance();
        form->EditStock(first);
        {
            ComponentRegistry::Override fake(kProductComponent,
                                             fakes::forwarding<NullStampStock>(kProductComponent));
            form->EditStock(second);
        }
        QList<MessageRecord> shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(combo(form)->currentData().toInt(), m_ruler);
        QCOMPARE(textOf(form, "TXT_MADEUSER"), EditorDatabase::login());
        QCOMPARE(textOf(form, "TXT_MADEDATE"), QStringLiteral("2026/03/01 9:05:07"));

        form->EditStock(999);
        shown = MessageBox::takeRecords();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, kEditTitle);
        QCOMPARE(form->StockID, 999);
        QCOMPARE(textOf(form, "TXT_ID"), QStringLiteral("999"));
    }

    void cancelAndCloseBox()
    {
        const qint32 id = seedReceipt(m_pen);
        QPointer<FormEditStock> form = FormEditStock::instance();
        form->EditStock(id);
        QVERIFY(!execWith(form, [](QDialog* d) { click(d, "BTN_CANCEL"); }));
        QCOMPARE(form->StockID, id);
        QCOMPARE(FormEditStock::instance(), form.data());
        QVERIFY(!execWith(form, [](QDialog* d) { d->close(); }));
        QVERIFY(form);
        QCOMPARE(form->StockID, id);
        QTRY_VERIFY(form.isNull());
        m_db->grant(0x10);
        QVERIFY(!combo(FormEditStock::instance())->isEnabled());
        QCOMPARE(FormEditStock::instance()->StockID, id);
    }
};

QTEST_MAIN(TestEditStock)
#include "tst_editstock.moc"
