/*
 * Words the events of a restore as log lines and status texts. log_line chooses the sentence by
 * the event's kind and, for a refused line or a file not restored, takes the cause from
 * reason_text. restore_texts ties both texts to two sinks and decides which is served first. No
 * state is kept between events, so the running totals have to arrive in the events themselves.
 */
#include "texts/RestoreTexts.h"

#include <utility>

#include "clean/JournalReader.h"
#include "platform/Utf8.h"

namespace velkaro::texts {

namespace {

using Kind = clean::RestoreEvent::Kind;
using Reason = clean::RestoreEvent::Reason;

// A path from a journal as a part of one line: a journal may hold any bytes.
std::string quoted(const std::string& path)
{
    return "'" + platform::shown_path(path) + "'";
}

// Gives only the part after the colon, without tag or newline, because log_line sets it into two
// different sentences: a journal line refused and a file not restored.
std::string reason_text(const clean::RestoreEvent& event)
{
    // Built before the switch because several reasons open with it; the others leave it unused.
    const std::string backup = "备份文件 " + quoted(event.backup);
    switch (event.reason) {
    case Reason::None: return {};
    case Reason::LineTooLong:
        // The limit is taken from the reader itself, so the text stays right if the limit changes.
        return "超过 " + std::to_string(clean::JournalReader::max_line_size) + " 字节，不是移动记录";
    case Reason::OriginalNotPlain: return "原路径 " + quoted(event.path) + " " + event.detail;
    case Reason::BackupNotPlain: return backup + " " + event.detail;
    case Reason::BackupOutsideBakFolder: return backup + " 不是直接位于驱动器根目录下备份目录 bak 中的文件";
    case Reason::LinkOnTheWay: return "原路径上的文件夹 " + quoted(event.folder) + " 是符号链接或联接点";
    case Reason::BackupIsLink: return backup + " 是符号链接，不是普通文件";
    case Reason::OriginalNotInspectable: return "无法查看原路径: " + event.detail;
    case Reason::OriginalTaken: return "原路径已被占用";
    case Reason::BackupMissing: return backup + " 已不存在";
    case Reason::BackupUnreadable: return backup + " 无法读取: " + event.detail;
    // Here a changed backup is the cause of a refusal; with the kind Restored, log_line words the
    // same reason as a remark on a file that did come back.
    case Reason::BackupChanged: return backup + " 已被改动，与记录的大小或内容不符";
    case Reason::FolderNotMade: return "无法创建目录 " + quoted(event.folder) + ": " + event.detail;
    case Reason::MoveFailed: return "移动失败: " + event.detail;
    }
    return {};
}

std::string restored_so_far(std::size_t restored)
{
    return "正在恢复... 已恢复 " + std::to_string(restored) + " 个文件";
}

}  // namespace

std::string log_line(const clean::RestoreEvent& event)
{
    // The line's number in the journal, needed by the kinds that speak of a line and not of a
    // file.
    const std::string line = std::to_string(event.line);
    switch (event.kind) {
    case Kind::Started: return "[温馨提示] 开始恢复: " + platform::shown_path(event.path) + "\n";
    case Kind::ReadInterrupted:
        return "[错误提醒] 读取 " + platform::shown_path(event.path) + " 中断: " + event.detail + "\n";
    case Kind::Stopped: return "[温馨提示] 恢复已按要求停止，其余 " + std::to_string(event.count) + " 条记录未处理\n";
    case Kind::Finished:
        // count is the number restored and refused the number not restored. The newline in front
        // leaves a blank line before the summary.
        return "\n[温馨提示] 恢复结束。共恢复 " + std::to_string(event.count) + " 个文件，"
               + std::to_string(event.refused) + " 个未恢复。\n";
    case Kind::LineUnrecognised: return "[错误提醒] 第 " + line + " 行无法识别: " + event.detail + "\n";
    case Kind::LineRefused: return "[错误提醒] 第 " + line + " 行被拒绝: " + reason_text(event) + "\n";
    case Kind::NotRestored: return "[错误提醒] 未恢复 " + quoted(event.path) + ": " + reason_text(event) + "\n";
    case Kind::AlreadyInPlace: return "[温馨提示] " + quoted(event.path) + " 仍在原处，无需恢复\n";
    case Kind::FolderCreated: return "[温馨提示] 创建目录: " + platform::shown_path(event.folder) + "\n";
    case Kind::Restored:
        // The file was put back although its backup had changed, so the log must say that the
        // content is the changed one.
        if (event.reason == Reason::BackupChanged) {
            return "[温馨提示] 已恢复 " + quoted(event.backup) + " -> " + quoted(event.path)
                   + "，备份在移走后被改动过，恢复的是改动后的内容\n";
        }
        return "[温馨提示] 已恢复 " + quoted(event.backup) + " -> " + quoted(event.path) + "\n";
    // A notice and not an error: an incomplete last line records no move, so no file is left
    // behind by ignoring it.
    case Kind::TornLastLine: return "[温馨提示] 日志的最后一行（第 " + line + " 行）不完整，没有记下任何移动，已忽略\n";
    case Kind::TimeNotSet:
        // The file itself is back; only its modification time differs from the recorded one.
        return "[错误提醒] " + quoted(event.path) + " 已恢复，但无法设回记录的修改时间: " + event.detail + "\n";
    }
    return {};
}

std::string status_text(const clean::RestoreEvent& event)
{
    switch (event.kind) {
    // Puts up a zero at once, replacing whatever the status showed before the first file is back.
    case Kind::Started: return restored_so_far(0);
    // count is the running total here, not the number of this file.
    case Kind::Restored: return restored_so_far(event.count);
    case Kind::Finished: return "恢复已结束";
    default: return {};
    }
}

// Both sinks are moved into the returned handler, which owns them from then on.
std::function<void(const clean::RestoreEvent&)> restore_texts(TextSink log, TextSink status)
{
    return [log = std::move(log), status = std::move(status)](const clean::RestoreEvent& event) {
        const std::string line = log_line(event);
        const std::string shown = status_text(event);
        // The end shows in the status before the summary closes the log; everything else
        // is logged before the status follows it.
        const bool status_first = event.kind == Kind::Finished;
        // Finished has both texts: "恢复已结束" goes to the status first, then the summary to the log.
        // For Restored the check below applies instead, so no event sets the status twice.
        if (status_first && status && !shown.empty()) status(shown);
        if (log && !line.empty()) log(line);
        if (!status_first && status && !shown.empty()) status(shown);
    };
}

}  // namespace velkaro::texts
