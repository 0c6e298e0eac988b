/*
 * Turns the program's arguments into one scan, clean or restore run and that run's exit status.
 * CommandLine::run() reads the arguments into a Parsed, checks the command, its operands and their
 * encoding before any work starts, and passes the result to run_command(), which picks the
 * function for the command. Each of these gives the workflow callbacks that word its events
 * through the texts layer and write them to the Console. Once the workflow returns, it ends the
 * live status line before printing anything more, then turns the outcome into a status.
 */
#include "cli/CommandLine.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "clean/CleaningRun.h"
#include "clean/CleaningPlan.h"
#include "clean/JournalRestore.h"
#include "platform/FileSystem.h"
#include "platform/StopSignal.h"
#include "platform/Utf8.h"
#include "scan/ReadEstimate.h"
#include "scan/ScanRun.h"
#include "texts/CleaningTexts.h"
#include "texts/RestoreTexts.h"
#include "texts/ScanTexts.h"
#include "texts/WorkflowTexts.h"
#include "workflow/Workflow.h"

#ifndef VELKARO_VERSION
// Stands in where the build defines no version; --version then prints "velkaro unknown".
#define VELKARO_VERSION "unknown"
#endif

namespace velkaro::cli {

namespace {

// Holds what was typed, not yet checked: operands may be too few or too many until run() has
// counted them against the command.
struct Parsed {
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::string> keep_in;  // folders whose files a clean keeps first, in the order given
    bool dry_run = false;
    bool no_cache = false;        // scan: read every file, leave the fingerprint cache alone
    bool same_size_only = false;  // scan: read only files whose size another file shares
    bool help = false;
};

// Returns the status, so that a caller can report and leave in one statement. Both texts go to
// standard error and leave standard output empty.
int usage_failure(Console& console, const std::string& line)
{
    console.error("velkaro: " + line);
    console.error(CommandLine::usage());
    return CommandLine::usage_error;
}

// The lock that keeps a second scan or cleaning run out of the working folder, whose
// report the run writes or acts on; a refusal is told on standard error.
workflow::Workflow::Lock lock_working_folder(const workflow::Workflow& workflow, Console& console)
{
    workflow::Workflow::Locked locked = workflow.lock_working_folder();
    // A refusal is only reported here; the caller has to test the lock it gets back and give up
    // when it is empty.
    if (locked.refusal) console.error(texts::lock_refused_error(*locked.refusal));
    // A member of a local object is not moved implicitly on return: without std::move this would
    // ask for a copy of the lock.
    return std::move(locked.lock);
}

int scan(const std::string& folder, bool use_cache, bool same_size_only, Console& console)
{
    const std::string root = workflow::Workflow::absolute_folder(folder);
    if (!platform::is_folder(root)) {
        // Names the folder as it was typed, not in its absolute form.
        console.error(texts::not_a_folder_error(folder));
        return CommandLine::failed;
    }
    const workflow::Workflow workflow;
    // Taken only once the folder is known to exist, and held by this local until the function
    // returns, so it covers both the scan and the saving of its report.
    const workflow::Workflow::Lock lock = lock_working_folder(workflow, console);
    if (!lock) return CommandLine::failed;
    // A steady clock, so that a change of the system's time during the scan cannot distort the
    // elapsed time shown.
    const auto started = std::chrono::steady_clock::now();
    // Told the progress only when the live line is drawn, so that a file costs it nothing.
    scan::ReadEstimate reading;
    scan::ScanRun run(root, texts::scan_texts([&console](const std::string& text) { console.log(text); }), {},
                      [&console, &reading, started](std::size_t done, std::size_t found, std::uint64_t bytes_read) {
                          // The count that completes the work passes even when no redraw is due.
                          // If file 5 of 5 ends 20 ms after the last redraw, status_due() is
                          // false, but 5 == 5 still hands the text over, and end_status() can
                          // leave the final count on the screen.
                          if (done == found || console.status_due()) {
                              const auto now = std::chrono::steady_clock::now();
                              reading.update(now, done, found, bytes_read);
                              console.status(texts::scan_progress_status(done, found, now - started, reading.shown()));
                          }
                      });
    // Both settings must be made before scan_with_forecast() starts the run.
    if (use_cache) run.use_fingerprint_cache();
    if (same_size_only) run.read_only_possible_copies();
    const workflow::Workflow::ScanOutcome outcome = workflow.scan_with_forecast(run);
    console.end_status();
    // The order of these checks matters: plan_error is dereferenced only where the report was
    // saved but no plan came of it, and the forecast is read only once a plan is known to exist.
    if (outcome.exhausted) {
        console.log(texts::out_of_memory_line(*outcome.exhausted));
        return CommandLine::failed;
    }
    if (!outcome.saved) {
        console.log(texts::error_line(outcome.saved.error().message));
        return CommandLine::failed;
    }
    if (!outcome.plan) {
        console.log(texts::error_line(outcome.plan_error->message));
        return CommandLine::failed;
    }
    console.log(texts::forecast_line(outcome.plan->forecast()));
    console.log(texts::command_line_scan_done_line());
    // A single unreadable file or folder is enough for status 1, although the report has been
    // saved and the forecast printed.
    return outcome.files_failed > 0 || outcome.folders_failed > 0 ? CommandLine::failed : CommandLine::done;
}

// A run that a signal stopped part way ends as the shells report such a signal: 128 plus
// its number (130 for SIGINT, 143 for SIGTERM).
int stopped_by_signal_status()
{
    // Meaningful only after a signal: with none received the number is 0 and the result would be
    // 128.
    return 128 + platform::stop_signal_received();
}

int clean(bool dry_run, const std::vector<std::string>& keep_in, Console& console)
{
    const workflow::Workflow workflow;
    workflow::Workflow::CleanStart start = workflow.prepare_clean(dry_run);
    if (start.refusal) {
        using Kind = workflow::Workflow::Refusal::Kind;
        // Two kinds are worded as trouble with the report and all others as a refused lock, so a
        // new kind gets the lock's wording unless it is added here.
        const bool about_report =
            start.refusal->kind == Kind::NoReportPath || start.refusal->kind == Kind::ReportMissing;
        console.error(about_report ? texts::report_refused_error(*start.refusal)
                                   : texts::lock_refused_error(*start.refusal));
        return CommandLine::failed;
    }
    workflow::Workflow::CleanOptions options;
    options.events = texts::cleaning_texts([&console](const std::string& text) { console.log(text); },
                                           [&console](const std::string& text) { console.status(text); });
    options.dry_run = dry_run;
    options.keep_in = keep_in;
    options.preferred = [&console](const std::string& folder, std::size_t groups_changed) {
        console.log(texts::keep_in_line(folder, groups_changed));
    };
    // Ctrl+C or a service manager's SIGTERM ends the run as closing the window does.
    platform::catch_stop_signals();
    // The run asks this function whether to go on. A signal shows as a non-zero number, the same
    // one stopped_by_signal_status() later builds the exit status from.
    options.stop_requested = [] { return platform::stop_signal_received() != 0; };
    const workflow::Workflow::CleanOutcome outcome = workflow.clean(std::move(start), std::move(options));
    console.end_status();
    if (!outcome.summary) {
        console.log(texts::error_line(outcome.summary.error().message));
        return CommandLine::failed;
    }
    // Printed before the status is decided, so that a run that was stopped or had failures still
    // names the journal "velkaro restore" needs.
    if (!outcome.journal_path.empty()) console.log(texts::journal_line(outcome.journal_path));
    // Tested before the failures: a run with failed files that SIGINT then ends gives 130, not 1.
    if (outcome.summary->interrupted) return stopped_by_signal_status();
    return outcome.summary->failed > 0 || outcome.summary->stopped ? CommandLine::failed : CommandLine::done;
}

int restore(const std::string& journal, Console& console)
{
    // Comes before the restore starts, so that a signal during its first file is already caught.
    platform::catch_stop_signals();
    const Expected<clean::JournalRestore::Summary> summary = workflow::Workflow().restore(
        journal,
        texts::restore_texts([&console](const std::string& text) { console.log(text); },
                             [&console](const std::string& text) { console.status(text); }),
        [] { return platform::stop_signal_received() != 0; });
    console.end_status();
    if (!summary) {
        console.error(texts::command_line_error(summary.error().message));
        return CommandLine::failed;
    }
    if (summary->interrupted) return stopped_by_signal_status();
    return summary->refused == 0 ? CommandLine::done : CommandLine::failed;
}

// Relies on run() having let through only known commands with the right number of operands:
// operands[0] is read unchecked, and whatever is neither scan nor clean is taken for restore. A
// new command needs a branch here as well as in run().
int run_command(const Parsed& parsed, Console& console)
{
    const std::string& command = parsed.command;
    const std::vector<std::string>& operands = parsed.operands;
    if (command == "scan") return scan(operands[0], !parsed.no_cache, parsed.same_size_only, console);
    if (command == "clean") return clean(parsed.dry_run, parsed.keep_in, console);
    return restore(operands[0], console);
}

}  // namespace

std::string CommandLine::usage()
{
    // Ends without a newline: run() adds one for --help, while usage_failure() passes the text to
    // Console::error() as it is.
    return "用法:\n"
           "  velkaro                       打开窗口\n"
           "  velkaro scan 文件夹           检索文件夹中的全部文件，结果写入当前目录下的 qv.xlsx\n"
           "                                --no-cache 不用指纹缓存: 读取每个文件的内容，也不更新缓存\n"
           "                                --same-size-only 只读取可能重复的文件: 大小与其他文件都不同的文件不读取，\n"
           "                                qv.xlsx 中只有完整读取过的文件才有指纹\n"
           "  velkaro clean [--dry-run]     按 qv.xlsx 把重复文件移入备份目录 bak；\n"
           "                                --dry-run 只列出将要进行的移动，不移动任何文件\n"
           "                                --keep-in 文件夹 优先保留该文件夹中的文件 (可多次给出，先给出的优先)\n"
           "  velkaro restore 记录文件      按清除时写下的记录文件 (velkaro-moves-*.jsonl) 把文件移回原处\n"
           "  velkaro --help                显示本说明\n"
           "  velkaro --version             显示版本\n"
           "退出状态: 0 全部完成；1 有文件被拒绝或失败；2 用法错误。";
}

// Reads the arguments in one pass from left to right. An option of a command counts only after
// that command: "clean --dry-run" is accepted, while "--dry-run clean" ends as an unknown option
// because no command has been seen yet.
int CommandLine::run(const std::vector<std::string>& args, Console& console)
{
    Parsed parsed;
    bool options_ended = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (!options_ended && arg == "--") {
            // From here on a leading dash means nothing special: "scan -- -old" scans the folder
            // "-old".
            options_ended = true;
        } else if (!options_ended && (arg == "--help" || arg == "-h")) {
            // Only noted, so the remaining arguments are still read: "--help --bogus" is a usage
            // error, while "scan --help" prints the help although the folder is missing.
            parsed.help = true;
        } else if (!options_ended && arg == "--version" && parsed.command.empty()) {
            console.print(std::string("velkaro ") + VELKARO_VERSION + "\n");
            return done;
        } else if (!options_ended && arg == "--dry-run" && parsed.command == "clean") {
            parsed.dry_run = true;
        } else if (!options_ended && arg == "--no-cache" && parsed.command == "scan") {
            parsed.no_cache = true;
        } else if (!options_ended && arg == "--same-size-only" && parsed.command == "scan") {
            parsed.same_size_only = true;
        } else if (!options_ended && arg == "--keep-in" && parsed.command == "clean") {
            // Steps on to the next argument and takes it as the folder whatever it looks like,
            // even with a leading dash. As the last argument, --keep-in moves index to args.size()
            // and is refused before args is read out of range.
            if (++index == args.size()) return usage_failure(console, "缺少参数: --keep-in 的文件夹");
            parsed.keep_in.push_back(args[index]);
        } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
            // Also reached by a known option given with the wrong command, such as --no-cache
            // after clean. A lone "-" is too short to count as an option and becomes the command
            // or an operand.
            return usage_failure(console, "未知的选项: " + arg);
        } else if (parsed.command.empty()) {
            parsed.command = arg;
        } else {
            parsed.operands.push_back(arg);
        }
    }
    if (parsed.help) {
        console.print(usage() + "\n");
        return done;
    }

    // Stays 0 for clean, so any operand given to it is surplus and operand_name is never printed
    // empty.
    std::size_t wanted = 0;
    const char* operand_name = "";
    if (parsed.command == "scan") {
        wanted = 1;
        operand_name = "文件夹";
    } else if (parsed.command == "restore") {
        wanted = 1;
        operand_name = "记录文件";
    } else if (parsed.command != "clean") {
        if (parsed.command.empty()) return usage_failure(console, "缺少命令");
        return usage_failure(console, "未知的命令: " + parsed.command);
    }
    if (parsed.operands.size() < wanted) return usage_failure(console, std::string("缺少参数: ") + operand_name);
    // The index names the first surplus operand: for "scan a b" wanted is 1, and operands[1] is
    // "b".
    if (parsed.operands.size() > wanted) return usage_failure(console, "多余的参数: " + parsed.operands[wanted]);
    // A name that is not UTF-8 would be read as another name, with U+FFFD in its place,
    // and the scan or restore would act on whatever that other name is.
    for (const std::string& operand : parsed.operands) {
        if (!platform::is_valid_utf8(operand)) {
            console.error("velkaro: " + std::string(operand_name)
                          + "的路径不是有效的 UTF-8 文本: " + platform::shown_path(operand));
            return usage_error;
        }
    }
    // These folders are kept apart from the operands, so the loop above has not checked them.
    for (const std::string& folder : parsed.keep_in) {
        if (!platform::is_valid_utf8(folder)) {
            console.error("velkaro: 文件夹的路径不是有效的 UTF-8 文本: " + platform::shown_path(folder));
            return usage_error;
        }
    }

    // Out of memory, or no thread could start: every run has left its files whole and an
    // earlier report in place by then, so one line and a failure status say it all.
    try {
        return run_command(parsed, console);
    } catch (const std::exception& limit) {
        // An exception skips the run's own end_status(), so a live line may still be open; it is
        // ended before the message is logged.
        console.end_status();
        console.log(texts::out_of_memory_line(limit.what()));
        return failed;
    }
}

}  // namespace velkaro::cli
