// A cleaning run in a process of its own, for drills that kill it part way.
// usage: cleaning_run_child REPORT BAK_FOLDER (where the duplicates go)
// Prints the run's log texts on standard output; exits 0 when the run ended normally.
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "clean/CleaningRun.h"
#include "texts/CleaningTexts.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: cleaning_run_child REPORT BAK_FOLDER\n");
        return 2;
    }
    const auto print = [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    };
    velkaro::clean::CleaningRun run(argv[1], velkaro::texts::cleaning_texts(print, {}),
                                    [bak = std::string(argv[2])](const std::string&) { return bak; });
    const velkaro::Expected<velkaro::clean::CleaningSummary> outcome = run.run();
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
        return 1;
    }
    return 0;
}
