#include "UserRights.h"

#include "ComponentError.h"
#include "LoginName.h"
#include "Rights.h"
#include "SqlSession.h"

namespace velmora {

SqlStatement UserRights::rightsQuery(const QString& login)
{
    return {QStringLiteral("SELECT RIGHTS FROM USERS WHERE LOGIN = ?"), {login}};
}

void UserRights::refuseUnless(qint32 held, qint32 mask)
{
    if ((held & mask) == 0)
        throw ComponentError(QStringLiteral("この操作を行う権限がありません"));
}

qint32 UserRights::rightsOf(const QString& login)
{
    const SqlStatement question = rightsQuery(login);
    Query query = m_database.run(question.sql, question.values);
    return query.next() ? query.value(0).toInt() : 0;
}

qint32 UserRights::rights()
{
    return rightsOf(m_database.login());
}

qint32 UserRights::requireRights(qint32 mask)
{
    const qint32 held = rights();
    refuseUnless(held, mask);
    return held;
}

QString UserRights::lastAdministratorMessage()
{
    return QStringLiteral("管理者がいなくなるため、この権限の変更や利用者の削除はできません。"
                          "先にほかの利用者に管理者の権限を与えてください");
}

QList<UserEntry> UserRights::users()
{
    Transaction transaction(m_database, Transaction::Read);
    QList<UserEntry> result;
    Query query = m_database.run(QStringLiteral("SELECT LOGIN, RIGHTS FROM USERS ORDER BY LOGIN"));
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toInt()});
    transaction.commit();
    return result;
}

void UserRights::grant(const QString& login, qint32 mask, std::optional<int> connections)
{
    if (login.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("ログイン名を指定してください"));
    if (const QString problem = loginLengthProblem(login); !problem.isEmpty())
        throw ComponentError(problem);
    // The rights first, then the role: a login that holds its own role's
    // row cannot keep rights that are being taken away.
    Transaction transaction(m_database, Transaction::Write);
    requireRights(Rights::Administrator);
    // The administrators' rows are held until the end, so that two grants
    // at once cannot each take away the other's last administrator.
    m_database.run(QStringLiteral("SELECT LOGIN FROM USERS WHERE (RIGHTS & ?) <> 0") +
                       m_database.engine().lockRows(),
                   {Rights::Administrator});
    m_database.run(QStringLiteral("INSERT INTO USERS (LOGIN, RIGHTS, MADEDATE) VALUES (?, ?, ?) "
                                  "ON CONFLICT (LOGIN) DO UPDATE SET RIGHTS = excluded.RIGHTS"),
                   {login, mask, m_database.now()});
    // Without an administrator nobody could ever grant a right again.
    Query admins =
        m_database.run(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE (RIGHTS & ?) <> 0"),
                       {Rights::Administrator});
    if (!admins.next() || admins.value(0).toInt() == 0)
        throw ComponentError(lastAdministratorMessage());
    transaction.commit();
    if (m_database.engine().managesRoles()) {
        try {
            m_database.engine().ensureLogin(m_database.connection(), login, connections);
        } catch (const SqlError& error) {
            // The role's rows may be held by another session (the login's
            // own, say): that is no missing right.
            if (error.kind() == SqlErrorKind::Busy)
                throw ComponentError(
                    QStringLiteral(
                        "「%1」の権限は保存しましたが、ロールはほかのセッションが使用中の"
                        "ため設定できませんでした。しばらくしてからもう一度実行して"
                        "ください: %2")
                        .arg(login, error.databaseText()));
            throw ComponentError(QStringLiteral("「%1」の権限は保存しましたが、ロールを作成または"
                                                "設定できません（CREATEROLE を持つロールが必要"
                                                "です）: %2")
                                     .arg(login, error.databaseText()));
        }
    }
}

bool UserRights::exists(const QString& login)
{
    Query query =
        m_database.run(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE LOGIN = ?"), {login});
    return query.next() && query.value(0).toInt() > 0;
}

void UserRights::revoke(const QString& login)
{
    Transaction transaction(m_database, Transaction::Write);
    requireRights(Rights::Administrator);
    // Held as grant holds them: two removals at once cannot each take away
    // the other's last administrator.
    m_database.run(QStringLiteral("SELECT LOGIN FROM USERS WHERE (RIGHTS & ?) <> 0") +
                       m_database.engine().lockRows(),
                   {Rights::Administrator});
    if (!exists(login))
        throw ComponentError(QStringLiteral("利用者「%1」はいません").arg(login));
    m_database.run(QStringLiteral("DELETE FROM USERS WHERE LOGIN = ?"), {login});
    Query admins =
        m_database.run(QStringLiteral("SELECT COUNT(*) FROM USERS WHERE (RIGHTS & ?) <> 0"),
                       {Rights::Administrator});
    if (!admins.next() || admins.value(0).toInt() == 0)
        throw ComponentError(lastAdministratorMessage());
    transaction.commit();
}

} // namespace velmora
