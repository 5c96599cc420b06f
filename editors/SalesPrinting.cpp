/*
 * Keeps one replaceable print function per document kind; assigning through the returned reference
 * changes what later callers run.
 */
#include "SalesPrinting.h"

#include "MessageBox.h"

namespace velmora::salesprinting {

namespace {
Print notAvailable(const QString& what)
{
    // The text is captured by value because the function outlives this call.
    return [what](QWidget* parent, const QList<qint32>&) {
        MessageBox::information(parent, QStringLiteral("%1の印刷はこの版では使えません").arg(what),
                                QStringLiteral("%1の印刷").arg(what));
    };
}
} // namespace

Print& slips()
{
    static Print print = notAvailable(QStringLiteral("納品書"));
    return print;
}

Print& bills()
{
    static Print print = notAvailable(QStringLiteral("請求書"));
    return print;
}

} // namespace velmora::salesprinting
