#include "FormPrintPreview.h"

#include "Conversions.h"
#include "DataGrid.h"
#include "Design.h"
#include "FormPageSetting.h"
#include "FormPrinting.h"
#include "GridReport.h"
#include "MessageBox.h"
#include "PicDoc.h"
#include "PrintError.h"
#include "PrintJob.h"
#include "Printer.h"
#include "UpDown.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace velmora {

namespace {

// A4 portrait, for a machine without a printer.
constexpr qint32 kA4Width = qint32(report::kA4Width);
constexpr qint32 kA4Height = qint32(report::kA4Height);

// The count goes on between the window's events: a few pages at a time, for
// a few milliseconds at most before the events are let in again.
constexpr qint32 kPagesPerStep = 8;
constexpr int kSliceMilliseconds = 5;

QLabel* label(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h)
{
    auto* lb = new QLabel(text, parent);
    lb->setObjectName(QString::fromLatin1(name));
    design::place(lb, l, t, w, h);
    return lb;
}

QLineEdit* box(QWidget* parent, const char* name, const QString& text, int l, int t, int w, int h)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    design::place(e, l, t, w, h);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int l, int t, int w,
                    int h)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    design::place(b, l, t, w, h);
    return b;
}

} // namespace

FormPrintPreview* FormPrintPreview::instance()
{
    static QPointer<FormPrintPreview> dialog;
    if (!dialog)
        dialog = new FormPrintPreview();
    return dialog;
}

FormPrintPreview::FormPrintPreview(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPrintPreview"));
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    setModal(true);
    design::resizeClient(this, 10830, 7635);
    // A job the queue refuses ends after the preview has gone: its failure
    // shows over whatever window is active then.
    PrintJob::setFailureHandler([](const QString& description) {
        MessageBox::error(QApplication::activeWindow(), description, kPrintErrorTitle);
    });

    PicPreview = new QWidget(this);
    PicPreview->setObjectName(QStringLiteral("PicPreview"));
    PicPreview->setAutoFillBackground(true);
    QPalette grey = PicPreview->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    PicPreview->setPalette(grey);
    design::place(PicPreview, 120, 120, 10335, 5535);
    m_picDoc = new PicDoc(PicPreview);
    design::place(m_picDoc, 1320, 600, 6855, 3615);

    HScroll = new QScrollBar(Qt::Horizontal, this);
    HScroll->setObjectName(QStringLiteral("HScroll"));
    design::place(HScroll, 120, 5640, 10335, 255);
    VScroll = new QScrollBar(Qt::Vertical, this);
    VScroll->setObjectName(QStringLiteral("VScroll"));
    design::place(VScroll, 10440, 120, 255, 5535);
    for (QScrollBar* bar : {HScroll, VScroll})
        bar->setTracking(false); // the page moves once the thumb is let go
    connect(HScroll, &QScrollBar::valueChanged, this,
            [this](int value) { m_picDoc->move(-design::px(m_picDoc, value), m_picDoc->y()); });
    connect(VScroll, &QScrollBar::valueChanged, this,
            [this](int value) { m_picDoc->move(m_picDoc->x(), -design::px(m_picDoc, value)); });

    FrameNavi = new QGroupBox(this);
    FrameNavi->setObjectName(QStringLiteral("FrameNavi"));
    design::place(FrameNavi, 120, 6000, 8895, 1575);
    Frame2 = new QGroupBox(QStringLiteral("余白"), FrameNavi);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    design::place(Frame2, 120, 240, 5295, 1215);

    const QString mm = QStringLiteral("mm");
    label(Frame2, "Label1", QStringLiteral("上余白"), 120, 360, 855, 255);
    TXT_UP = box(Frame2, "TXT_UP", QStringLiteral("20"), 840, 240, 615, 375);
    label(Frame2, "Label2", mm, 1560, 360, 375, 255);
    label(Frame2, "Label5", QStringLiteral("下余白"), 2040, 360, 855, 255);
    TXT_DOWN = box(Frame2, "TXT_DOWN", QStringLiteral("20"), 2760, 240, 615, 375);
    label(Frame2, "Label6", mm, 3480, 360, 375, 255);
    label(Frame2, "Label3", QStringLiteral("左余白"), 120, 840, 855, 255);
    TXT_LEFT = box(Frame2, "TXT_LEFT", QStringLiteral("20"), 840, 720, 615, 375);
    label(Frame2, "Label4", mm, 1560, 840, 375, 255);
    label(Frame2, "Label7", QStringLiteral("右余白"), 2040, 840, 855, 255);
    TXT_RIGHT = box(Frame2, "TXT_RIGHT", QStringLiteral("20"), 2760, 720, 615, 375);
    BTN_APPLY = button(Frame2, "BTN_APPLY", QStringLiteral("適用"), 4080, 720, 975, 375);

    label(FrameNavi, "Label9", QStringLiteral("ページ"), 5520, 480, 855, 255);
    TXT_PAGE = box(FrameNavi, "TXT_PAGE", QStringLiteral("1"), 6120, 360, 615, 375);
    TXT_PAGE->setAlignment(Qt::AlignRight);
    UpDown_Page = new UpDown(FrameNavi);
    UpDown_Page->setObjectName(QStringLiteral("UpDown_Page"));
    design::place(UpDown_Page, 6735, 360, 240, 375);
    UpDown_Page->setBuddy(TXT_PAGE);
    UpDown_Page->setMin(1);
    UpDown_Page->setMax(1);
    UpDown_Page->setValue(1);
    LABEL_MAXPAGE = label(FrameNavi, "LABEL_MAXPAGE", QStringLiteral("/1"), 7080, 480, 735, 255);
    BTN_PRT = button(FrameNavi, "BTN_PRT", QStringLiteral("印刷..."), 5640, 960, 1335, 375);
    BTN_CLOSE = button(FrameNavi, "BTN_CLOSE", QStringLiteral("閉じる"), 7200, 960, 1335, 375);

    // What is typed is the margin in use, whether or not it reads.
    const struct {
        QLineEdit* box;
        QString report::PrintSettings::*margin;
    } margins[] = {{TXT_UP, &report::PrintSettings::marginTop},
                   {TXT_DOWN, &report::PrintSettings::marginBottom},
                   {TXT_LEFT, &report::PrintSettings::marginLeft},
                   {TXT_RIGHT, &report::PrintSettings::marginRight}};
    for (const auto& m : margins)
        connect(m.box, &QLineEdit::textChanged, this, [margin = m.margin](const QString& text) {
            report::PrintSettings::current().*margin = text;
        });
    showMargins();

    connect(TXT_PAGE, &QLineEdit::textChanged, this, &FormPrintPreview::pageChanged);
    connect(BTN_APPLY, &QPushButton::clicked, this, [this] {
        startCounting();
        drawPage();
    });
    connect(BTN_CLOSE, &QPushButton::clicked, this, [this] {
        hide();
        releaseList();
    });
    connect(BTN_PRT, &QPushButton::clicked, this, &FormPrintPreview::printClicked);

    m_countTimer = new QTimer(this);
    m_countTimer->setSingleShot(true);
    m_countTimer->setInterval(0);
    connect(m_countTimer, &QTimer::timeout, this, [this] { countFor(kSliceMilliseconds); });

    // The page takes the keys (and a click on it) so that they scroll it.
    PicPreview->setFocusPolicy(Qt::StrongFocus);
}

void FormPrintPreview::SetTitle(const QString& Title, DataGrid* DGrid)
{
    g_strTitle = Title;
    g_objGrid = DGrid;
    m_tableTaken = false;
}

void FormPrintPreview::takeList()
{
    m_table = report::gridTable(g_objGrid.data());
    m_tableTaken = true;
}

void FormPrintPreview::releaseList()
{
    // A hidden preview holds no list: the rows it took go with the report.
    m_table = report::ReportTable();
    m_tableTaken = false;
    m_pages.clear();
}

void FormPrintPreview::showMargins()
{
    // The boxes show the settings in use; setting a box to what it shows
    // changes nothing.
    const report::PrintSettings settings = report::PrintSettings::current();
    TXT_UP->setText(settings.marginTop);
    TXT_DOWN->setText(settings.marginBottom);
    TXT_LEFT->setText(settings.marginLeft);
    TXT_RIGHT->setText(settings.marginRight);
}

report::Input FormPrintPreview::reportInput()
{
    if (!m_tableTaken)
        takeList();
    report::Input in;
    in.title = g_strTitle;
    in.table = m_table;
    in.settings = report::PrintSettings::current();
    in.cancelRequested = [] { return FormPrinting::instance()->bCancelFlag; };
    in.messageParent = this;
    // The footer's page count is the count's; a page shown while it runs is
    // shown again once it is known.
    in.pageCount = m_pages.complete() ? m_pages.count() : -1;
    return in;
}

qint32 FormPrintPreview::PrintGrid(DrawingSurface& Target, const qint32& FromPage,
                                   const qint32& ToPage, report::PageIndex* index)
{
    return report::PrintGrid(Target, FromPage, ToPage, reportInput(), index);
}

qint32 FormPrintPreview::CountPages()
{
    startCounting();
    if (m_counting)
        countFor(-1);
    return g_lngMaxPage;
}

void FormPrintPreview::startCounting()
{
    m_countTimer->stop();
    m_labelShown.invalidate();
    m_pages.clear();
    m_counting = false;
    try {
        m_countSettings = report::settingsOf(reportInput());
        m_counting = true;
    } catch (const PrintError& e) {
        MessageBox::error(this, e.description(), kPrintErrorTitle);
    }
    if (m_counting)
        countFor(0); // one step at once: a failure shows now, before the page's own
    else
        updateMaxPage();
}

void FormPrintPreview::countFor(int milliseconds, qint32 upToPage)
{
    // milliseconds < 0: to the end, or until page upToPage is known.
    QElapsedTimer clock;
    clock.start();
    try {
        if (!m_tableTaken)
            takeList();
        while (m_counting &&
               !report::countPages(*m_picDoc, m_table, m_countSettings, m_pages, kPagesPerStep)) {
            if (m_pages.known() >= upToPage ||
                (milliseconds >= 0 && clock.elapsed() >= milliseconds))
                break;
        }
    } catch (const PrintError& e) {
        // As a count that fails: one page, and the failure told.
        m_pages.clear();
        m_counting = false;
        MessageBox::error(this, e.description(), kPrintErrorTitle);
    }
    updateMaxPage();
    if (m_counting && isVisible())
        m_countTimer->start();
}

void FormPrintPreview::drawPage()
{
    m_picDoc->Cls();
    // Through the count's index when the margins typed are still the
    // count's; otherwise the page is laid out from the first row.
    m_drawnBeforeCount = !m_pages.complete();
    PrintGrid(*m_picDoc, g_lngPage, g_lngPage,
              m_counting || m_pages.complete() ? &m_pages : nullptr);
    if (m_counting)
        updateMaxPage(); // the page may have been beyond the pages counted so far
    Q_EMIT pageDrawn(g_lngPage);
}

void FormPrintPreview::updateMaxPage()
{
    if (m_pages.complete() && m_counting) {
        m_counting = false;
        m_countTimer->stop();
    }
    g_lngMaxPage = m_pages.complete() ? m_pages.count() : qMax(1, m_pages.known());
    UpDown_Page->setMax(g_lngMaxPage);
    // While counting, the pages known so far and a sign that more may follow,
    // a few times a second: repainting the label after every slice would
    // cost the count more than it tells.
    if (m_counting && m_labelShown.isValid() && m_labelShown.elapsed() < 200)
        return;
    m_labelShown.start();
    LABEL_MAXPAGE->setText(QStringLiteral("/") + QString::number(g_lngMaxPage) +
                           (m_counting ? QStringLiteral("…") : QString()));
    if (!m_counting) {
        if (m_drawnBeforeCount && m_pages.complete() && isVisible()) {
            m_drawnBeforeCount = false;
            QTimer::singleShot(0, this, [this] {
                if (isVisible())
                    drawPage();
            });
        }
        Q_EMIT pageCountKnown(g_lngMaxPage);
    }
}

void FormPrintPreview::setScrollSteps(QScrollBar* bar)
{
    const int max = bar->maximum();
    if (max > 0) {
        bar->setEnabled(true);
        // A track click moves a twentieth, an arrow click a tenth; never 0.
        bar->setPageStep(qMax(1, int(std::nearbyint(max / 20.0))));
        bar->setSingleStep(qMax(1, int(std::nearbyint(max / 10.0))));
    } else {
        bar->setEnabled(false);
    }
}

void FormPrintPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Activate();
}

void FormPrintPreview::Activate()
{
    Printer& printer = Printer::current();
    qint32 width = kA4Width, height = kA4Height;
    if (printer.hasDevice()) {
        width = qint32(report::roundTwips(printer.Width()));
        height = qint32(report::roundTwips(printer.Height()));
    }
    m_picDoc->setPageSize(width, height);
    QFont f = m_picDoc->Font();
    const QFont from = printer.Font();
    f.setFamily(from.family());
    f.setBold(from.bold());
    f.setItalic(from.italic());
    f.setPointSizeF(from.pointSizeF());
    f.setStrikeOut(from.strikeOut());
    f.setUnderline(from.underline());
    m_picDoc->DrawingSurface::setFont(f);

    // Scroll positions are in twips; QScrollBar holds the whole range, so a
    // page of any size scrolls over all of it.
    const int previewW = design::tw(PicPreview, PicPreview->width());
    const int previewH = design::tw(PicPreview, PicPreview->height());
    VScroll->setRange(0, qMax(0, height - previewH));
    VScroll->setValue(0);
    HScroll->setRange(0, qMax(0, width - previewW));
    HScroll->setValue(0);
    setScrollSteps(VScroll);
    setScrollSteps(HScroll);
    m_picDoc->move(-design::px(m_picDoc, HScroll->value()),
                   -design::px(m_picDoc, VScroll->value()));

    // The list as it stands now is what this showing previews and prints.
    takeList();
    showMargins();

    g_lngPage = 1;
    {
        // The box shows 1 again without a page change of its own.
        const QSignalBlocker quiet(TXT_PAGE);
        TXT_PAGE->setText(QStringLiteral("1"));
    }
    UpDown_Page->setValue(1);
    PicPreview->setFocus();
    startCounting();
    drawPage();
}

void FormPrintPreview::hideEvent(QHideEvent* event)
{
    // The next showing counts afresh; nothing is read from a list left behind.
    m_countTimer->stop();
    QDialog::hideEvent(event);
}

void FormPrintPreview::keyPressEvent(QKeyEvent* event)
{
    // Keys a text box leaves alone (and every key while the page has the
    // focus) move over the page and from page to page.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        BTN_CLOSE->click();
        break;
    case Qt::Key_Up:
        VScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        VScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Left:
        HScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        HScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        scrollPage(-1);
        break;
    case Qt::Key_PageDown:
        scrollPage(+1);
        break;
    case Qt::Key_Home:
        if (ctrl)
            goToPage(1, false);
        else
            VScroll->setValue(VScroll->minimum());
        break;
    case Qt::Key_End:
        if (ctrl) {
            if (m_counting)
                countFor(-1);
            goToPage(g_lngMaxPage, true);
        } else {
            VScroll->setValue(VScroll->maximum());
        }
        break;
    default:
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FormPrintPreview::scrollPage(int direction)
{
    // A screenful at a time; past the page's edge the next (or previous) page.
    const int screen = qMax(1, design::tw(PicPreview, PicPreview->height()));
    const int value = VScroll->value();
    if (direction > 0) {
        if (value < VScroll->maximum())
            VScroll->setValue(qMin(VScroll->maximum(), value + screen));
        else
            goToPage(g_lngPage + 1, false);
    } else {
        if (value > VScroll->minimum())
            VScroll->setValue(qMax(VScroll->minimum(), value - screen));
        else if (g_lngPage > 1)
            goToPage(g_lngPage - 1, true);
    }
}

void FormPrintPreview::goToPage(qint32 page, bool atBottom)
{
    if (page > g_lngMaxPage && m_counting)
        countFor(-1, page);
    if (page < 1 || page > g_lngMaxPage)
        return;
    if (page != g_lngPage || TXT_PAGE->text() != QString::number(page))
        TXT_PAGE->setText(QString::number(page));
    VScroll->setValue(atBottom ? VScroll->maximum() : VScroll->minimum());
}

void FormPrintPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Resize();
}

void FormPrintPreview::Resize()
{
    // Each step on its own; a window too small for the frame places the
    // controls off the edge, which does no harm.
    const int innerW = design::tw(this, width());
    const int innerH = design::tw(this, height());
    auto twipsOf = [](const QWidget* w) {
        return QRect(design::tw(w, w->x()), design::tw(w, w->y()), design::tw(w, w->width()),
                     design::tw(w, w->height()));
    };
    const int vScrollW = twipsOf(VScroll).width();
    const int vScrollLeft = innerW - vScrollW;
    const int frameH = twipsOf(FrameNavi).height();
    const int frameTop = innerH - frameH;
    const int hScrollH = twipsOf(HScroll).height();
    const int hScrollTop = frameTop - hScrollH;

    design::place(VScroll, vScrollLeft, 0, vScrollW, qMax(0, twipsOf(VScroll).height()));
    design::place(PicPreview, 0, 0, qMax(0, vScrollLeft), twipsOf(PicPreview).height());
    design::place(FrameNavi, 0, frameTop, innerW, frameH);
    design::place(HScroll, 0, hScrollTop, qMax(0, vScrollLeft), hScrollH);
    design::place(PicPreview, 0, 0, qMax(0, vScrollLeft), qMax(0, hScrollTop));
    design::place(VScroll, vScrollLeft, 0, vScrollW, qMax(0, hScrollTop));

    const int previewW = design::tw(PicPreview, PicPreview->width());
    const int previewH = design::tw(PicPreview, PicPreview->height());
    VScroll->setMaximum(qMax(0, int(m_picDoc->Height()) - previewH));
    HScroll->setMaximum(qMax(0, int(m_picDoc->Width()) - previewW));
    VScroll->setEnabled(VScroll->maximum() > 0);
    HScroll->setEnabled(HScroll->maximum() > 0);
}

void FormPrintPreview::pageChanged()
{
    const QString text = TXT_PAGE->text();
    if (!conv::isNumeric(text)) {
        MessageBox::error(this, QStringLiteral("ページ番号が不正です"), kPrintErrorTitle);
        TXT_PAGE->setText(QStringLiteral("1"));
        return;
    }
    const auto page = conv::readInt32(text);
    if (page && *page > g_lngMaxPage && m_counting)
        countFor(-1, *page); // a page beyond those counted so far: count on up to it
    if (!page || *page < 1 || *page > g_lngMaxPage) {
        MessageBox::error(this, QStringLiteral("ページ番号が範囲外です"), kPrintErrorTitle);
        TXT_PAGE->setText(QStringLiteral("1"));
        return;
    }
    g_lngPage = *page;
    drawPage();
}

void FormPrintPreview::printClicked()
{
    if (m_counting)
        countFor(-1); // the range offered is the whole document's
    hide();
    qint32 from = 1;
    qint32 to = g_lngMaxPage;
    bool all = false;
    Printer& printer = Printer::current();
    // Without a printer there is nothing to turn; the print tells why.
    const qint16 wasTurned = printer.hasDevice() ? printer.Orientation() : 1;
    qint16 orientation = wasTurned;
    qint32 copies = 1;
    if (!FormPageSetting::instance()->GetPage(from, to, all, orientation, copies)) {
        releaseList();
        return;
    }
    if (printer.hasDevice() && orientation != wasTurned) {
        // The paper turned: the pages are those of the turned paper, counted
        // again, and the range is checked against them.
        try {
            printer.setOrientation(orientation);
        } catch (const ComponentError& e) {
            MessageBox::error(this, e.description(), kPrintErrorTitle);
            releaseList();
            return;
        }
        m_picDoc->setPageSize(qint32(report::roundTwips(printer.Width())),
                              qint32(report::roundTwips(printer.Height())));
        startCounting();
        if (m_counting)
            countFor(-1);
    }
    if (all) {
        from = 1;
        to = g_lngMaxPage;
    } else if (from < 1 || to > g_lngMaxPage || from > to) {
        MessageBox::error(this, QStringLiteral("ページ範囲の設定が不正です"),
                          QStringLiteral("ページ設定エラー"));
        releaseList();
        return;
    }
    printer.setScaleMode(1);
    printer.setCopies(copies);
    printer.setJobName(g_strTitle); // the queue shows which list this is
    FormPrinting* printing = FormPrinting::instance();
    printing->bCancelFlag = false;
    printing->show();
    PrintGrid(printer, from, to);
    printing->hide();
    releaseList();
}

} // namespace velmora
