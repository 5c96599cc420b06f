#pragma once

// What every test executable does before its first test: the Japanese locale
// pinned, QStandardPaths in test mode, and a scratch folder.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velmora::test {

// Pins QLocale::setDefault to Japanese, Japan and turns on the test mode of
// QStandardPaths. Call from initTestCase (or use VELMORA_TEST_MAIN).
void prepareEnvironment();

struct ProcessResult {
    int exitCode = -1; // -1 when the program did not run to a normal end
    QString out;
    QString err;
};

// Runs `program` to its end (at most `timeoutMs`) and collects what it said.
ProcessResult
runProcess(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           int timeoutMs = 120000);

} // namespace velmora::test
