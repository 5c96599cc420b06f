#include "ComponentRegistry.h"

namespace velmora {

ComponentRegistry& ComponentRegistry::instance()
{
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::registerFactory(const QString& name, Factory factory)
{
    if (factory)
        m_factories.insert(name.toLower(), std::move(factory));
    else
        m_factories.remove(name.toLower());
}

ComponentRegistry::Factory ComponentRegistry::factory(const QString& name) const
{
    return m_factories.value(name.toLower());
}

std::unique_ptr<Component> ComponentRegistry::create(const QString& name) const
{
    const auto it = m_factories.constFind(name.toLower());
    if (it == m_factories.constEnd() || !*it)
        throw ComponentError(
            QStringLiteral("コンポーネント %1 を作成できません: 登録されていません").arg(name));
    std::unique_ptr<Component> object = (*it)();
    if (!object)
        throw ComponentError(QStringLiteral("コンポーネント %1 を作成できません").arg(name));
    return object;
}

ComponentRegistry::Override::Override(const QString& name, Factory factory)
    : m_name(name), m_previous(ComponentRegistry::instance().factory(name))
{
    ComponentRegistry::instance().registerFactory(name, std::move(factory));
}

ComponentRegistry::Override::~Override()
{
    ComponentRegistry::instance().registerFactory(m_name, std::move(m_previous));
}

} // namespace velmora
