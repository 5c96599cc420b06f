#include "FormSetGrid.h"

#include "DataGrid.h"
#include "Design.h"

#include <QListWidget>
#include <QPushButton>

namespace velmora {

FormSetGrid* FormSetGrid::instance()
{
    static QPointer<FormSetGrid> dialog;
    if (!dialog)
        dialog = new FormSetGrid();
    return dialog;
}

FormSetGrid::FormSetGrid(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("FormSetGrid"));
    setWindowTitle(QStringLiteral("表示項目の設定"));
    setModal(true);
    setFixedSize(design::clientSize(this, 4380, 5535));

    LIST_GRIDCAPTION = new QListWidget(this);
    LIST_GRIDCAPTION->setObjectName(QStringLiteral("LIST_GRIDCAPTION"));
    design::place(LIST_GRIDCAPTION, 203, 240, 3975, 4260);

    BTN_OK = new QPushButton(QStringLiteral("&OK"), this);
    BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
    design::place(BTN_OK, 203, 4800, 1815, 615);
    BTN_OK->setDefault(true);

    BTN_CANCEL = new QPushButton(QStringLiteral("キャンセル"), this);
    BTN_CANCEL->setObjectName(QStringLiteral("BTN_CANCEL"));
    design::place(BTN_CANCEL, 2363, 4800, 1815, 615);
    BTN_CANCEL->setAutoDefault(false);

    connect(BTN_OK, &QPushButton::clicked, this, &FormSetGrid::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormSetGrid::BTN_CANCEL_Click);
    // Escape and the close box end the dialog as Cancel does.
    connect(this, &QDialog::rejected, this, [this] { m_grid.clear(); });
}

void FormSetGrid::SetColumn(DataGrid* objGrid)
{
    LIST_GRIDCAPTION->clear();
    if (objGrid) {
        const DataGridColumns& columns = objGrid->Columns();
        for (int i = 0; i < columns.Count(); ++i) {
            auto* item = new QListWidgetItem(columns.Item(i).Caption(), LIST_GRIDCAPTION);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(columns.Item(i).Visible() ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_grid = objGrid;
}

void FormSetGrid::BTN_OK_Click()
{
    if (m_grid) {
        DataGridColumns& columns = m_grid->Columns();
        for (int i = 0; i < LIST_GRIDCAPTION->count() && i < columns.Count(); ++i)
            columns.Item(i).setVisible(LIST_GRIDCAPTION->item(i)->checkState() == Qt::Checked);
        m_grid->HoldFields();
    }
    m_grid.clear();
    accept();
}

void FormSetGrid::BTN_CANCEL_Click()
{
    reject();
}

} // namespace velmora
