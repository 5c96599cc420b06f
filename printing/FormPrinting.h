#pragma once

// The small window shown while a print runs, with its キャンセル button.
// Not modal: the print loop lets events run after every row and reads
// bCancelFlag.

#include <QDialog>

class QLabel;
class QPushButton;

namespace velmora {

class FormPrinting : public QDialog {
    Q_OBJECT
public:
    static FormPrinting* instance();

    bool bCancelFlag = false;

protected:
    // Closing it through its frame asks the print to stop, like キャンセル.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    explicit FormPrinting(QWidget* parent = nullptr);
    QLabel* Label_Msg;
    QPushButton* BTN_CANCEL;
};

} // namespace velmora
