#pragma once

// Writing a file the user chose: all of it or nothing (through QSaveFile, so
// a failure leaves no half-written file and keeps whatever was there), and a
// Japanese message naming the path when it fails.

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace velmora {

// "ファイル <path> に書き込めません。" and why, for `file` after it failed.
QString cannotWriteMessage(const QString& path, const QFileDevice& file);

// Writes `bytes` as the whole content of `path`; false with `error` set
// (cannotWriteMessage) when it fails.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString& error);

} // namespace velmora
