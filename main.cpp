#include "Application.h"
#include "FormMain.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::unique_ptr<velmora::FormMain> window(velmora::startApplication());
    return app.exec();
}
