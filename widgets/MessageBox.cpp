#include "MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace velmora {

namespace {

struct TestState {
    bool on = false;
    QList<MsgAnswer> answers;
    QList<MessageRecord> records;
};

TestState& state()
{
    static TestState s;
    return s;
}

MsgAnswer show(QWidget* parent, const QString& text, const QString& title, MsgButtons buttons,
               MsgAnswer defaultAnswer, QMessageBox::Icon icon)
{
    const QString shownTitle = title.isEmpty() ? kApplicationTitle : title;
    if (state().on) {
        state().records.append({text, shownTitle, buttons, defaultAnswer});
        if (!state().answers.isEmpty())
            return state().answers.takeFirst();
        return defaultAnswer;
    }
    QMessageBox box(icon, shownTitle, text, QMessageBox::NoButton, parent);
    if (buttons == MsgButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return MsgAnswer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(defaultAnswer == MsgAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    const int result = box.exec();
    if (result == QMessageBox::Yes)
        return MsgAnswer::Yes;
    if (result == QMessageBox::No)
        return MsgAnswer::No;
    return MsgAnswer::Closed;
}

} // namespace

void MessageBox::information(QWidget* parent, const QString& text, const QString& title)
{
    show(parent, text, title, MsgButtons::Ok, MsgAnswer::Ok, QMessageBox::Information);
}

void MessageBox::error(QWidget* parent, const QString& text, const QString& title)
{
    show(parent, text, title, MsgButtons::Ok, MsgAnswer::Ok, QMessageBox::Warning);
}

MsgAnswer MessageBox::question(QWidget* parent, const QString& text, const QString& title,
                               MsgAnswer defaultAnswer)
{
    return show(parent, text, title, MsgButtons::YesNo, defaultAnswer, QMessageBox::Question);
}

void MessageBox::setTestMode(bool on)
{
    state().on = on;
}

bool MessageBox::testMode()
{
    return state().on;
}

void MessageBox::queueAnswer(MsgAnswer answer)
{
    state().answers.append(answer);
}

QList<MessageRecord> MessageBox::takeRecords()
{
    return std::exchange(state().records, {});
}

void MessageBox::clear()
{
    state().records.clear();
    state().answers.clear();
}

} // namespace velmora
