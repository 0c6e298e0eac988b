#pragma once

#include <functional>
#include <string>

#include "scan/ScanEvent.h"

namespace velkaro::texts {

using TextSink = std::function<void(const std::string& text)>;

// The log line of a scan's event, "\n" at its end; every event of a scan has one.
std::string log_line(const scan::ScanEvent& event);

// A scan's events as the lines of its log, for whoever shows them. Safe to call from the
// scan's workers at once where log is.
std::function<void(const scan::ScanEvent&)> scan_texts(TextSink log);

}  // namespace velkaro::texts
