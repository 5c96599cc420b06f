#pragma once

// The stock list's filter settings. SetFilter shows the filter it is given,
// lets the user change it and, on OK only, writes it back into the caller's
// variables. It checks nothing: the date texts go to the server as typed.
// Created on first use, then hidden and reused.

#include <QDialog>
#include <QVariant>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {

class FormStockFilter : public QDialog {
    Q_OBJECT
public:
    static FormStockFilter* instance();

    // True when the user pressed OK; only then are the arguments overwritten.
    // False is the user's choice, never a failure: a failure throws, for the
    // caller's guard to show like any other.
    bool SetFilter(qint32& FilterFlag, QVariant& startDate, QVariant& endDate,
                   QVariant& startDueDate, QVariant& endDueDate);

private:
    explicit FormStockFilter(QWidget* parent = nullptr);
    void BTN_OK_Click();
    void BTN_CANCEL_Click();

    bool m_result = false;
    QCheckBox* CHK_OWNER;
    QGroupBox* Frame1;
    QRadioButton* OPT_INONLY;
    QRadioButton* OPT_OUTONLY;
    QRadioButton* OPT_INOUTNOT;
    QGroupBox* Frame2;
    QRadioButton* OPT_DUEONLY;
    QRadioButton* OPT_NODUEONLY;
    QRadioButton* OPT_DUENOT;
    QGroupBox* Frame3;
    QLineEdit* TXT_DATESTART;
    QLineEdit* TXT_DATEEND;
    QGroupBox* Frame4;
    QLineEdit* TXT_DUESTART;
    QLineEdit* TXT_DUEEND;
    QPushButton* BTN_OK;
    QPushButton* BTN_CANCEL;
};

} // namespace velmora
