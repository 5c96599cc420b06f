#pragma once

// Which pages to print: all, or a range typed or stepped in two boxes; and
// how: the paper upright or turned, and how many copies.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {

class UpDown;

class FormPageSetting : public QDialog {
    Q_OBJECT
public:
    static FormPageSetting* instance();

    // On entry fromPage is the proposed first page and toPage the page count;
    // on return with bAll false they hold the numbers typed (a number beyond
    // 32 bits saturates, so the caller's range check refuses it). True when
    // confirmed with OK.
    bool GetPage(qint32& fromPage, qint32& toPage, bool& bAll);
    // The same, offering `orientation` (1 upright, 2 turned) and `copies`;
    // on return with true they hold what was chosen.
    bool GetPage(qint32& fromPage, qint32& toPage, bool& bAll, qint16& orientation, qint32& copies);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit FormPageSetting(QWidget* parent = nullptr);
    void okClicked();

    bool g_bResult = false;
    QRadioButton* OPT_ALL;
    QRadioButton* OPT_SELECT;
    QLineEdit* TXT_FROM;
    UpDown* UPDOWN_FROM;
    QLabel* Label1;
    QLineEdit* TXT_TO;
    UpDown* UPDOWN_TO;
    QLabel* LABEL_ORIENTATION;
    QRadioButton* OPT_PORTRAIT;
    QRadioButton* OPT_LANDSCAPE;
    QLabel* LABEL_COPIES;
    QLineEdit* TXT_COPIES;
    UpDown* UPDOWN_COPIES;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
};

} // namespace velmora
