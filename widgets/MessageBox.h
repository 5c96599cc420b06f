#pragma once

// Every message box of the application goes through here, so that tests can
// answer and inspect them: in test mode no box is shown; each one is recorded
// and answered by the next queued answer, or else by its default button.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace velmora {

inline const QString kApplicationTitle = QStringLiteral("VelmoraUI");

enum class MsgButtons { Ok, YesNo, Choices };
enum class MsgAnswer { Ok, Yes, No, Closed };

struct MessageRecord {
    QString text;
    QString title;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultAnswer = MsgAnswer::Ok;
    // For MsgButtons::Choices: the buttons' captions and the default one.
    QStringList choices = {};
    int defaultChoice = -1;
};

class MessageBox {
public:
    // A message with an OK button only. An empty title shows the application's.
    static void information(QWidget* parent, const QString& text, const QString& title = {});
    // A failure: the same, with a warning icon.
    static void error(QWidget* parent, const QString& text, const QString& title = {});
    // A Yes/No question; returns Yes only when the user chose Yes.
    static MsgAnswer question(QWidget* parent, const QString& text, const QString& title,
                              MsgAnswer defaultAnswer = MsgAnswer::Yes);

    // Buttons captioned `choices`, in order; returns the index of the one
    // chosen. Escape and the close box choose `escapeChoice`.
    static int choose(QWidget* parent, const QString& text, const QString& title,
                      const QStringList& choices, int defaultChoice, int escapeChoice);

    // For tests.
    static void setTestMode(bool on);
    static void queueAnswer(MsgAnswer answer);
    // The index the next choose() answers with.
    static void queueChoice(int index);
    static QList<MessageRecord> takeRecords(); // returns and forgets what was shown
    static void clear();                       // forgets records and queued answers
};

} // namespace velmora
