#pragma once

// This PC's own copy of a list as one login last read it, so that the list
// opens from the local disk and then reads only what changed since the
// copy's mark. One SQLite file per database, login and list (filter
// included) in the user's cache folder, the folder readable by its owner
// only (0700) and each file too (0600). It holds the rows and the mark
// they stand at, with who and what they belong to, and is checked against
// all of that when read: anything that does not match, or cannot be read,
// is thrown away (velmora.db says why) and the list is read whole.
//
// Writes go to a thread of the copy's own, one transaction each, so that
// a crash leaves either the old copy or the new one. Each write of changed
// rows names the mark it starts from and is dropped when the file is not
// at that mark (another window of the same list wrote first): the file
// only ever holds a list as the server gave it at its mark.

#include "Components.h"
#include "RowSet.h"

#include <QList>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace velmora {

class ListCopy {
public:
    struct Key {
        QString database; // where the data lives (DatabaseIdentity::location)
        QString layout;   // what this program expects of it (DatabaseIdentity::layout)
        QString login;
        QString list; // the list and its filter
    };
    // `folder` empty: the user's cache folder.
    explicit ListCopy(Key key, QString folder = {});
    ~ListCopy();
    ListCopy(const ListCopy&) = delete;
    ListCopy& operator=(const ListCopy&) = delete;

    static QString defaultFolder();
    // A copy neither read nor written for this long goes with the next
    // copy written in its folder.
    static constexpr int kKeptDays = 30;
    const QString& path() const { return m_path; }
    const Key& key() const { return m_key; }

    struct Kept {
        std::unique_ptr<RowSet> rows; // in ID order, as the server lists them
        ChangeMark mark;
    };
    // The copy; nothing when there is none, or none this key may use.
    std::optional<Kept> load();
    // The copy becomes `rows` as they stand at `mark`.
    void save(const RowSet& rows, const ChangeMark& mark);
    // Rows `ids` as `rows` shows them now (gone when it shows none), moving
    // the copy from mark `from` to `to`.
    void update(const RowSet& rows, const QList<qint64>& ids, const ChangeMark& from,
                const ChangeMark& to);
    // Removes the file, after the writes under way.
    void discard();
    // Returns once every write handed over so far is done.
    void wait();

    // Whether two marks name the same data for the same rights: a
    // session's own count of notices is no part of it.
    static bool sameData(const ChangeMark& a, const ChangeMark& b);

private:
    struct Encoded;
    void write(std::shared_ptr<Encoded> encoded);

    Key m_key;
    QString m_folder;
    QString m_path;
    QThreadPool m_writer;
};

} // namespace velmora
