#include "Guarded.h"
#include "MessageBox.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

using namespace velmora;

class TestMessageBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::prepareEnvironment(); }

    void recordsAndAnswersInTestMode()
    {
        MessageBox::setTestMode(true);
        MessageBox::clear();
        MessageBox::information(nullptr, QStringLiteral("見つかりません"));
        MessageBox::queueAnswer(MsgAnswer::No);
        QCOMPARE(MessageBox::question(nullptr, QStringLiteral("削除しますか"),
                                      QStringLiteral("削除の確認")),
                 MsgAnswer::No);
        // Without a queued answer the default button answers.
        QCOMPARE(MessageBox::question(nullptr, QStringLiteral("終了しますか"),
                                      QStringLiteral("終了"), MsgAnswer::No),
                 MsgAnswer::No);
        const auto records = MessageBox::takeRecords();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].title, QStringLiteral("VelmoraUI")); // no title of its own
        QCOMPARE(records[0].buttons, MsgButtons::Ok);
        QCOMPARE(records[1].defaultAnswer, MsgAnswer::Yes);
        QCOMPARE(records[2].defaultAnswer, MsgAnswer::No);
        QVERIFY(MessageBox::takeRecords().isEmpty());
        MessageBox::setTestMode(false);
    }

    // A guarded step either runs through silently or shows one error box with
    // what it threw, and the caller learns which.
    void guardedReportsWhatFailed_data()
    {
        QTest::addColumn<std::function<void()>>("step");
        QTest::addColumn<bool>("ranThrough");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("runs through")
            << std::function<void()>([] {}) << true << QString() << QString();
        QTest::newRow("component error") << std::function<void()>([] {
            throw ComponentError(QStringLiteral("顧客が見つかりません"));
        }) << false << QStringLiteral("顧客が見つかりません")
                                         << QStringLiteral("顧客の削除");
        QTest::newRow("other exception")
            << std::function<void()>([] { throw std::runtime_error("disk full"); }) << false
            << QStringLiteral("disk full") << QStringLiteral("顧客の削除");
        QTest::newRow("no title of its own")
            << std::function<void()>([] { throw ComponentError(QStringLiteral("失敗")); }) << false
            << QStringLiteral("失敗") << QString();
    }

    void guardedReportsWhatFailed()
    {
        QFETCH(std::function<void()>, step);
        QFETCH(bool, ranThrough);
        QFETCH(QString, text);
        QFETCH(QString, title);
        MessageBox::setTestMode(true);
        MessageBox::clear();
        QCOMPARE(guarded(nullptr, title, step), ranThrough);
        const auto records = MessageBox::takeRecords();
        MessageBox::setTestMode(false);
        if (ranThrough) {
            QVERIFY(records.isEmpty());
            return;
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].text, text);
        QCOMPARE(records[0].title, title.isEmpty() ? kApplicationTitle : title);
        QCOMPARE(records[0].buttons, MsgButtons::Ok);
    }

    // A real box: the default button is the one Enter presses.
    void realQuestionHonoursDefaultButton()
    {
        MessageBox::setTestMode(false);
        QString title;
        QString defaultText;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
        });
        const MsgAnswer answer =
            MessageBox::question(nullptr, QStringLiteral("終了しますか"),
                                 QStringLiteral("アプリケーションの終了"), MsgAnswer::No);
        QCOMPARE(title, QStringLiteral("アプリケーションの終了"));
        QVERIFY(!defaultText.isEmpty());
        QCOMPARE(answer, MsgAnswer::No);
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
