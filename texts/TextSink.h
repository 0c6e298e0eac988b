#pragma once

#include <functional>
#include <string>

namespace velkaro::texts {

// Where the worded texts go: a log, a status line, a console.
using TextSink = std::function<void(const std::string& text)>;

}  // namespace velkaro::texts
