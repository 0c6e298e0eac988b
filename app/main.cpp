#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <string>
#include <vector>

#include "app/DuplicateFileCleaner.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "platform/MallocArenas.h"
#include "platform/ProgramArguments.h"

int main(int argc, char* argv[])
{
    velkaro::platform::use_few_malloc_arenas();
    // The choice is made before any application object exists: a QApplication would need a
    // display, and the command line must run on machines that have none.
    const std::vector<std::string> args = velkaro::platform::program_arguments(argc, argv);
    if (!args.empty()) {
        QCoreApplication app(argc, argv);
        velkaro::cli::Console console = velkaro::cli::Console::standard();
        return velkaro::cli::CommandLine::run(args, console);
    }

    // Scaled by Qt on a display of 150 % or 200 %, with pictures of the display's own
    // resolution, rather than stretched as a bitmap by the system; both only take effect
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Every size the icon was rendered in, so that the title bar and the taskbar each take
    // a sharp one.
    QIcon icon;
    for (const QString& picture : QDir(QStringLiteral(":/icon")).entryList(QDir::Files)) {
        icon.addFile(QStringLiteral(":/icon/") + picture);
    }
    QApplication::setWindowIcon(icon);
    // Qt's own texts (the folder chooser, the message boxes' buttons) in the window's
    // language. Where Debian's qttranslations5-l10n is missing they stay English. On Windows
    // the program is unpacked anywhere, with Qt's files beside it.
#ifdef _WIN32
    const QString translations = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#else
    const QString translations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    QTranslator qt_texts;
    if (qt_texts.load(QStringLiteral("qtbase_zh_CN"), translations)) {
        QApplication::installTranslator(&qt_texts);
    }
    // Declared after the application so that it goes first: its destructor waits for a
    // scan still running when the window was closed, and that scan writes its report.
    velkaro::app::DuplicateFileCleaner window;
    window.show();
    return app.exec();
}
