#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "scan/ReadEstimate.h"
#include "workflow/Workflow.h"

namespace velkaro::texts {

// The lines and status texts the two front ends show around the runs, each worded once.
// A "line" is a log text with its own line end; an "error" is one line for the command
// line's standard error, without one. Paths are given raw and shown as the user knows them.

// A failure the log tags, from an error's untagged message.
std::string error_line(const std::string& message);
// The command line's refusal on standard error, from an error's untagged message.
std::string command_line_error(const std::string& message);

// Why the working folder's lock was refused: the log's line, and the command line's error.
std::string lock_refused_line(const workflow::Workflow::Refusal& refusal);
std::string lock_refused_error(const workflow::Workflow::Refusal& refusal);
// Why a clean did not start for want of its report: the window's box text, and the
// command line's error.
std::string report_missing_text();
std::string report_refused_error(const workflow::Workflow::Refusal& refusal);

// A run that ended for want of memory or a thread: the message and its line.
std::string out_of_memory_message(const std::string& description);
std::string out_of_memory_line(const std::string& description);

// The scan's last line: what to do next, in the window and on the command line.
std::string window_scan_done_line();
std::string command_line_scan_done_line();
std::string not_a_folder_error(const std::string& folder);
// The command line's live line during a scan, with what reading tells where it tells
// anything.
std::string scan_progress_status(std::size_t done, std::size_t found, std::chrono::steady_clock::duration elapsed,
                                 const scan::ReadEstimate::Shown& reading = {});
// The bytes read of the bytes to read ("约" while that is an estimate) once there are
// bytes to read, then the time left once it is known, "，" between them; empty where
// neither is: "已读取 1.2 GB / 约 3.4 GB，剩余约 2 分钟".
std::string reading_text(const scan::ReadEstimate::Shown& reading);

std::string keep_in_line(const std::string& folder, std::size_t groups_changed);
std::string journal_line(const std::string& journal_path);
std::string journal_missing_line(const std::string& journal_path);

// Closing the window while a run is under way.
std::string closing_after_restore_line();
std::string closing_after_move_line();

// The window's status line.
std::string scanning_status();
std::string scanned_files_status(std::size_t files);
// The same with what reading tells, where it tells anything.
std::string scanned_files_status(std::size_t files, const scan::ReadEstimate::Shown& reading);
std::string report_not_saved_status();
std::string ready_to_clean_status();
std::string clean_not_started_status();
std::string restore_not_started_status();

}  // namespace velkaro::texts
