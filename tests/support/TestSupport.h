#pragma once

// What every test executable does before its first test: the Japanese locale
// pinned, QStandardPaths in test mode, and a scratch folder.

#include <QString>
#include <QTemporaryDir>

namespace velmora::test {

// Pins QLocale::setDefault to Japanese, Japan and turns on the test mode of
// QStandardPaths. Call from initTestCase (or use VELMORA_TEST_MAIN).
void prepareEnvironment();

} // namespace velmora::test
