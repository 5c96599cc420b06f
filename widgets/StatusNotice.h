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
    // What is under way right now (a list coming in: "読み込み中…（N 件）"),
    // shown with a busy bar until it is set empty.
    static void progress(const QString& text);
    static QString progressText() { return instance().m_progress; }

Q_SIGNALS:
    void posted(const QString& text);
    void progressed(const QString& text);

private:
    QStringList m_posted;
    QString m_progress;
};

} // namespace velmora
