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
    return QStringLiteral("管理者がいなくなるため、この権限の変更はできません。"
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

void UserRights::grant(const QString& login, qint32 mask)
{
    if (login.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("ログイン名を指定してください"));
    if (const QString problem = loginLengthProblem(login); !problem.isEmpty())
        throw ComponentError(problem);
    if (m_database.engine().managesRoles()) {
        requireRights(Rights::Administrator);
        try {
            m_database.engine().ensureLogin(m_database.connection(), login);
        } catch (const SqlError& error) {
            throw ComponentError(QStringLiteral("ロール「%1」を作成または設定できません"
                                                "（CREATEROLE を持つロールが必要です）: %2")
                                     .arg(login, error.databaseText()));
        }
    }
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
}

} // namespace velmora
