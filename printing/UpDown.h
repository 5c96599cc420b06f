#pragma once

// A spin control attached to a text box: each arrow click steps the number
// in the box by one between the minimum and the maximum and writes it into
// the box, which then runs its own change handling.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace velmora {

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent = nullptr);

    void setBuddy(QLineEdit* buddy) { m_buddy = buddy; }
    qint32 Max() const { return m_max; }
    qint32 Value() const { return m_value; }
    void setMin(qint32 value) { m_min = value; }
    void setMax(qint32 value) { m_max = value; }
    // Sets the value and writes it into the box.
    void setValue(qint32 value);

    // The arrow clicks.
    void stepUp() { step(+1); }
    void stepDown() { step(-1); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void step(int by);

    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    qint32 m_min = 0;
    qint32 m_max = 10;
    qint32 m_value = 0;
};

} // namespace velmora
