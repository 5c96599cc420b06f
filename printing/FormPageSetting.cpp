#include "FormPageSetting.h"

#include "Conversions.h"
#include "Design.h"
#include "MessageBox.h"
#include "UpDown.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

const QString kTitle = QStringLiteral("ページ設定エラー");

qint32 saturated(const QString& text)
{
    const double v = std::nearbyint(conv::readNumber(text).value_or(0));
    if (v >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (v <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(v);
}

} // namespace

FormPageSetting* FormPageSetting::instance()
{
    static QPointer<FormPageSetting> dialog;
    if (!dialog)
        dialog = new FormPageSetting();
    return dialog;
}

FormPageSetting::FormPageSetting(QWidget* parent)
    : QDialog(parent), OPT_ALL(new QRadioButton(QStringLiteral("すぺてのページ"), this)),
      OPT_SELECT(new QRadioButton(QStringLiteral("以下のページのみ"), this)),
      TXT_FROM(new QLineEdit(QStringLiteral("TXT_FROM"), this)), UPDOWN_FROM(new UpDown(this)),
      Label1(new QLabel(QStringLiteral("～"), this)),
      TXT_TO(new QLineEdit(QStringLiteral("TXT_TO"), this)), UPDOWN_TO(new UpDown(this)),
      BTN_OK(new QPushButton(QStringLiteral("&OK"), this)),
      BTN_CANCEL(new QPushButton(QStringLiteral("キャンセル"), this))
{
    setObjectName(QStringLiteral("FormPageSetting"));
    setWindowTitle(QStringLiteral("印刷ページの設定"));
    setModal(true);
    design::resizeClient(this, 4230, 2865);
    const struct {
        QWidget* w;
        const char* name;
        int l, t, wd, h;
    } layout[] = {
        {OPT_ALL, "OPT_ALL", 240, 240, 2295, 375},
        {OPT_SELECT, "OPT_SELECT", 240, 840, 2295, 375},
        {TXT_FROM, "TXT_FROM", 840, 1440, 615, 375},
        {UPDOWN_FROM, "UPDOWN_FROM", 1456, 1440, 240, 375},
        {Label1, "Label1", 2160, 1440, 615, 375},
        {TXT_TO, "TXT_TO", 2880, 1440, 615, 375},
        {UPDOWN_TO, "UPDOWN_TO", 3496, 1440, 240, 375},
        {BTN_OK, "BTN_OK", 1080, 2160, 1335, 495},
        {BTN_CANCEL, "BTN_CANCEL", 2640, 2160, 1335, 495},
    };
    for (const auto& c : layout) {
        c.w->setObjectName(QString::fromLatin1(c.name));
        design::place(c.w, c.l, c.t, c.wd, c.h);
    }
    UPDOWN_FROM->setBuddy(TXT_FROM);
    UPDOWN_TO->setBuddy(TXT_TO);
    BTN_OK->setDefault(true);
    BTN_CANCEL->setAutoDefault(false);

    connect(OPT_ALL, &QRadioButton::toggled, this, [this](bool on) {
        TXT_FROM->setEnabled(!on);
        TXT_TO->setEnabled(!on);
    });
    connect(BTN_OK, &QPushButton::clicked, this, &FormPageSetting::okClicked);
    connect(BTN_CANCEL, &QPushButton::clicked, this, [this] {
        g_bResult = false;
        hide();
    });
}

bool FormPageSetting::GetPage(qint32& fromPage, qint32& toPage, bool& bAll)
{
    UPDOWN_FROM->setMin(1);
    UPDOWN_FROM->setMax(toPage);
    UPDOWN_FROM->setValue(fromPage);
    UPDOWN_TO->setMin(1);
    UPDOWN_TO->setMax(toPage);
    UPDOWN_TO->setValue(toPage);
    OPT_ALL->setChecked(true);
    TXT_FROM->setEnabled(false);
    TXT_TO->setEnabled(false);
    g_bResult = false;

    exec();

    if (OPT_ALL->isChecked()) {
        bAll = true;
    } else {
        bAll = false;
        fromPage = saturated(TXT_FROM->text());
        toPage = saturated(TXT_TO->text());
    }
    return g_bResult;
}

void FormPageSetting::okClicked()
{
    if (!conv::isNumeric(TXT_FROM->text())) {
        MessageBox::error(this, QStringLiteral("開始ページが不正です"), kTitle);
        return;
    }
    if (!conv::isNumeric(TXT_TO->text())) {
        MessageBox::error(this, QStringLiteral("終了ページが不正です"), kTitle);
        return;
    }
    g_bResult = true;
    hide();
}

void FormPageSetting::closeEvent(QCloseEvent* event)
{
    // Closing through the frame prints nothing.
    g_bResult = false;
    QDialog::closeEvent(event);
}

} // namespace velmora
