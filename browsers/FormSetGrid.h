#pragma once

// The column chooser: lists every column of a list window's grid with a check
// mark for the shown ones, and on OK shows exactly the checked columns and
// makes that the grid's layout for later reloads. Created on first use, then
// hidden and reused. Use: instance()->SetColumn(grid); exec();

#include <QDialog>
#include <QPointer>

class QListWidget;
class QPushButton;

namespace velmora {

class DataGrid;

class FormSetGrid : public QDialog {
    Q_OBJECT
public:
    static FormSetGrid* instance();

    void SetColumn(DataGrid* objGrid);

private:
    explicit FormSetGrid(QWidget* parent = nullptr);
    void BTN_OK_Click();
    void BTN_CANCEL_Click();

    QListWidget* LIST_GRIDCAPTION;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
    QPointer<DataGrid> m_grid;
};

} // namespace velmora
