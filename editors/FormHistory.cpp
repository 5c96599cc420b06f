/*
 * Shows the changes of one record in a modal read-only grid. An editor obtains its window through
 * of(), which makes it a child of that editor, and calls ShowHistory, which reads the entries
 * anew, refills the grid and blocks until the window is closed.
 */
#include "FormHistory.h"

#include "ComponentRegistry.h"
#include "Components.h"
#include "Conversions.h"
#include "Guarded.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmora {

FormHistory::FormHistory(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHistory"));
    setWindowTitle(QStringLiteral("変更履歴"));
    setModal(true);
    GRID_HISTORY = new QTableWidget(0, 5, this);
    GRID_HISTORY->setObjectName(QStringLiteral("GRID_HISTORY"));
    GRID_HISTORY->setHorizontalHeaderLabels({QStringLiteral("日時"), QStringLiteral("利用者"),
                                             QStringLiteral("項目"), QStringLiteral("変更前"),
                                             QStringLiteral("変更後")});
    GRID_HISTORY->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GRID_HISTORY->setSelectionBehavior(QAbstractItemView::SelectRows);
    GRID_HISTORY->verticalHeader()->hide();
    GRID_HISTORY->horizontalHeader()->setStretchLastSection(true);
    BTN_CLOSE = new QPushButton(QStringLiteral("閉じる"), this);
    BTN_CLOSE->setObjectName(QStringLiteral("BTN_CLOSE"));
    BTN_CLOSE->setDefault(true);
    connect(BTN_CLOSE, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BTN_CLOSE);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GRID_HISTORY);
    layout->addLayout(buttons);
    resize(640, 360);
}

FormHistory* FormHistory::of(QWidget* editor)
{
    // Found by the object name set in the constructor, so the two texts must stay equal or each
    // call would make another window. Only direct children count, so a window belonging to a
    // nested widget is not taken.
    if (auto* existing = editor->findChild<FormHistory*>(QStringLiteral("FormHistory"),
                                                         Qt::FindDirectChildrenOnly))
        return existing;
    return new FormHistory(editor);
}

void FormHistory::ShowHistory(const QString& table, qint32 id, const QString& errorTitle)
{
    QList<HistoryEntry> entries;
    // Read before the grid is touched: on failure the old rows stay and exec() is not reached. The
    // message belongs to the editor, as this window is not showing yet.
    if (!guarded(parentWidget(), errorTitle, [&] {
            entries = CreateObject<IUtility>(kUtilityComponent)->GetHistory(table, id);
        }))
        return;
    GRID_HISTORY->clearContents();
    // Fits the grid to this record, so a shorter history leaves no empty rows from a longer one.
    GRID_HISTORY->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const HistoryEntry& e = entries.at(row);
        // The order must match the five header labels. Caption and values depend on the table as
        // well as the field.
        const QStringList cells{conv::plainText(e.date), e.login, history::caption(table, e.field),
                                history::valueText(table, e.field, e.oldValue),
                                history::valueText(table, e.field, e.newValue)};
        // The grid takes ownership of each item and frees the one it replaces.
        for (int column = 0; column < cells.size(); ++column)
            GRID_HISTORY->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
    GRID_HISTORY->resizeColumnsToContents();
    GRID_HISTORY->horizontalHeader()->setStretchLastSection(true);
    exec();
}

} // namespace velmora
