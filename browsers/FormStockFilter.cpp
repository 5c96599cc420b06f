#include "FormStockFilter.h"

#include "Components.h"
#include "Conversions.h"
#include "Design.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace velmora {

namespace {

template <class W> W* make(QWidget* parent, const QString& name, int l, int t, int w, int h)
{
    auto* widget = new W(parent);
    widget->setObjectName(name);
    design::place(widget, l, t, w, h);
    return widget;
}

QRadioButton* option(QWidget* parent, const QString& name, const QString& caption, int l, int t,
                     int w, int h)
{
    auto* button = make<QRadioButton>(parent, name, l, t, w, h);
    button->setText(caption);
    return button;
}

QLabel* label(QWidget* parent, const QString& name, const QString& caption, int l, int t, int w,
              int h, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* widget = make<QLabel>(parent, name, l, t, w, h);
    widget->setText(caption);
    widget->setAlignment(alignment);
    return widget;
}

// A date range frame: two boxes with "から" and "まで" and the note below them.
void rangeFrame(QGroupBox* frame, QLineEdit*& start, QLineEdit*& end, const QString& startName,
                const QString& endName, int number)
{
    const QString n = QString::number(number);
    start = make<QLineEdit>(frame, startName, 120, 360, 1575, 375);
    label(frame, QStringLiteral("LABEL_FROM") + n, QStringLiteral("から"), 1800, 480, 615, 255);
    end = make<QLineEdit>(frame, endName, 2280, 360, 1575, 375);
    label(frame, QStringLiteral("LABEL_TO") + n, QStringLiteral("まで"), 3960, 480, 615, 255);
    label(frame, QStringLiteral("LABEL_NOTE") + n, QStringLiteral("（絞り込まないときは空欄）"),
          1920, 840, 2655, 255, Qt::AlignRight | Qt::AlignVCenter);
}

// A stored bound in a box: the date form when it reads as a date, else the
// text as it was typed.
QString boundText(const QVariant& bound, bool withTime)
{
    if (!bound.isValid() || bound.isNull())
        return QString();
    const QString text = bound.toString();
    const std::optional<QDateTime> date = conv::readDate(text);
    if (!date)
        return text;
    return withTime ? conv::generalDate(*date) : conv::shortDate(*date);
}

QVariant boundOf(const QLineEdit* box)
{
    return box->text().isEmpty() ? QVariant() : QVariant(box->text());
}

} // namespace

FormStockFilter* FormStockFilter::instance()
{
    static QPointer<FormStockFilter> dialog;
    if (!dialog)
        dialog = new FormStockFilter();
    return dialog;
}

FormStockFilter::FormStockFilter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormStockFilter"));
    setWindowTitle(QStringLiteral("絞り込みの設定"));
    setModal(true);
    design::resizeClient(this, 5190, 6405);

    CHK_OWNER = make<QCheckBox>(this, QStringLiteral("CHK_OWNER"), 240, 120, 4695, 375);
    CHK_OWNER->setText(QStringLiteral("自分が登録した入庫情報のみに絞る"));

    Frame1 = make<QGroupBox>(this, QStringLiteral("Frame1"), 240, 600, 4695, 855);
    Frame1->setTitle(QStringLiteral("入出庫による絞り込み"));
    OPT_INONLY = option(Frame1, QStringLiteral("OPT_INONLY"), QStringLiteral("入庫のみ"), 120, 360,
                        1095, 375);
    OPT_OUTONLY = option(Frame1, QStringLiteral("OPT_OUTONLY"), QStringLiteral("出庫のみ"), 1560,
                         360, 1335, 375);
    OPT_INOUTNOT = option(Frame1, QStringLiteral("OPT_INOUTNOT"), QStringLiteral("絞り込みなし"),
                          3120, 360, 1335, 375);

    Frame2 = make<QGroupBox>(this, QStringLiteral("Frame2"), 240, 1560, 4695, 855);
    Frame2->setTitle(QStringLiteral("施行による絞り込み"));
    // Wider than "入庫のみ" above it: its six characters need the room up to
    // the next option.
    OPT_DUEONLY = option(Frame2, QStringLiteral("OPT_DUEONLY"), QStringLiteral("施行ずみのみ"), 120,
                         360, 1395, 375);
    OPT_NODUEONLY = option(Frame2, QStringLiteral("OPT_NODUEONLY"), QStringLiteral("施行まえのみ"),
                           1560, 360, 1335, 375);
    OPT_DUENOT = option(Frame2, QStringLiteral("OPT_DUENOT"), QStringLiteral("絞り込みなし"), 3120,
                        360, 1335, 375);

    Frame3 = make<QGroupBox>(this, QStringLiteral("Frame3"), 240, 2520, 4695, 1215);
    Frame3->setTitle(QStringLiteral("予定日による絞り込み"));
    rangeFrame(Frame3, TXT_DATESTART, TXT_DATEEND, QStringLiteral("TXT_DATESTART"),
               QStringLiteral("TXT_DATEEND"), 3);

    Frame4 = make<QGroupBox>(this, QStringLiteral("Frame4"), 240, 3840, 4695, 1215);
    Frame4->setTitle(QStringLiteral("施行日による絞り込み"));
    rangeFrame(Frame4, TXT_DUESTART, TXT_DUEEND, QStringLiteral("TXT_DUESTART"),
               QStringLiteral("TXT_DUEEND"), 4);

    BTN_OK = make<QPushButton>(this, QStringLiteral("BTN_OK"), 488, 5760, 1935, 495);
    BTN_OK->setText(QStringLiteral("&OK"));
    BTN_CANCEL = make<QPushButton>(this, QStringLiteral("BTN_CANCEL"), 2768, 5760, 1935, 495);
    BTN_CANCEL->setText(QStringLiteral("キャンセル"));
    // No default button: Enter must not press OK.
    BTN_OK->setAutoDefault(false);
    BTN_CANCEL->setAutoDefault(false);

    connect(BTN_OK, &QPushButton::clicked, this, &FormStockFilter::BTN_OK_Click);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &FormStockFilter::BTN_CANCEL_Click);
}

bool FormStockFilter::SetFilter(qint32& FilterFlag, QVariant& startDate, QVariant& endDate,
                                QVariant& startDueDate, QVariant& endDueDate)
{
    CHK_OWNER->setChecked(FilterFlag & IProduct::FilterOwn);
    OPT_INOUTNOT->setChecked(true);
    if (FilterFlag & IProduct::FilterReceipts)
        OPT_INONLY->setChecked(true);
    if (FilterFlag & IProduct::FilterShipments)
        OPT_OUTONLY->setChecked(true);
    OPT_DUENOT->setChecked(true);
    if (FilterFlag & IProduct::FilterConfirmed)
        OPT_DUEONLY->setChecked(true);
    if (FilterFlag & IProduct::FilterUnconfirmed)
        OPT_NODUEONLY->setChecked(true);
    TXT_DATESTART->setText(boundText(startDate, false));
    TXT_DATEEND->setText(boundText(endDate, false));
    TXT_DUESTART->setText(boundText(startDueDate, true));
    TXT_DUEEND->setText(boundText(endDueDate, true));

    m_result = false;
    exec();

    if (m_result) {
        qint32 flag = 0;
        if (CHK_OWNER->isChecked())
            flag |= IProduct::FilterOwn;
        if (OPT_INONLY->isChecked())
            flag |= IProduct::FilterReceipts;
        if (OPT_OUTONLY->isChecked())
            flag |= IProduct::FilterShipments;
        if (OPT_DUEONLY->isChecked())
            flag |= IProduct::FilterConfirmed;
        if (OPT_NODUEONLY->isChecked())
            flag |= IProduct::FilterUnconfirmed;
        FilterFlag = flag;
        startDate = boundOf(TXT_DATESTART);
        endDate = boundOf(TXT_DATEEND);
        startDueDate = boundOf(TXT_DUESTART);
        endDueDate = boundOf(TXT_DUEEND);
    }
    hide();
    return m_result;
}

void FormStockFilter::BTN_OK_Click()
{
    m_result = true;
    accept();
}

void FormStockFilter::BTN_CANCEL_Click()
{
    m_result = false;
    reject();
}

} // namespace velmora
