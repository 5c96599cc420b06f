#pragma once

// What a report is laid out with besides its list: the four margins as the
// user typed them (in millimetres, read when a layout starts, so that a
// wrong one is told then) and the paper. A plain value: the preview edits
// the one in use, and the print, the PDF file and the admin tool read it.

#include "Report.h"

#include <QString>

namespace velmora::report {

// A4 portrait in twips, for a machine without a printer.
inline constexpr double kA4Width = 11906;
inline constexpr double kA4Height = 16838;

struct PrintSettings {
    QString marginTop = QStringLiteral("20");
    QString marginBottom = QStringLiteral("20");
    QString marginLeft = QStringLiteral("20");
    QString marginRight = QStringLiteral("20");
    // The paper as oriented, in twips, and the scale in percent.
    double paperWidth = kA4Width;
    double paperHeight = kA4Height;
    int zoom = 100;

    bool landscape() const { return paperWidth > paperHeight; }
    // The margins in twips; throws PrintError naming the first that does
    // not read, in the order top, bottom, left, right.
    Margins margins() const
    {
        return readMargins(marginTop, marginBottom, marginLeft, marginRight);
    }

    // The settings in use in this program: the margins typed last stay from
    // one report to the next until the program ends.
    static PrintSettings& current();
};

} // namespace velmora::report
