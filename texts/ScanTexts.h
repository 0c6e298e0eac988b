#pragma once

#include <functional>
#include <string>

#include "scan/ScanEvent.h"
#include "texts/TextSink.h"

namespace velkaro::texts {

// The log line of a scan's event, "\n" at its end; every event of a scan has one.
std::string log_line(const scan::ScanEvent& event);

// A scan's events as the lines of its log, for whoever shows them. Safe to call from the
// scan's workers at once where log is.
std::function<void(const scan::ScanEvent&)> scan_texts(TextSink log);

}  // namespace velkaro::texts
