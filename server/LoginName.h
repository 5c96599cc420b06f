#pragma once

// A login name must fit the server's names: 63 bytes of UTF-8. A longer one
// would be cut there, its role would no longer be the login its rights are
// kept under, and its rights would read 0. The same rule holds on a file, so
// that an office can always move to a server.

#include <QString>

namespace velmora {

inline constexpr int kMaxLoginBytes = 63;

// The refusal of a login name too long; empty when it fits.
inline QString loginLengthProblem(const QString& login)
{
    const qsizetype bytes = login.toUtf8().size();
    if (bytes <= kMaxLoginBytes)
        return {};
    return QStringLiteral("ログイン名「%1」は長すぎます（UTF-8 で %2 バイト）。%3 バイト以内の"
                          "名前にしてください")
        .arg(login, QString::number(bytes), QString::number(kMaxLoginBytes));
}

} // namespace velmora
