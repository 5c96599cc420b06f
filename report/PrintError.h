#pragma once

// A report or a print job that could not be done. The report code throws it
// and leaves showing it to the window that asked; every one of them is shown
// under the title kPrintErrorTitle.

#include "ComponentError.h"

namespace velmora {

inline const QString kPrintErrorTitle = QStringLiteral("印刷エラー");
// What a print on a machine without any printer is told.
inline const QString kNoPrinter = QStringLiteral("プリンタがインストールされていません");

class PrintError : public ComponentError {
public:
    using ComponentError::ComponentError;
};

} // namespace velmora
