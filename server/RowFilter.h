#pragma once

// The filter box of a list: the rows whose shown texts contain the typed
// text anywhere, as a subset of a row set in its present order. Texts are
// compared folded (see foldForFilter), so that staff find a name however it
// was keyed in. The row set itself is left as it is: the filter only maps
// the positions it shows to the row set's positions.
//
// Each distinct shown text is folded once, the first time the filter needs
// it; a text that grows narrows the rows shown before rather than all of
// them. The filter follows the row set's patches and sorts while it is on.

#include "RowSet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// `text` with hiragana and katakana, full and half width, and upper and
// lower case made alike: katakana as hiragana (ｶﾞ, ガ and が all read が),
// full width Latin letters, digits and signs as ASCII, then case folded.
QString foldForFilter(QStringView text);

class RowFilter : public QObject {
    Q_OBJECT
public:
    // The text a cell shows, as the list shows it; by default the value's
    // own text.
    using CellText = std::function<QString(int column, const QVariant& value)>;

    // Filters `rowSet` (which must outlive the filter) on its `columns`.
    RowFilter(RowSet* rowSet, QList<int> columns, CellText cellText = {},
              QObject* parent = nullptr);
    ~RowFilter() override;

    // Narrows (or widens) to the rows containing `text`; empty shows all.
    void setText(const QString& text);
    // Reads and folds the shown texts of rows not read yet for about
    // `budgetMs`, so that on a long list the first keystroke need not wait
    // for them: a window runs it in slices while it is idle. True once
    // every row is read.
    bool prepare(int budgetMs);
    const QString& text() const { return m_text; }
    // Whether rows are being left out: a non-empty text.
    bool isActive() const { return !m_needle.empty(); }

    // The rows shown: all of the row set's while not active.
    int count() const;
    // The row set's position of shown row `shown`; -1 outside.
    int sourcePosition(int shown) const;
    // The shown row of the row set's `position`; -1 when it is left out.
    int shownPosition(int position) const;
    // The first shown row at or after the row set's `position`; count() when
    // none is.
    int shownFrom(int position) const;

Q_SIGNALS:
    // The rows shown changed: a new text, or a patch or sort of the row set
    // while active.
    void Changed();

private:
    static constexpr quint32 kNone = 0xFFFFFFFFu;
    quint32 textId(int column, int position);
    void learnRow(int position, int natural);
    bool rowMatches(int natural) const;
    bool textMatches(quint32 id) const;
    void rebuildPositions();
    void searchAll();
    void narrowHits();
    void showAll();
    void inserted(int position);
    void removed(int position);
    void changed(int position);
    void reordered();

    RowSet* m_rowSet;
    QList<int> m_columns;
    CellText m_cellText;
    QString m_text;
    std::u16string m_needle; // the text folded

    // Every distinct shown text once, folded, each followed by a zero. The
    // texts' ids by their shown text while every row is read; kept no
    // longer, as that would hold each text a second time: a patched row's
    // texts take new ids.
    QHash<QString, quint32> m_ids;
    std::u16string m_pool;
    std::vector<quint32> m_starts;
    // Per column, the text id of each row by its natural index.
    std::vector<std::vector<quint32>> m_rowText;
    // Per text id, whether it contains the needle; and the ids that do.
    std::vector<char> m_hit;
    std::vector<quint32> m_hitIds;

    // While active: the row set's natural index per position, and the
    // positions shown, ascending.
    std::vector<int> m_natural;
    std::vector<int> m_shown;
    // How far prepare() has read, by position.
    int m_prepared = 0;
};

} // namespace velmora
