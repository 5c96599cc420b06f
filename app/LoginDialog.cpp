#include "LoginDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

FormLogin::FormLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(QStringLiteral("ログイン"));
    setModal(true);
    m_server = new QLabel(this);
    m_reason = new QLabel(this);
    m_reason->setWordWrap(true);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("TXT_USER"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("TXT_PASSWORD"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ログイン"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("サーバー:"), m_server);
    form->addRow(QStringLiteral("ユーザー名:"), m_user);
    form->addRow(QStringLiteral("パスワード:"), m_password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("データベースのパスワードを入力してください"), this));
    layout->addLayout(form);
    layout->addWidget(m_reason);
    layout->addWidget(buttons);
}

void FormLogin::prepare(const PasswordRequest& request)
{
    m_server->setText(request.server);
    m_user->setText(request.user);
    m_password->clear();
    m_reason->setText(request.reason);
    m_reason->setVisible(!request.reason.isEmpty());
    m_password->setFocus();
}

Credentials FormLogin::credentials() const
{
    return {m_user->text(), m_password->text()};
}

std::optional<Credentials> askForPassword(const PasswordRequest& request)
{
    // No window to show without an application (the tools, tests).
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    FormLogin window(QApplication::activeWindow());
    window.prepare(request);
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    Credentials typed = window.credentials();
    window.prepare({}); // the window keeps no copy
    return typed;
}

} // namespace velmora
