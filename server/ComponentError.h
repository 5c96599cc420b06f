#pragma once

#include <QString>
#include <exception>

namespace velmora {

// The one error that crosses from the server tier (and from the row set) to
// the windows. It carries the description a message box shows.
class ComponentError : public std::exception {
public:
    explicit ComponentError(QString description)
        : m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

} // namespace velmora
