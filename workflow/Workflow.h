#pragma once

namespace velkaro::workflow {
}  // namespace velkaro::workflow
