#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <string>
#include <vector>

#include "app/DuplicateFileCleaner.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/WindowsText.h"
#endif

namespace {

// The arguments exactly as given, as UTF-8, which the command line checks before taking
// any of them as a name. On Windows argv holds them in the ANSI code page, where a name
// may have lost characters already; the wide command line has them all, and a name with a
// lone surrogate becomes text that is not UTF-8, which the command line refuses.
std::vector<std::string> arguments(int argc, char* argv[])
{
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i) args.push_back(velkaro::platform::to_utf8(wide[i]));
        LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char* argv[])
{
    // The choice is made before any application object exists: a QApplication would need a
    // display, and the command line must run on machines that have none.
    if (argc > 1) {
        const std::vector<std::string> args = arguments(argc, argv);
        QCoreApplication app(argc, argv);
        velkaro::cli::Console console = velkaro::cli::Console::standard();
        return velkaro::cli::CommandLine::run(args, console);
    }

    QApplication app(argc, argv);
    // Qt's own texts (the folder chooser, the message boxes' buttons) in the window's
    // language. Where Debian's qttranslations5-l10n is missing they stay English.
    QTranslator qt_texts;
    if (qt_texts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qt_texts);
    }
    // Declared after the application so that it goes first: its destructor waits for a
    // scan still running when the window was closed, and that scan writes its report.
    velkaro::app::DuplicateFileCleaner window;
    window.show();
    return app.exec();
}
