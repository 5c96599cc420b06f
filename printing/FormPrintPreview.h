#pragma once

// The print preview of a list: one page at a time at its natural size, the
// page number with its spin control, the four margins, print and close.
// Created on first use, hidden and reused. The margins it shows and edits
// are the print settings in use, so they stay from one use to the next.
// Each showing takes the list as it stands then; the pages shown, counted
// and printed are all of that snapshot.
// Use: instance()->SetTitle(title, grid); exec();

#include "Report.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <limits>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;

namespace velmora {

namespace report {
struct Input;
}
class DataGrid;
class DrawingSurface;
class PicDoc;
class UpDown;

class FormPrintPreview : public QDialog {
    Q_OBJECT
public:
    static FormPrintPreview* instance();

    void SetTitle(const QString& Title, DataGrid* DGrid);

    // Lays the grid out from its first row and draws pages FromPage..ToPage
    // on Target (Target's scale is twips). Returns the page the layout
    // stopped on, or -1 after a margin or layout failure, reported here.
    // Through `index`, when given, from the nearest page it knows.
    qint32 PrintGrid(DrawingSurface& Target, const qint32& FromPage, const qint32& ToPage,
                     report::PageIndex* index = nullptr);
    // Runs every time the window is shown: page size and font from the
    // printer, scroll ranges, page 1, and the page count, which goes on
    // being worked out between the window's events once page 1 is drawn.
    void Activate();
    // Counts the pages of the present grid and margins afresh and to the
    // end; at least 1.
    qint32 CountPages();
    // True until the page count of the last activation or apply is known.
    bool countingPages() const { return m_counting; }

Q_SIGNALS:
    // After a page has been drawn for the user to see.
    void pageDrawn(qint32 page);
    // Once the page count is known.
    void pageCountKnown(qint32 pages);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit FormPrintPreview(QWidget* parent = nullptr);
    void Resize();
    void drawPage();
    void pageChanged();
    void updateMaxPage();
    void startCounting();
    void countFor(int milliseconds, qint32 upToPage = std::numeric_limits<qint32>::max());
    void goToPage(qint32 page, bool atBottom);
    void scrollPage(int direction);
    void printClicked();
    void setScrollSteps(QScrollBar* bar);
    void takeList();
    void releaseList();
    void showMargins();
    report::Input reportInput();

    QString g_strTitle;
    QPointer<DataGrid> g_objGrid;    // null once the list window has gone
    report::ReportTable m_table;     // the list as this showing took it
    bool m_drawnBeforeCount = false; // its footer lacked the page count
    bool m_tableTaken = false;
    qint32 g_lngPage = 1;
    qint32 g_lngMaxPage = 1;

    // Where each page begins, learnt by counting in slices on this thread
    // with the margins of the count.
    report::PageIndex m_pages;
    report::Settings m_countSettings;
    bool m_counting = false;
    QElapsedTimer m_labelShown; // when LABEL_MAXPAGE last showed the pages counted
    QTimer* m_countTimer;

    QWidget* PicPreview;
    PicDoc* m_picDoc;
    QScrollBar* HScroll;
    QScrollBar* VScroll;
    QGroupBox* FrameNavi;
    QGroupBox* Frame2;
    QLineEdit* TXT_UP;
    QLineEdit* TXT_DOWN;
    QLineEdit* TXT_LEFT;
    QLineEdit* TXT_RIGHT;
    QPushButton* BTN_APPLY;
    QLineEdit* TXT_PAGE;
    UpDown* UpDown_Page;
    QLabel* LABEL_MAXPAGE;
    QPushButton* BTN_PRT;
    QPushButton* BTN_CLOSE;
};

} // namespace velmora
