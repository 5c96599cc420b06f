// Every window and dialog of the running application, walked control by
// control: each uses the substituted Japanese faces, and each caption fits
// its control when measured with the control's own font and the style's
// margins. The designed widths assume the designed face at 9 pt.

#include "Application.h"
#include "ComponentHost.h"
#include "DataGrid.h"
#include "Design.h"
#include "FormBrowser.h"
#include "FormChkStock.h"
#include "FormEditCustomer.h"
#include "FormEditProduct.h"
#include "FormEditStock.h"
#include "FormMain.h"
#include "FormPageSetting.h"
#include "FormPrintPreview.h"
#include "FormPrinterSetup.h"
#include "FormPrinting.h"
#include "FormSetGrid.h"
#include "FormStockFilter.h"
#include "MessageBox.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace velmora;

namespace {

// Compared case-sensitively with the resolved family name in everyWindow(), so a face under any
// other name counts as a fault.
const QStringList kJapaneseFaces{QStringLiteral("IPAPGothic"), QStringLiteral("IPAPMincho")};

// The caption as drawn: an access key's "&" is not shown.
QString shownText(QString text)
{
    // Matches an ampersand not followed by another: "&File" becomes "File". In "A&&B" only the
    // second one matches, which already leaves "A&B"; the replace that follows handles longer
    // runs, such as "&&&&", which ends as "&&".
    static const QRegularExpression accessKey(QStringLiteral("&(?!&)"));
    return text.remove(accessKey).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The width `widget` needs for its caption, or -1 when it shows none.
int neededWidth(QWidget* widget, QString* caption)
{
    // Taken from the widget's own font, so a control with a larger or bolder font than its window
    // is measured as such.
    const QFontMetrics fm(widget->font());
    QStyle* style = widget->style();
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        *caption = shownText(check->text());
        // Text, indicator and the gap between them lie side by side, so each counts once: 60 px of
        // text, a 13 px indicator and a 6 px gap need 79 px.
        return fm.horizontalAdvance(*caption) +
               style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, check) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, check);
    }
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        *caption = shownText(radio->text());
        return fm.horizontalAdvance(*caption) +
               style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &opt, radio) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &opt, radio);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        *caption = shownText(button->text());
        // Margin and frame stand on both sides of the text, hence the doubling.
        return fm.horizontalAdvance(*caption) +
               2 * style->pixelMetric(QStyle::PM_ButtonMargin, &opt, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, button);
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // A wrapped label can use further lines, and the markup of a rich text label would be
        // measured as if it were shown, so a one-line width means nothing for either.
        if (label->wordWrap() || label->textFormat() == Qt::RichText)
            return -1;
        *caption = label->text();
        // indent() is negative until one is set; the clamp keeps that from reducing the sum.
        return fm.horizontalAdvance(*caption) + 2 * label->margin() + std::max(0, label->indent()) +
               2 * label->frameWidth();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        *caption = shownText(frame->title());
        // The title stands inset from the frame's corner on both sides.
        return fm.horizontalAdvance(*caption) + 2 * fm.averageCharWidth();
    }
    // Other kinds of widget leave `caption` untouched; the caller skips them on the negative
    // result.
    return -1;
}

// Every window and dialog of the application, by design name.
QList<QWidget*> windows(FormMain* main)
{
    // Callers dereference each entry, so none may be null.
    QList<QWidget*> all{main};
    for (BrowserKind kind : {BrowserKind::Customer, BrowserKind::Product, BrowserKind::Stock})
        all << main->browser(kind);
    all << FormEditCustomer::instance() << FormEditProduct::instance() << FormEditStock::instance()
        << FormChkStock::instance() << FormSetGrid::instance() << FormStockFilter::instance()
        << FormPrintPreview::instance() << FormPrinting::instance() << FormPageSetting::instance()
        << FormPrinterSetup::instance();
    return all;
}

} // namespace

// One data row per window, so a fault in one window does not stop the others from being checked.
class TestCaptions : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first, while the directory holding the database
    // still exists.
    std::unique_ptr<FormMain> m_main;

private Q_SLOTS:
    void initTestCase()
    {
        test::prepareEnvironment();
        // Set before the application starts, so that the check on takeRecords() below covers
        // startup as well as the opening of the lists.
        MessageBox::setTestMode(true);
        // Points the database into the temporary directory, and has to be in the environment
        // before startApplication() runs.
        qputenv("VELMORA_DATABASE", (m_dir.path() + QStringLiteral("/app.sqlite")).toLocal8Bit());
        m_main.reset(startApplication());
        m_main->showBrowser(BrowserKind::Product);
        m_main->showBrowser(BrowserKind::Stock);
        QVERIFY(MessageBox::takeRecords().isEmpty());
    }
    void cleanupTestCase()
    {
        // The main window goes first, while the component host is still open.
        m_main.reset();
        ComponentHost::instance().close();
    }

    void everyWindow_data()
    {
        // Qt Test calls this after initTestCase(), so m_main is already set. Rows carry only the
        // object name, which everyWindow() uses to find the window again; names must therefore be
        // distinct, as the last match wins there.
        QTest::addColumn<QString>("name");
        const QList<QWidget*> all = windows(m_main.get());
        for (QWidget* window : all)
            QTest::newRow(qPrintable(window->objectName())) << window->objectName();
    }

    void everyWindow()
    {
        QFETCH(QString, name);
        QWidget* window = nullptr;
        const QList<QWidget*> all = windows(m_main.get());
        for (QWidget* w : all) {
            if (w->objectName() == name)
                window = w;
        }
        // Returns from the test on failure, so the null pointer is not used below.
        QVERIFY(window);
        // The search is recursive but leaves out the window itself, which is prepended so that its
        // font is checked too.
        QList<QWidget*> controls = window->findChildren<QWidget*>();
        controls.prepend(window);
        QStringList faults;
        int captions = 0;
        for (QWidget* control : std::as_const(controls)) {
            // The list windows inside the main window are walked on their own.
            if (window == m_main.get() && m_main->mdiArea()->isAncestorOf(control))
                continue;
            // QFontInfo gives the face actually resolved, whereas the QFont would only repeat the
            // family asked for.
            const QString family = QFontInfo(control->font()).family();
            if (!kJapaneseFaces.contains(family))
                faults << QStringLiteral("%1: face %2").arg(control->objectName(), family);
            QString caption;
            const int needed = neededWidth(control, &caption);
            if (needed < 0 || caption.isEmpty())
                continue;
            // Counts only captions that were really measured, for the check at the end.
            ++captions;
            // An exact fit passes: 80 px needed in a control 80 px wide is no fault.
            if (needed > control->width())
                faults << QStringLiteral("%1 \"%2\": needs %3 px, has %4")
                              .arg(control->objectName(), caption)
                              .arg(needed)
                              .arg(control->width());
        }
        // The grids' column captions fit their designed widths.
        for (DataGrid* grid : window->findChildren<DataGrid*>()) {
            // Column captions are measured with the grid's heading font, which is separate from
            // the font checked above.
            const QFontMetrics fm(grid->HeadFont());
            QStyleOptionHeader opt;
            opt.initFrom(grid->horizontalHeader());
            const int margin =
                grid->style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, grid->horizontalHeader());
            for (int i = 0; i < grid->Columns().Count(); ++i) {
                const GridColumnDef& def = grid->Columns().Item(i).def();
                ++captions;
                const int needed = fm.horizontalAdvance(def.caption) + 2 * margin;
                // Compares with the designed width converted to pixels for this grid, not with the
                // section's current width. With a 60 px caption and a 4 px margin, 68 px are
                // needed, so a 67 px column is a fault.
                const int width = design::px(grid, def.width);
                if (needed > width)
                    faults << QStringLiteral("%1 column \"%2\": needs %3 px, has %4")
                                  .arg(grid->objectName(), def.caption)
                                  .arg(needed)
                                  .arg(width);
            }
        }
        // Faults are gathered first and reported together, one per line, so a single run shows all
        // of them for this window.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
        // Without this, a window in which nothing was measured would pass unnoticed. The main
        // window is exempt, since the controls inside its MDI area are skipped above.
        if (window != m_main.get())
            QVERIFY(captions > 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
