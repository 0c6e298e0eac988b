#pragma once

#include <functional>
#include <string>

#include "clean/RestoreEvent.h"
#include "texts/TextSink.h"

namespace velkaro::texts {

// The log line of a restore's event, "\n" at its end; empty where the event has none.
std::string log_line(const clean::RestoreEvent& event);
// The status text a restore's event puts up; empty where the event leaves the status as it is.
std::string status_text(const clean::RestoreEvent& event);

// A restore's events as the lines of its log and its status texts, in the order the
// restore has always said them. Either sink may be empty.
std::function<void(const clean::RestoreEvent&)> restore_texts(TextSink log, TextSink status);

}  // namespace velkaro::texts
