#include "MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace velmora {

namespace {

struct TestState {
    bool on = false;
    QList<MsgAnswer> answers;
    QList<int> choices;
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

int MessageBox::choose(QWidget* parent, const QString& text, const QString& title,
                       const QStringList& choices, int defaultChoice, int escapeChoice)
{
    const QString shownTitle = title.isEmpty() ? kApplicationTitle : title;
    if (state().on) {
        state().records.append(
            {text, shownTitle, MsgButtons::Choices, MsgAnswer::Ok, choices, defaultChoice});
        if (!state().choices.isEmpty())
            return state().choices.takeFirst();
        return defaultChoice;
    }
    QMessageBox box(QMessageBox::Warning, shownTitle, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> buttons;
    for (const QString& caption : choices)
        buttons << box.addButton(caption, QMessageBox::ActionRole);
    if (defaultChoice >= 0 && defaultChoice < buttons.size())
        box.setDefaultButton(buttons.at(defaultChoice));
    if (escapeChoice >= 0 && escapeChoice < buttons.size())
        box.setEscapeButton(buttons.at(escapeChoice));
    box.exec();
    const int chosen = int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    return chosen < 0 ? escapeChoice : chosen;
}

void MessageBox::setTestMode(bool on)
{
    state().on = on;
}

void MessageBox::queueAnswer(MsgAnswer answer)
{
    state().answers.append(answer);
}

void MessageBox::queueChoice(int index)
{
    state().choices.append(index);
}

QList<MessageRecord> MessageBox::takeRecords()
{
    return std::exchange(state().records, {});
}

void MessageBox::clear()
{
    state().records.clear();
    state().answers.clear();
    state().choices.clear();
}

} // namespace velmora
