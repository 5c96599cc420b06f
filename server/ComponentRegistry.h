#pragma once

// Creation of components by name. Production registers the SQL components at
// start-up; a test may put a factory of its own in place for a while.

#include "ComponentError.h"
#include "Components.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace velmora {

class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    static ComponentRegistry& instance();

    // Registers or replaces the factory for `name`.
    void registerFactory(const QString& name, Factory factory);
    Factory factory(const QString& name) const;

    // Throws ComponentError for an unknown name or when the factory fails.
    std::unique_ptr<Component> create(const QString& name) const;

    // Puts `factory` in place of the one registered for `name` until it is
    // destroyed, then restores the previous one.
    class Override {
    public:
        Override(const QString& name, Factory factory);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        QString m_name;
        Factory m_previous;
    };

private:
    QHash<QString, Factory> m_factories;
};

// Creates the component `name` and returns it as interface T.
template <class T> std::unique_ptr<T> CreateObject(const QString& name)
{
    std::unique_ptr<Component> object = ComponentRegistry::instance().create(name);
    if (auto* typed = dynamic_cast<T*>(object.get())) {
        object.release();
        return std::unique_ptr<T>(typed);
    }
    throw ComponentError(
        QStringLiteral("コンポーネント %1 は要求されたインターフェイスを持っていません").arg(name));
}

} // namespace velmora
