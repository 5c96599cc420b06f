#pragma once

#include "ComponentError.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantMap>

namespace velmora {

// A change refused because the record is no longer the version the user
// saw: someone else changed, deleted, undeleted or confirmed it meanwhile.
// It carries the record as it is stored now (by column name: the editable
// fields, DELETEDFLAG, CONFIRMEDFLAG for a movement, LASTUSER, LASTDATE), so
// that the window can show what changed and merge without reading again.
class ConflictError : public ComponentError {
public:
    ConflictError(QString description, qint32 storedVersion, QVariantMap stored)
        : ComponentError(std::move(description)), m_version(storedVersion),
          m_stored(std::move(stored))
    {
    }
    qint32 storedVersion() const { return m_version; }
    const QVariantMap& stored() const { return m_stored; }
    QString lastUser() const { return m_stored.value(QStringLiteral("LASTUSER")).toString(); }
    QDateTime lastDate() const { return m_stored.value(QStringLiteral("LASTDATE")).toDateTime(); }
    bool deleted() const { return m_stored.value(QStringLiteral("DELETEDFLAG")).toInt() != 0; }

    // Who changed the record meanwhile and when, as every message says it:
    // "<subject>は <when> に <who>さんが<what>".
    static QString changedBy(const QString& subject, const QString& when, const QString& who,
                             const QString& what = QStringLiteral("変更しました"))
    {
        return QStringLiteral("%1は %2 に %3さんが%4").arg(subject, when, who, what);
    }

private:
    qint32 m_version;
    QVariantMap m_stored;
};

} // namespace velmora
