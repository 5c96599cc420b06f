#pragma once

// The sales documents to the current printer, drawn as their PDF files are:
// one print job for the documents given, each from its own first page.
// Throws PrintError (or ComponentError for a record that cannot be read);
// a job that fails after it was drawn is discarded, never half sent.

#include "SalesDocuments.h"

namespace velmora::printing {

void printSlips(ISales& sales, const QList<qint32>& slipIds);
void printInvoices(ISales& sales, const QList<qint32>& billIds);
void printSlips(const QList<SlipDocument>& slips);
void printInvoices(const QList<InvoiceDocument>& invoices);

} // namespace velmora::printing
