#include "texts/WorkflowTexts.h"

namespace velkaro::texts {
}  // namespace velkaro::texts
