#include "FormPageSetting.h"

#include "Conversions.h"
#include "Design.h"
#include "MessageBox.h"
#include "Printer.h"
#include "UpDown.h"

#include <QButtonGroup>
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
      LABEL_ORIENTATION(new QLabel(QStringLiteral("用紙の向き"), this)),
      OPT_PORTRAIT(new QRadioButton(QStringLiteral("縦"), this)),
      OPT_LANDSCAPE(new QRadioButton(QStringLiteral("横"), this)),
      LABEL_COPIES(new QLabel(QStringLiteral("部数"), this)),
      TXT_COPIES(new QLineEdit(QStringLiteral("1"), this)), UPDOWN_COPIES(new UpDown(this)),
      BTN_OK(new QPushButton(QStringLiteral("&OK"), this)),
      BTN_CANCEL(new QPushButton(QStringLiteral("キャンセル"), this))
{
    setObjectName(QStringLiteral("FormPageSetting"));
    setWindowTitle(QStringLiteral("印刷ページの設定"));
    setModal(true);
    design::resizeClient(this, 4230, 3825);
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
        {LABEL_ORIENTATION, "LABEL_ORIENTATION", 240, 2040, 1215, 375},
        {OPT_PORTRAIT, "OPT_PORTRAIT", 1560, 2040, 855, 375},
        {OPT_LANDSCAPE, "OPT_LANDSCAPE", 2520, 2040, 855, 375},
        {LABEL_COPIES, "LABEL_COPIES", 240, 2520, 1215, 375},
        {TXT_COPIES, "TXT_COPIES", 1560, 2520, 615, 375},
        {UPDOWN_COPIES, "UPDOWN_COPIES", 2176, 2520, 240, 375},
        {BTN_OK, "BTN_OK", 1080, 3120, 1335, 495},
        {BTN_CANCEL, "BTN_CANCEL", 2640, 3120, 1335, 495},
    };
    for (const auto& c : layout) {
        c.w->setObjectName(QString::fromLatin1(c.name));
        design::place(c.w, c.l, c.t, c.wd, c.h);
    }
    UPDOWN_FROM->setBuddy(TXT_FROM);
    UPDOWN_TO->setBuddy(TXT_TO);
    UPDOWN_COPIES->setBuddy(TXT_COPIES);
    UPDOWN_COPIES->setMin(1);
    UPDOWN_COPIES->setMax(Printer::kMaxCopies);
    // The orientation is a pair of its own, apart from the range's options.
    auto* turn = new QButtonGroup(this);
    turn->addButton(OPT_PORTRAIT);
    turn->addButton(OPT_LANDSCAPE);
    OPT_PORTRAIT->setChecked(true);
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
    qint16 orientation = OPT_LANDSCAPE->isChecked() ? 2 : 1;
    qint32 copies = 1;
    return GetPage(fromPage, toPage, bAll, orientation, copies);
}

bool FormPageSetting::GetPage(qint32& fromPage, qint32& toPage, bool& bAll, qint16& orientation,
                              qint32& copies)
{
    (orientation == 2 ? OPT_LANDSCAPE : OPT_PORTRAIT)->setChecked(true);
    UPDOWN_COPIES->setValue(qBound(1, copies, Printer::kMaxCopies));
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
    if (g_bResult) {
        orientation = OPT_LANDSCAPE->isChecked() ? 2 : 1;
        copies = saturated(TXT_COPIES->text());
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
    const auto copies = conv::readNumber(TXT_COPIES->text());
    if (!conv::isNumeric(TXT_COPIES->text()) || !copies || *copies < 1 ||
        *copies > Printer::kMaxCopies || *copies != std::floor(*copies)) {
        MessageBox::error(
            this,
            QStringLiteral("部数は 1 から %1 までの数で指定してください").arg(Printer::kMaxCopies),
            kTitle);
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
