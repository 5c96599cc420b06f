#include "OsLogin.h"

#include "ComponentError.h"

#include <pwd.h>
#include <unistd.h>

namespace velmora {

QString osLoginName()
{
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // Never a name from the environment: anyone can set $USER.
    throw ComponentError(QStringLiteral("この利用者（uid %1）はシステムの利用者データベースに"
                                        "登録されていないため、VelmoraUI を使えません。"
                                        "システムの管理者に利用者の登録を依頼してください")
                             .arg(geteuid()));
}

} // namespace velmora
