#include "Application.h"
#include "FormMain.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[])
{
    velmora::setApplicationIdentity();
    if (const auto exitCode = velmora::handleCommandLine(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    std::unique_ptr<velmora::FormMain> window(velmora::startApplication());
    return app.exec();
}
