#pragma once

// A question that wants a date (the closing date, a counter-slip's date):
// one text box, OK and キャンセル. The date goes to the server as typed,
// which reads it and names the field when it cannot.

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;

namespace velmora {

class FormAskDate : public QDialog {
    Q_OBJECT
public:
    // The text typed, or nothing when the user went back.
    static std::optional<QString> ask(QWidget* parent, const QString& title, const QString& prompt,
                                      const QString& initial);

private:
    FormAskDate(QWidget* parent, const QString& title, const QString& prompt,
                const QString& initial);
    QLineEdit* TXT_DATE;
};

} // namespace velmora
