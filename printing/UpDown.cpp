#include "UpDown.h"

#include "Conversions.h"

#include <QLineEdit>
#include <QToolButton>

namespace velmora {

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    m_up->setObjectName(QStringLiteral("up"));
    m_down->setObjectName(QStringLiteral("down"));
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(m_up, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(m_down, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::resizeEvent(QResizeEvent*)
{
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    m_down->setGeometry(0, half, width(), height() - half);
}

void UpDown::setValue(qint32 value)
{
    m_value = value;
    if (m_buddy)
        m_buddy->setText(QString::number(value));
}

void UpDown::step(int by)
{
    // The box may have been typed in since the last step: go on from it.
    qint32 from = m_value;
    if (m_buddy)
        if (const auto typed = conv::readInt32(m_buddy->text()))
            from = *typed;
    const qint64 next = qBound(qint64(m_min), qint64(from) + by, qint64(qMax(m_min, m_max)));
    if (next == from && m_buddy && m_buddy->text() == QString::number(from))
        return;
    setValue(qint32(next));
}

} // namespace velmora
