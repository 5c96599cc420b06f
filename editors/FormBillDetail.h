#pragma once

// One invoice as the server keeps it, read only: the summary (前回御請求額
// down to 今回御請求額) and the slips it covers.

#include <QDialog>

namespace velmora {

class FormBillDetail : public QDialog {
    Q_OBJECT
public:
    // Shows invoice `billId` modally; a failure to read it is shown instead.
    static void show(QWidget* parent, qint32 billId);

private:
    explicit FormBillDetail(QWidget* parent);
};

} // namespace velmora
