#include <QApplication>

#include "DuplicateFileCleaner.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Declared after the application so that it goes first: its destructor waits for a
    // scan still running when the window was closed, and that scan writes its report.
    DuplicateFileCleaner window;
    window.show();
    return app.exec();
}
