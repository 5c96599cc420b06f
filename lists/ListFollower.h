#pragma once

// A list that stays current while others change its records. It reads the
// list whole with the mark of where the data stood just before, and then,
// at each look, only the rows changed since that mark: they are patched
// into the row set in place (in, changed, out), whose own row signals tell
// the views. A list that shows another table's names beside its rows (the
// stock list, each movement's product name) keeps those names too.
//
// No window here: the list window drives it (when to look, what to do when
// the list must be read whole), and it runs as well on a plain row set.

#include "ChangeWatch.h"
#include "Components.h"
#include "ListCopy.h"
#include "RowSet.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

namespace velmora {

class ListFollower {
public:
    struct Source {
        // The whole list. Throws ComponentError.
        std::function<std::unique_ptr<RowSet>()> read;
        // The list's rows changed since a mark. Throws ComponentError.
        std::function<ListChanges(const ChangeMark& since)> changes;
        // A list that shows another table's names: the column holding that
        // record's ID and the one showing its name (ListChanges::names).
        // Empty: none.
        QString namedIdField = {};
        QString nameField = {};
        // This PC's copy of the list as it stands now (its filter too),
        // asked for once the server has confirmed the login; null: none.
        std::function<std::shared_ptr<ListCopy>()> copy = {};
    };

    struct Step {
        enum Kind {
            Unchanged,     // nothing the list shows has changed
            Patched,       // `applied` rows came in, changed or went
            ReadAgain,     // too much changed, or the data was put back from a
                           // copy: the list must be read whole
            RightsChanged, // the user's rights are now `rights`: other buttons,
                           // maybe other rows; the list must be read whole
            Blind,         // no mark was read with the list: it cannot tell
        };
        Kind kind = Unchanged;
        int applied = 0; // Patched: rows; ReadAgain: records changed, when known
        qint32 rights = 0;
    };
    enum class Look {
        IfMoved, // only when the mark has moved: nearly free while nothing changes
        Always,  // the user's own change: its mark need not have moved yet
    };

    // `readMark` as ChangeWatch's.
    explicit ListFollower(Source source, std::function<ChangeMark()> readMark = {});

    // Reads the list whole, the mark first: a change made in between comes
    // in again with the next look, never goes missing. Without a mark the
    // list still loads and stays as loaded. With a copy (Source::copy) of
    // the same rights and data generation, the list is the copy with what
    // changed since its mark; otherwise it is read whole and becomes the
    // copy. Throws ComponentError, and then holds no list.
    const std::shared_ptr<RowSet>& read();
    // Whether the last read() came from the copy.
    bool readFromCopy() const { return m_fromCopy; }
    // The copy the list writes to; null when none.
    const std::shared_ptr<ListCopy>& copy() const { return m_copy; }
    // read() in two steps, for a list that arrives in chunks on its own
    // (ListStream). beginRead() opens the copy as read() would and returns
    // true when the list came from it (rows() holds it: nothing to read);
    // else it takes the mark, before the first row is asked for. endRead()
    // then takes the rows, once every one is in, and makes them the copy.
    // In between the follower holds no list and follow() changes nothing:
    // what changed meanwhile comes with the first look after.
    bool beginRead();
    void endRead(std::shared_ptr<RowSet> rows);
    // The list as read and patched since; null before read(), after a
    // failed one and after drop().
    const std::shared_ptr<RowSet>& rows() const { return m_rows; }
    void drop();
    const ChangeWatch& watch() const { return m_watch; }

    // One look at what changed since the mark, patched in; the mark then
    // moves on. Throws ComponentError, and then the list and its mark stay
    // as they were.
    Step follow(Look look = Look::IfMoved);

private:
    // The list as the copy has it and what changed since; false (and no
    // list) when there is no copy this list may use.
    bool openCopy();
    // `touched` gathers the IDs of the rows that came in, changed or went.
    int apply(const ListChanges& changes, QList<qint64>* touched = nullptr);
    // Every named record's name as the rows show it now.
    void gatherNames(int namedColumn, int nameColumn);
    int followNames(const RowSet& names, int idColumn, int namedColumn, int nameColumn,
                    QList<qint64>* touched);

    Source m_source;
    ChangeWatch m_watch;
    std::shared_ptr<RowSet> m_rows;
    // The other table's names as every row of each record shows them, by
    // ID; gathered when one of those records first changes after a read.
    QHash<qint32, QString> m_names;
    bool m_namesKnown = false;
    std::shared_ptr<ListCopy> m_copy;
    bool m_fromCopy = false;
};

} // namespace velmora
