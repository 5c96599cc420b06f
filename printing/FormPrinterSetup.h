#pragma once

// Our printer-setup dialog: the printer, its paper (with a user-defined
// size), source, quality, colour, duplex, orientation and scale, opened on
// the records it is given and writing the choice back into new records.

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QSpinBox;

namespace velmora {

struct PrintDialogRecord;

class FormPrinterSetup : public QDialog {
    Q_OBJECT
public:
    static FormPrinterSetup* instance();

    // Shows the dialog modally over the record's owner. False when the user
    // cancelled, or when there is no printer to choose.
    bool run(PrintDialogRecord& record);

private:
    explicit FormPrinterSetup(QWidget* parent = nullptr);
    void paperChosen();

    QComboBox* COMBO_PRINTER;
    QComboBox* COMBO_PAPER;
    QDoubleSpinBox* TXT_PAPERWIDTH;
    QDoubleSpinBox* TXT_PAPERLENGTH;
    QComboBox* COMBO_SOURCE;
    QComboBox* COMBO_QUALITY;
    QComboBox* COMBO_COLOR;
    QComboBox* COMBO_DUPLEX;
    QRadioButton* OPT_PORTRAIT;
    QRadioButton* OPT_LANDSCAPE;
    QSpinBox* TXT_SCALE;
};

} // namespace velmora
