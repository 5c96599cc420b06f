#pragma once

// A short word for the main window's status bar from any window ("saved
// together with another user's change", "3 changes came in"): windows post
// it here, the main window shows it. Tests read what was posted.

#include <QObject>
#include <QString>
#include <QStringList>

namespace velmora {

class StatusNotice : public QObject {
    Q_OBJECT
public:
    static StatusNotice& instance();
    static void post(const QString& text);
    // What was posted since the last call (the latest few), for tests.
    static QStringList takePosted();

Q_SIGNALS:
    void posted(const QString& text);

private:
    QStringList m_posted;
};

} // namespace velmora
