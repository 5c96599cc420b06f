#pragma once

// velmora-admin export: a list written to a file as the list window writes
// it, without a window. The customer, product or stock list as it opens (its
// designed columns, its first order, the rows the user may see) as a CSV
// file in UTF-8 or Shift_JIS, as an Excel workbook, or as the PDF file of its
// report on A4 portrait paper with the margins a new preview has.

#include <QStringList>
#include <QTextStream>
#include <optional>

namespace velmora {

class ExportCommand {
public:
    ExportCommand(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    // Lines for the tool's usage text.
    static QString usage();
    // The message for arguments the command refuses, before anything is opened.
    static std::optional<QString> check(const QStringList& arguments);
    // Whether the command line asks for a PDF file, which needs the fonts of
    // a GUI application (the offscreen one: no window is shown).
    static bool needsFonts(int argc, char** argv);
    // Runs it on the database at `location`; returns the exit code. Throws
    // ComponentError.
    int run(const QStringList& arguments, const QString& location);

private:
    QTextStream& m_out;
    QTextStream& m_err;
};

} // namespace velmora
