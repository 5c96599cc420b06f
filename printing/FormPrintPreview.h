#pragma once

#include <QDialog>

namespace velmora {

class DataGrid;

// The print preview of a list. Created on first use, hidden and reused.
// Use: instance()->SetTitle(title, grid); exec();
class FormPrintPreview : public QDialog {
    Q_OBJECT
public:
    static FormPrintPreview* instance();

    void SetTitle(const QString& Title, DataGrid* DGrid);

private:
    explicit FormPrintPreview(QWidget* parent = nullptr);
    QString g_strTitle;
    DataGrid* g_objGrid = nullptr;
};

} // namespace velmora
