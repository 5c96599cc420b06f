/*
 * Builds a small modal question in code and runs it from one static call, with the dialog on that
 * call's stack, so no text is carried from one question to the next.
 */
#include "FormAskDate.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

FormAskDate::FormAskDate(QWidget* parent, const QString& title, const QString& prompt,
                         const QString& initial)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAskDate"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    label->setObjectName(QStringLiteral("LBL_PROMPT"));
    layout->addWidget(label);
    TXT_DATE = new QLineEdit(initial, this);
    TXT_DATE->setObjectName(QStringLiteral("TXT_DATE"));
    TXT_DATE->setPlaceholderText(QStringLiteral("YYYY/MM/DD"));
    layout->addWidget(TXT_DATE);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BTN_OK"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BTN_CANCEL"));
    layout->addWidget(buttons);
    // The button box reports by role, not by button: the AcceptRole button raises accepted and the
    // RejectRole button raises rejected, so both need their role for these two connections to
    // work.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<QString> FormAskDate::ask(QWidget* parent, const QString& title,
                                        const QString& prompt, const QString& initial)
{
    FormAskDate dialog(parent, title, prompt, initial);
    // Escape and the close box count as going back too. OK on an empty box still returns a value,
    // an empty string, which callers must tell from nullopt.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.TXT_DATE->text().trimmed();
}

} // namespace velmora
