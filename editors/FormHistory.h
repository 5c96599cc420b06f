#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTableWidget;

namespace velmora {

// The changes of one record, newest first, one line a changed field: 日時,
// 利用者, 項目, 変更前, 変更後. Each editor owns one, made on first use and
// reused; it reads the history when it is asked to show it.
class FormHistory : public QDialog {
    Q_OBJECT
public:
    explicit FormHistory(QWidget* parent);

    // Reads the history of record `id` of `table` (CUSTOMER, PRODUCT, STOCK)
    // and shows it modally; a history that cannot be read is reported under
    // the editor's title and nothing is shown.
    void ShowHistory(const QString& table, qint32 id, const QString& errorTitle);

    // The editor's own: made on first use as a child of `editor`.
    static FormHistory* of(QWidget* editor);

private:
    QTableWidget* GRID_HISTORY;
    QPushButton* BTN_CLOSE;
};

} // namespace velmora
