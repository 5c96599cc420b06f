// The list window's import: the menu command only for a user who may add to
// the list, the dialog it opens, the mapping of a file's own captions, and
// refused rows listed in the dialog with nothing stored.

#include "BrowserFixture.h"
#include "DataGrid.h"
#include "FormImport.h"
#include "ListExport.h"
#include "TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace velmora;

// QTest::addColumn and QFETCH carry the kind in a QVariant, which needs this. The macro has to
// stand outside the namespaces and above the test class.
Q_DECLARE_METATYPE(velmora::BrowserKind)

namespace {

// Gives each recorded message as "title|text" and takes it out of the record, so a second call in
// the same test sees only what was shown since the first.
QStringList messages()
{
    QStringList v;
    for (const MessageRecord& r : MessageBox::takeRecords())
        v << r.title + QLatin1Char('|') + r.text;
    return v;
}

QStringList customerNames()
{
    // Asks the customer component and not the window, so the tests see what was stored, whatever
    // the open list shows at that moment.
    auto rows = CreateObject<ICustomer>(kCustomerComponent)->GetCustomerList();
    QStringList names;
    for (int r = 0; r < rows->RecordCount(); ++r)
        names << rows->value(r, rows->columnIndex(QStringLiteral("NAME"))).toString();
    return names;
}

// Picks by the visible text, as a user would. A failed check leaves only this helper: the calling
// test is marked failed but runs on.
void choose(QWidget* dialog, const char* box, const QString& text)
{
    auto* combo = test::control<QComboBox>(dialog, box);
    QVERIFY(combo);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
}

} // namespace

class TestFormImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        test::prepareEnvironment();
        MessageBox::setTestMode(true);
        QVERIFY(m_dir.isValid());
    }
    void init() { MessageBox::clear(); }
    // An empty function takes the file dialog hook away. The one set in commandFollowsTheAddRight
    // refers to that test's locals, so it must not outlive the test.
    void cleanup() { FormImport::setOpenDialogForTesting({}); }

    void commandFollowsTheAddRight_data()
    {
        QTest::addColumn<BrowserKind>("kind");
        QTest::addColumn<qint32>("rights");
        QTest::addColumn<bool>("shown");
        // The same value 0x04 hides the command on customers and shows it on products: what counts
        // is the right to add to the list shown, not having some right.
        QTest::newRow("customers, registration") << BrowserKind::Customer << 0x08 << true;
        QTest::newRow("customers, stock staff") << BrowserKind::Customer << 0x04 << false;
        QTest::newRow("products, stock staff") << BrowserKind::Product << 0x04 << true;
        QTest::newRow("products, customer staff") << BrowserKind::Product << 0x01 << false;
        QTest::newRow("stock, stock manager") << BrowserKind::Stock << 0x20 << true;
    }
    void commandFollowsTheAddRight()
    {
        QFETCH(BrowserKind, kind);
        QFETCH(qint32, rights);
        QFETCH(bool, shown);
        test::BrowserFixture db;
        // The rights are set before the window opens, so that it opens under them.
        db.setRights(rights);
        auto window = test::openBrowser(kind);
        QMenu* menu = ListExport::popupMenu(window->grid(), QString(), QPoint(0, 0));
        QAction* command = menu->findChild<QAction*>(QStringLiteral("Menu_Import"));
        // Without the right the entry is missing from the menu altogether, not merely disabled, so
        // finding it at all is the test.
        QCOMPARE(command != nullptr, shown);
        if (!command) {
            menu->close();
            return;
        }
        QCOMPARE(command->text(), QStringLiteral("インポート…"));
        // The command asks for a file and opens the dialog for it.
        const QString path = m_dir.filePath(QStringLiteral("menu.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("製品名,価格\r\nA,1\r\n").toUtf8());
        file.close();
        int asked = 0;
        // Stands in for the file dialog and counts how often it is asked. It holds `path` and
        // `asked` by reference.
        FormImport::setOpenDialogForTesting([&] {
            ++asked;
            return path;
        });
        // The dialog runs modally inside the event loop: closed from there.
        bool opened = false;
        // A repeating timer, because the dialog may not be up at the first tick. Until it is, the
        // cast gives null and the tick does nothing.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<FormImport*>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->close();
            }
        });
        // Started before the command: if trigger() stays inside the modal dialog, nothing after it
        // would run to close the dialog.
        closer.start(20);
        command->trigger();
        menu->close();
        QTRY_VERIFY(opened);
        QCOMPARE(asked, 1);
    }

    void mapsTheFilesOwnCaptions()
    {
        test::BrowserFixture db;
        auto window = test::openBrowser(BrowserKind::Customer);
        const QString path = m_dir.filePath(QStringLiteral("own.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Of the three headings only 郵便番号 is also a caption of the list; the other two have to be
        // chosen by hand. The second row has no postal code, which is no reason to refuse it.
        file.write(
            QStringLiteral("会社名,TEL,郵便番号\r\n山田商事,03-1,100-0001\r\n鈴木工業,06-2,\r\n")
                .toUtf8());
        file.close();

        FormImport dialog(BrowserKind::Customer, path, window.get());
        QVERIFY(dialog.isReadable());
        // Matched by caption where the file has the list's own.
        QCOMPARE(test::control<QComboBox>(&dialog, "CMB_FIELD_ZIP")->currentText(),
                 QStringLiteral("郵便番号"));
        QCOMPARE(test::control<QComboBox>(&dialog, "CMB_FIELD_NAME")->currentText(),
                 QStringLiteral("（読み込まない）"));
        // First press with no column chosen for the name: one message, nothing stored, and the
        // dialog can still be used for the second press below.
        dialog.BTN_IMPORT_Click();
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("インポート|顧客名に使う列を選んでください")});
        QCOMPARE(customerNames(), QStringList());

        choose(&dialog, "CMB_FIELD_NAME", QStringLiteral("会社名"));
        choose(&dialog, "CMB_FIELD_TELEPHONE", QStringLiteral("TEL"));
        dialog.BTN_IMPORT_Click();
        QCOMPARE(messages(), QStringList{QStringLiteral("インポート|2 件を読み込みました")});
        QCOMPARE(customerNames(),
                 (QStringList{QStringLiteral("山田商事"), QStringLiteral("鈴木工業")}));
        // The open list takes them in as it takes in others' changes.
        QTRY_COMPARE(window->recordSet()->RecordCount(), 2);
    }

    void listsRefusedRowsAndStoresNothing()
    {
        test::BrowserFixture db;
        auto window = test::openBrowser(BrowserKind::Customer);
        const QString path = m_dir.filePath(QStringLiteral("bad.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("顧客名,締め日\r\nA,1\r\n,2\r\nC,99\r\n").toUtf8());
        file.close();

        FormImport dialog(BrowserKind::Customer, path, window.get());
        dialog.BTN_IMPORT_Click();
        QCOMPARE(messages(), QStringList{QStringLiteral("インポート|2 件の問題があったため、何も"
                                                        "保存していません。問題の行は一覧のとおり"
                                                        "です")});
        auto* list = test::control<QListWidget>(&dialog, "LST_PROBLEMS");
        QVERIFY(!list->isHidden());
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(),
                 QStringLiteral("3 行目「顧客名」列: 顧客名を入力してください"));
        // Only the start is compared, which leaves the wording of the permitted days free.
        QVERIFY(list->item(1)->text().startsWith(QStringLiteral("4 行目「締め日」列: 締め日は")));
        QCOMPARE(customerNames(), QStringList());
    }

    void cancelStoresNothing()
    {
        test::BrowserFixture db;
        auto window = test::openBrowser(BrowserKind::Customer);
        const QString path = m_dir.filePath(QStringLiteral("long.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("顧客名\r\n").toUtf8());
        // Enough rows for the import to be still running when the timer below gets its turn.
        for (int i = 0; i < 3000; ++i)
            file.write(QStringLiteral("顧客%1\r\n").arg(i).toUtf8());
        file.close();

        FormImport dialog(BrowserKind::Customer, path, window.get());
        // The user presses キャンセル as soon as the progress shows.
        bool pressed = false;
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (auto* progress =
                    dialog.findChild<QProgressDialog*>(QStringLiteral("FormImportProgress"));
                progress && progress->isVisible() && !pressed) {
                // The timer goes on firing, so this flag keeps it to one press.
                pressed = true;
                progress->cancel();
            }
        });
        // With an interval of 0 the timer fires whenever events are processed. It can only act if
        // the import lets events through while it works, which is also what a real press of the
        // button needs.
        canceller.start(0);
        dialog.BTN_IMPORT_Click();
        QVERIFY(pressed);
        QVERIFY(dialog.report().cancelled);
        QCOMPARE(messages(), QStringList{QStringLiteral("インポート|インポートを取り消しました。"
                                                        "何も保存していません")});
        QCOMPARE(customerNames(), QStringList());
    }

private:
    // Shared by the tests, so each uses a file name of its own; the rows of
    // commandFollowsTheAddRight write menu.csv anew.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestFormImport)
#include "tst_formimport.moc"
