#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "clean/CleaningEvent.h"
#include "clean/CleaningPlan.h"
#include "clean/CleaningRun.h"
#include "texts/TextSink.h"

namespace velkaro::texts {

// The cleaning run's log line for an event, ending in a newline; empty where it has none.
std::string log_line(const clean::CleaningEvent& event);
// The status line an event sets, without a newline; empty where it sets none.
std::string status_text(const clean::CleaningEvent& event);
// The run's events as the window and the command line show them: each event's log line,
// then its status text.
clean::CleaningRun::EventSink cleaning_texts(TextSink log, TextSink status);

// "[温馨提示] 发现 {groups} 组重复文件，可移走 {copies} 个文件，共 {size}\n", the scan's last line.
std::string forecast_line(const clean::Forecast& forecast);
// Why the file at path cannot be the one its group keeps: one line, without a newline.
std::string keep_refusal_line(const std::string& path, clean::KeepRefusal refusal);
// Whole bytes below 1 KB ("512 B"), else one decimal in KB, MB, GB or TB of 1024.
std::string size_text(std::uint64_t bytes);

}  // namespace velkaro::texts
