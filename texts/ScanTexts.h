#pragma once

namespace velkaro::texts {
}  // namespace velkaro::texts
