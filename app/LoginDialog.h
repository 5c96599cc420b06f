#pragma once

// The log-in window for a shared database that asks for a password none of
// PostgreSQL's own means supplied. The password lives only in memory.

#include "ServerHooks.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace velmora {

class FormLogin : public QDialog {
    Q_OBJECT
public:
    explicit FormLogin(QWidget* parent = nullptr);
    void prepare(const PasswordRequest& request);
    Credentials credentials() const;

private:
    QLabel* m_server = nullptr;
    QLabel* m_reason = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};

// Asks for the password in the window, for the application's ServerHooks;
// nothing when cancelled or when there is no application to show it in.
std::optional<Credentials> askForPassword(const PasswordRequest& request);

} // namespace velmora
