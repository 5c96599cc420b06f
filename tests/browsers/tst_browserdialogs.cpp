// The two dialogs the list windows open: the column chooser and the stock
// filter, driven through their controls while they are modal.

#include "Conversions.h"
#include "DataGrid.h"
#include "FormSetGrid.h"
#include "FormStockFilter.h"
#include "MessageBox.h"
#include "RowSet.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace velmora;

namespace {

// Runs `act` on the modal dialog once it is up. The action must end the dialog.
void whenModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = nullptr;
        if (QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()); }, 5000))
            act(modal);
    });
}

template <class T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qWarning("missing control %s", name);
    return w;
}

QList<GridColumnDef> defs()
{
    QList<GridColumnDef> c;
    const QStringList captions{QStringLiteral("番号"), QStringLiteral("名前"),
                               QStringLiteral("作成者"), QStringLiteral("削除ずみ")};
    const QStringList fields{QStringLiteral("ID"), QStringLiteral("NAME"),
                             QStringLiteral("MADEUSER"), QStringLiteral("DELETEDFLAG")};
    for (int i = 0; i < captions.size(); ++i) {
        GridColumnDef s;
        s.caption = captions[i];
        s.dataField = fields[i];
        s.visible = i < 2;
        if (i == 3) {
            s.trueText = QStringLiteral("はい");
            s.falseText = QStringLiteral("いいえ");
        }
        c << s;
    }
    return c;
}

QList<bool> shown(const DataGrid& grid)
{
    QList<bool> v;
    for (int i = 0; i < grid.Columns().Count(); ++i)
        v << grid.Columns().Item(i).Visible();
    return v;
}

std::shared_ptr<RowSet> rows()
{
    auto rs = std::make_shared<RowSet>(
        QList<ColumnInfo>{{QStringLiteral("ID"), FieldType::Integer},
                          {QStringLiteral("NAME"), FieldType::VarWChar},
                          {QStringLiteral("MADEUSER"), FieldType::VarWChar},
                          {QStringLiteral("DELETEDFLAG"), FieldType::Boolean}});
    rs->appendRow({1, QStringLiteral("a"), QStringLiteral("u"), true});
    return rs;
}

} // namespace

class TestBrowserDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
    }

    void columnChooserListsEveryColumn()
    {
        DataGrid grid;
        grid.setColumnDefs(defs());
        FormSetGrid* dialog = FormSetGrid::instance();
        dialog->SetColumn(&grid);
        auto* list = child<QListWidget>(dialog, "LIST_GRIDCAPTION");
        QVERIFY(list);
        QCOMPARE(list->count(), 4);
        QStringList captions;
        QList<bool> checked;
        for (int i = 0; i < list->count(); ++i) {
            captions << list->item(i)->text();
            checked << (list->item(i)->checkState() == Qt::Checked);
        }
        QCOMPARE(captions, (QStringList{QStringLiteral("番号"), QStringLiteral("名前"),
                                        QStringLiteral("作成者"), QStringLiteral("削除ずみ")}));
        QCOMPARE(checked, (QList<bool>{true, true, false, false}));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("表示項目の設定"));
        QCOMPARE(child<QPushButton>(dialog, "BTN_OK")->text(), QStringLiteral("&OK"));
        QVERIFY(child<QPushButton>(dialog, "BTN_OK")->isDefault());
        QCOMPARE(child<QPushButton>(dialog, "BTN_CANCEL")->text(), QStringLiteral("キャンセル"));
    }

    void columnChooser_data()
    {
        QTest::addColumn<QString>("how"); // ok, cancel, escape
        QTest::addColumn<QList<int>>("toggle");
        QTest::addColumn<QList<bool>>("expected");
        QTest::newRow("ok shows the deleted mark")
            << "ok" << QList<int>{3} << QList<bool>{true, true, false, true};
        QTest::newRow("ok hides a column")
            << "ok" << QList<int>{1} << QList<bool>{true, false, false, false};
        QTest::newRow("ok with every column hidden")
            << "ok" << QList<int>{0, 1} << QList<bool>{false, false, false, false};
        QTest::newRow("cancel changes nothing")
            << "cancel" << QList<int>{0, 3} << QList<bool>{true, true, false, false};
        QTest::newRow("escape changes nothing")
            << "escape" << QList<int>{0, 3} << QList<bool>{true, true, false, false};
    }

    void columnChooser()
    {
        QFETCH(QString, how);
        QFETCH(QList<int>, toggle);
        QFETCH(QList<bool>, expected);

        DataGrid grid;
        grid.setColumnDefs(defs());
        grid.setDataSource(rows());
        FormSetGrid* dialog = FormSetGrid::instance();
        dialog->SetColumn(&grid);
        whenModal([how, toggle](QWidget* modal) {
            auto* list = child<QListWidget>(modal, "LIST_GRIDCAPTION");
            for (int i : toggle) {
                QListWidgetItem* item = list->item(i);
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked
                                                                      : Qt::Checked);
            }
            if (how == QLatin1String("ok"))
                child<QPushButton>(modal, "BTN_OK")->click();
            else if (how == QLatin1String("cancel"))
                child<QPushButton>(modal, "BTN_CANCEL")->click();
            else
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        dialog->exec();
        QCOMPARE(shown(grid), expected);
        // The layout holds when a reloaded list is bound.
        grid.setDataSource(rows());
        QCOMPARE(shown(grid), expected);
        if (expected[3]) {
            const QVariant bookmark = grid.DataSource()->bookmarkAt(0);
            QCOMPARE(grid.Columns().Item(3).CellText(bookmark), QStringLiteral("はい"));
        }
    }

    void stockFilterShowsAndReturns_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QVariantList>("bounds");
        QTest::addColumn<QString>("shownState"); // owner, in/out option, due option
        QTest::addColumn<QStringList>("shownBoxes");
        const QVariant null;
        QTest::newRow("nothing") << 0 << QVariantList{null, null, null, null}
                                 << "0 OPT_INOUTNOT OPT_DUENOT"
                                 << QStringList{QString(), QString(), QString(), QString()};
        QTest::newRow("owner and confirmed")
            << 0x09 << QVariantList{null, null, null, null} << "1 OPT_INOUTNOT OPT_DUEONLY"
            << QStringList{QString(), QString(), QString(), QString()};
        QTest::newRow("receipts, unconfirmed")
            << 0x12 << QVariantList{null, null, null, null} << "0 OPT_INONLY OPT_NODUEONLY"
            << QStringList{QString(), QString(), QString(), QString()};
        QTest::newRow("shipments")
            << 0x04 << QVariantList{null, null, null, null} << "0 OPT_OUTONLY OPT_DUENOT"
            << QStringList{QString(), QString(), QString(), QString()};
        // The scheduled-date boxes drop a time; the confirmation boxes keep it.
        QTest::newRow("dates")
            << 0
            << QVariantList{QStringLiteral("2026-5-1 10:30"), QStringLiteral("2026/05/31"),
                            QStringLiteral("2026/5/2 8:05"), QStringLiteral("2026/06/01")}
            << "0 OPT_INOUTNOT OPT_DUENOT"
            << QStringList{QStringLiteral("2026/05/01"), QStringLiteral("2026/05/31"),
                           QStringLiteral("2026/05/02 8:05:00"), QStringLiteral("2026/06/01")};
        QTest::newRow("unreadable bound shown as typed")
            << 0 << QVariantList{QStringLiteral("someday"), null, null, null}
            << "0 OPT_INOUTNOT OPT_DUENOT"
            << QStringList{QStringLiteral("someday"), QString(), QString(), QString()};
    }

    // OK without touching anything writes back what the boxes show.
    void stockFilterShowsAndReturns()
    {
        QFETCH(int, flag);
        QFETCH(QVariantList, bounds);
        QFETCH(QString, shownState);
        QFETCH(QStringList, shownBoxes);

        qint32 f = flag;
        QVariant b0 = bounds[0], b1 = bounds[1], b2 = bounds[2], b3 = bounds[3];
        QString state;
        QStringList boxes;
        whenModal([&state, &boxes](QWidget* modal) {
            state = child<QCheckBox>(modal, "CHK_OWNER")->isChecked() ? QStringLiteral("1")
                                                                      : QStringLiteral("0");
            for (const char* group : {"OPT_INONLY", "OPT_OUTONLY", "OPT_INOUTNOT"})
                if (child<QRadioButton>(modal, group)->isChecked())
                    state += QLatin1Char(' ') + QString::fromLatin1(group);
            for (const char* group : {"OPT_DUEONLY", "OPT_NODUEONLY", "OPT_DUENOT"})
                if (child<QRadioButton>(modal, group)->isChecked())
                    state += QLatin1Char(' ') + QString::fromLatin1(group);
            for (const char* box : {"TXT_DATESTART", "TXT_DATEEND", "TXT_DUESTART", "TXT_DUEEND"})
                boxes << child<QLineEdit>(modal, box)->text();
            child<QPushButton>(modal, "BTN_OK")->click();
        });
        QVERIFY(FormStockFilter::instance()->SetFilter(f, b0, b1, b2, b3));
        QCOMPARE(state, shownState);
        QCOMPARE(boxes, shownBoxes);
        QCOMPARE(f, flag);
        const QVariantList back{b0, b1, b2, b3};
        for (int i = 0; i < 4; ++i) {
            if (shownBoxes[i].isEmpty())
                QVERIFY(back[i].isNull());
            else
                QCOMPARE(back[i].toString(), shownBoxes[i]);
        }
        QVERIFY(!FormStockFilter::instance()->isVisible());
    }

    void stockFilterOkStoresTheNewChoice()
    {
        qint32 f = 0;
        QVariant b0, b1, b2, b3;
        whenModal([](QWidget* modal) {
            child<QCheckBox>(modal, "CHK_OWNER")->setChecked(true);
            child<QRadioButton>(modal, "OPT_OUTONLY")->setChecked(true);
            child<QRadioButton>(modal, "OPT_NODUEONLY")->setChecked(true);
            child<QLineEdit>(modal, "TXT_DATESTART")->setText(QStringLiteral("2026/1/1"));
            child<QLineEdit>(modal, "TXT_DUEEND")->setText(QStringLiteral("  "));
            // Enter must not press OK: the dialog has no default button.
            QTest::keyClick(child<QLineEdit>(modal, "TXT_DATESTART"), Qt::Key_Return);
            if (modal->isVisible())
                child<QPushButton>(modal, "BTN_OK")->click();
        });
        QVERIFY(FormStockFilter::instance()->SetFilter(f, b0, b1, b2, b3));
        QCOMPARE(f, 0x01 | 0x04 | 0x10);
        QCOMPARE(b0, QVariant(QStringLiteral("2026/1/1"))); // as typed, not converted
        QVERIFY(b1.isNull());
        QVERIFY(b2.isNull());
        QCOMPARE(b3, QVariant(QStringLiteral("  "))); // blanks are not empty
    }

    void stockFilterCancelKeepsEverything_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close box") << "close";
    }

    void stockFilterCancelKeepsEverything()
    {
        QFETCH(QString, how);
        qint32 f = 0x0a;
        QVariant b0 = QStringLiteral("2026/01/01"), b1, b2, b3 = QStringLiteral("x");
        whenModal([how](QWidget* modal) {
            child<QCheckBox>(modal, "CHK_OWNER")->setChecked(true);
            child<QLineEdit>(modal, "TXT_DATESTART")->clear();
            child<QLineEdit>(modal, "TXT_DATEEND")->setText(QStringLiteral("2027/01/01"));
            if (how == QLatin1String("cancel"))
                child<QPushButton>(modal, "BTN_CANCEL")->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->close();
        });
        QVERIFY(!FormStockFilter::instance()->SetFilter(f, b0, b1, b2, b3));
        QCOMPARE(f, 0x0a);
        QCOMPARE(b0, QVariant(QStringLiteral("2026/01/01")));
        QVERIFY(b1.isNull());
        QVERIFY(b2.isNull());
        QCOMPARE(b3, QVariant(QStringLiteral("x")));
    }
};

QTEST_MAIN(TestBrowserDialogs)
#include "tst_browserdialogs.moc"
