#include "SalesPrint.h"

#include "Printer.h"

namespace velmora::printing {

namespace {

template <typename Document>
void print(const QList<Document>& documents, const QString& title,
           int (*draw)(DrawingSurface&, const QList<Document>&))
{
    if (documents.isEmpty())
        return;
    Printer& printer = Printer::current();
    printer.setScaleMode(1);
    printer.setJobName(title); // the queue shows what is printing
    try {
        draw(printer, documents);
    } catch (...) {
        printer.KillDoc();
        printer.EndDoc();
        printer.setJobName(QString());
        throw;
    }
    printer.EndDoc();
    printer.setJobName(QString());
}

} // namespace

void printSlips(const QList<SlipDocument>& slips)
{
    print<SlipDocument>(slips, QStringLiteral("納品書"), &drawSlips);
}

void printInvoices(const QList<InvoiceDocument>& invoices)
{
    print<InvoiceDocument>(invoices, QStringLiteral("合計請求書"), &drawInvoices);
}

void printSlips(ISales& sales, const QList<qint32>& slipIds)
{
    printSlips(slipDocuments(sales, slipIds));
}

void printInvoices(ISales& sales, const QList<qint32>& billIds)
{
    printInvoices(invoiceDocuments(sales, billIds));
}

} // namespace velmora::printing
