#include "workflow/Workflow.h"

namespace velkaro::workflow {
}  // namespace velkaro::workflow
