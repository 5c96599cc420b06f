#include "TestSupport.h"

#include <QLocale>
#include <QStandardPaths>

namespace velmora::test {

void prepareEnvironment()
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace velmora::test
