#pragma once

// A report saved as a PDF file rather than printed: the paper, orientation
// and scale of the print settings (the current printer's, in the program),
// text measured exactly as the printer measures it, so the file holds the
// pages a print would. No queue is involved. The text stays text and the faces are
// embedded, so the file can be searched and looks the same anywhere.
//
// The file is written through a QSaveFile: it appears, whole, only when
// EndDoc completes it; KillDoc or a failure leaves nothing behind.

#include "DrawingSurface.h"
#include "PrintSettings.h"

#include <QPainter>
#include <QSaveFile>
#include <memory>

class QPdfWriter;

namespace velmora {

class PdfFile : public DrawingSurface {
public:
    // `font` is the surface's font before the report sets its own.
    PdfFile(const QString& path, const QString& title, const report::PrintSettings& settings,
            const QFont& font = QFont());
    ~PdfFile() override;

    // Opens the file and begins the first page; false with error() set when
    // the file cannot be created.
    bool open();

    double Width() override { return m_width; }
    double Height() override { return m_height; }

    // A surface with a document, paged and ended like the printer's.
    bool hasDocument() const override { return true; }
    void NewPage() override;
    void EndDoc() override;
    void KillDoc() override;

    const QString& path() const { return m_path; }
    // True once EndDoc has put the whole file in place.
    bool saved() const { return m_saved; }
    bool killed() const { return m_killed; }
    // Why the file could not be written; empty when it could.
    const QString& error() const { return m_error; }

protected:
    double advance(char32_t character) override;
    double lineHeight() override;
    void drawLine(double x1, double y1, double x2, double y2) override;
    void drawText(double x, double y, const QString& text) override;

private:
    bool drawing();

    QString m_path;
    QString m_title;
    double m_width = 0;  // twips, as oriented
    double m_height = 0; // twips, as oriented
    int m_zoom = 100;
    QSaveFile m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    bool m_pagePending = false;
    bool m_killed = false;
    bool m_saved = false;
    QString m_error;
};

} // namespace velmora
