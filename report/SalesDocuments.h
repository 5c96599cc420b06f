#pragma once

// The sales documents on A4: a delivery slip (納品書) and a summary invoice
// (合計請求書), drawn on any surface in twips, so the preview, the printer
// and a PDF file hold the same pages. Every amount is the server's, taken
// from the records as they are; nothing is summed again here.

#include "Components.h"

#include <QList>
#include <QString>

namespace velmora {

class DrawingSurface;

namespace printing {

// 御中 for an organisation, 様 for a person: a name holding a company form
// (株式会社, 有限会社, 合同会社, (株), …) anywhere, or ending in 商店, 商会,
// 商事, 事務所, 組合, 協会, 工業, 産業, 製作所 or 店, is an organisation.
QString honorific(const QString& name);

// What a delivery slip prints.
struct SlipDocument {
    SlipRecord slip; // with its lines
    OfficeRecord office;
    QString recipient; // the customer's name as it is printed
};

// What a summary invoice prints.
struct InvoiceDocument {
    BillRecord bill; // with its slips
    OfficeRecord office;
    QString recipient;
};

// Each document from its own first page, numbered on its own ("1 / 2");
// NewPage between documents. Returns the pages drawn.
int drawSlips(DrawingSurface& surface, const QList<SlipDocument>& slips);
int drawInvoices(DrawingSurface& surface, const QList<InvoiceDocument>& invoices);

// The documents as the server has them now.
QList<SlipDocument> slipDocuments(ISales& sales, const QList<qint32>& slipIds);
QList<InvoiceDocument> invoiceDocuments(ISales& sales, const QList<qint32>& billIds);

// The documents into one PDF file at `path`, whole or not at all; throws
// PrintError saying why the file cannot be written, ComponentError when a
// record cannot be read.
void writeSlipPdf(ISales& sales, const QList<qint32>& slipIds, const QString& path);
void writeInvoicePdf(ISales& sales, const QList<qint32>& billIds, const QString& path);
void writeSlipPdf(const QList<SlipDocument>& slips, const QString& path);
void writeInvoicePdf(const QList<InvoiceDocument>& invoices, const QString& path);

// How an amount is printed: whole yen with grouping, "1,234".
QString yen(qint64 amount);

} // namespace printing
} // namespace velmora
