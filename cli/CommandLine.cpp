#include "cli/CommandLine.h"

#include <QDir>
#include <QString>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "clean/CleaningRun.h"
#include "clean/CleaningPlan.h"
#include "clean/JournalRestore.h"
#include "platform/FileSystem.h"
#include "platform/ResolvedFolder.h"
#include "platform/StopSignal.h"
#include "platform/Utf8.h"
#include "platform/WorkingFolderLock.h"
#include "report/ReportFile.h"
#include "scan/ScanRun.h"
#include "texts/CleaningTexts.h"

#ifndef VELKARO_VERSION
#define VELKARO_VERSION "unknown"
#endif

namespace velkaro::cli {

namespace {

struct Parsed {
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::string> keep_in;  // folders whose files a clean keeps first, in the order given
    bool dry_run = false;
    bool no_cache = false;  // scan: read every file, leave the fingerprint cache alone
    bool help = false;
};

int usage_failure(Console& console, const std::string& line)
{
    console.error("velkaro: " + line);
    console.error(CommandLine::usage());
    return CommandLine::usage_error;
}

const char* const busy_line = "[错误提醒] 另一个 Velkaro 正在此工作目录中检索或清理，请稍后再试";

// The lock that keeps a second scan or cleaning run out of the working folder, whose
// report the run writes or acts on; a refusal is told on standard error.
std::optional<platform::WorkingFolderLock> lock_working_folder(Console& console)
{
    const Expected<std::string> folder = platform::current_directory();
    if (!folder) {
        console.error("velkaro: " + folder.error().message);
        return std::nullopt;
    }
    Expected<platform::WorkingFolderLock> lock = platform::WorkingFolderLock::take(*folder);
    if (!lock) {
        console.error(lock.error().code == ErrorCode::Busy
                          ? std::string(busy_line)
                          : "[错误提醒] 无法锁定工作目录 " + platform::shown_path(*folder) + ": "
                                + lock.error().message);
        return std::nullopt;
    }
    return std::move(*lock);
}

// "mm:ss", or "h:mm:ss" from the first hour on.
std::string elapsed_text(std::chrono::steady_clock::duration elapsed)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

std::string progress_text(std::size_t done, std::size_t found, std::chrono::steady_clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    return "已处理 " + std::to_string(done) + "/" + std::to_string(found) + " 个文件，每秒 " + rate + " 个，用时 "
           + elapsed_text(elapsed);
}

// The scan keeps the folder's path in every record, and the report outlives the working
// directory it was written in: a relative folder is made absolute first, and on Windows
// "D:t12" and "D:" are read against drive D:'s current folder, as cmd reads them.
std::string absolute_folder(const std::string& folder)
{
    const Expected<std::string> absolute = platform::absolute_path(folder);
    const QString path = QString::fromStdString(absolute ? *absolute : folder);
    return QDir::cleanPath(QDir::current().absoluteFilePath(path)).toStdString();
}

int scan(const std::string& folder, bool use_cache, Console& console)
{
    const std::string root = absolute_folder(folder);
    if (!platform::is_folder(root)) {
        console.error("velkaro: 不是有效的文件夹: " + platform::shown_path(folder));
        return CommandLine::failed;
    }
    const std::optional<platform::WorkingFolderLock> lock = lock_working_folder(console);
    if (!lock) return CommandLine::failed;
    const auto started = std::chrono::steady_clock::now();
    scan::ScanRun run(
        root, [&console](const std::string& text) { console.log(text); }, {},
        [&console, started](std::size_t done, std::size_t found) {
            if (done == found || console.status_due()) {
                console.status(progress_text(done, found, std::chrono::steady_clock::now() - started));
            }
        });
    if (use_cache) run.use_fingerprint_cache();
    const Expected<void> saved = run.run();
    console.end_status();
    if (!saved) {
        console.log("[错误提醒] " + saved.error().message + "\n");
        return CommandLine::failed;
    }
    // What a clean of this report would do: its plan, made from the scan's own results.
    const Expected<clean::CleaningPlan> plan = clean::CleaningPlan::from_scan(run, clean::drive_root_backup_folder());
    if (!plan) {
        console.log("[错误提醒] " + plan.error().message + "\n");
        return CommandLine::failed;
    }
    console.log(texts::forecast_line(plan->forecast()));
    console.log("[温馨提示] 扫描完毕，运行 'velkaro clean' 开始去重。\n");
    return run.files_failed() > 0 || run.folders_failed() > 0 ? CommandLine::failed : CommandLine::done;
}

// A run that a signal stopped part way ends as the shells report such a signal: 128 plus
// its number (130 for SIGINT, 143 for SIGTERM).
int stopped_by_signal_status()
{
    return 128 + platform::stop_signal_received();
}

// The plan of the report with the folders preferred in the order given, one line for each;
// none where the report cannot be read (the run says why, as it would without folders).
std::shared_ptr<const clean::CleaningPlan> plan_keeping_in(const std::string& report,
                                                           const std::vector<std::string>& folders, Console& console)
{
    Expected<clean::CleaningPlan> plan = clean::CleaningPlan::from_report(report, clean::drive_root_backup_folder());
    if (!plan) return nullptr;
    for (const std::string& given : folders) {
        // As the scan reads its folder, so that the report's paths lie under it.
        std::string folder = absolute_folder(given);
        if (const Expected<std::string> resolved = platform::resolved_folder(folder)) folder = *resolved;
        const std::size_t changed = plan->prefer_folder(folder).size();
        console.log("[温馨提示] 优先保留 '" + platform::shown_path(folder) + "' 中的文件: " + std::to_string(changed)
                    + " 组改为保留其中的文件\n");
    }
    return std::make_shared<const clean::CleaningPlan>(std::move(*plan));
}

int clean(bool dry_run, const std::vector<std::string>& keep_in, Console& console)
{
    const Expected<std::string> path = report::report_path();
    if (!path) {
        console.error("velkaro: " + path.error().message);
        return CommandLine::failed;
    }
    if (!report::report_exists(*path)) {
        console.error("velkaro: 找不到 qv.xlsx 文件！");
        return CommandLine::failed;
    }
    // A dry run moves nothing and keeps the report, so it may look on while a run is under way.
    std::optional<platform::WorkingFolderLock> lock;
    if (!dry_run) {
        lock = lock_working_folder(console);
        if (!lock) return CommandLine::failed;
    }
    clean::CleaningRun run(*path, texts::cleaning_texts([&console](const std::string& text) { console.log(text); },
                                                        [&console](const std::string& text) { console.status(text); }));
    run.set_dry_run(dry_run);
    if (!keep_in.empty()) run.set_plan(plan_keeping_in(*path, keep_in, console));
    // Ctrl+C or a service manager's SIGTERM ends the run as closing the window does.
    platform::catch_stop_signals();
    run.set_stop_request([] { return platform::stop_signal_received() != 0; });
    const Expected<clean::CleaningSummary> outcome = run.run();
    console.end_status();
    if (!outcome) {
        console.log("[错误提醒] " + outcome.error().message + "\n");
        return CommandLine::failed;
    }
    if (!run.journal_path().empty()) {
        console.log("[温馨提示] 移动记录: " + platform::shown_path(run.journal_path())
                    + "，可用 'velkaro restore' 把文件移回原处\n");
    }
    if (outcome->interrupted) return stopped_by_signal_status();
    return outcome->failed > 0 || outcome->stopped ? CommandLine::failed : CommandLine::done;
}

int restore(const std::string& journal, Console& console)
{
    clean::JournalRestore run(
        journal, [&console](const std::string& text) { console.log(text); },
        [&console](const std::string& text) { console.status(text); });
    platform::catch_stop_signals();
    run.set_stop_request([] { return platform::stop_signal_received() != 0; });
    const Expected<clean::JournalRestore::Summary> summary = run.run();
    console.end_status();
    if (!summary) {
        console.error("velkaro: " + summary.error().message);
        return CommandLine::failed;
    }
    if (summary->interrupted) return stopped_by_signal_status();
    return summary->refused == 0 ? CommandLine::done : CommandLine::failed;
}

int run_command(const Parsed& parsed, Console& console)
{
    const std::string& command = parsed.command;
    const std::vector<std::string>& operands = parsed.operands;
    if (command == "scan") return scan(operands[0], !parsed.no_cache, console);
    if (command == "clean") return clean(parsed.dry_run, parsed.keep_in, console);
    return restore(operands[0], console);
}

}  // namespace

std::string CommandLine::usage()
{
    return "用法:\n"
           "  velkaro                       打开窗口\n"
           "  velkaro scan 文件夹           检索文件夹中的全部文件，结果写入当前目录下的 qv.xlsx\n"
           "                                --no-cache 不用指纹缓存: 读取每个文件的内容，也不更新缓存\n"
           "  velkaro clean [--dry-run]     按 qv.xlsx 把重复文件移入备份目录 bak；\n"
           "                                --dry-run 只列出将要进行的移动，不移动任何文件\n"
           "                                --keep-in 文件夹 优先保留该文件夹中的文件 (可多次给出，先给出的优先)\n"
           "  velkaro restore 记录文件      按清除时写下的记录文件 (velkaro-moves-*.jsonl) 把文件移回原处\n"
           "  velkaro --help                显示本说明\n"
           "  velkaro --version             显示版本\n"
           "退出状态: 0 全部完成；1 有文件被拒绝或失败；2 用法错误。";
}

int CommandLine::run(const std::vector<std::string>& args, Console& console)
{
    Parsed parsed;
    bool options_ended = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && (arg == "--help" || arg == "-h")) {
            parsed.help = true;
        } else if (!options_ended && arg == "--version" && parsed.command.empty()) {
            console.print(std::string("velkaro ") + VELKARO_VERSION + "\n");
            return done;
        } else if (!options_ended && arg == "--dry-run" && parsed.command == "clean") {
            parsed.dry_run = true;
        } else if (!options_ended && arg == "--no-cache" && parsed.command == "scan") {
            parsed.no_cache = true;
        } else if (!options_ended && arg == "--keep-in" && parsed.command == "clean") {
            if (++index == args.size()) return usage_failure(console, "缺少参数: --keep-in 的文件夹");
            parsed.keep_in.push_back(args[index]);
        } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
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
        console.end_status();
        console.log(std::string("[错误提醒] 内存或线程不足，运行已中止: ") + limit.what() + "\n");
        return failed;
    }
}

}  // namespace velkaro::cli
