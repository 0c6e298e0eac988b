#include "texts/RestoreTexts.h"

namespace velkaro::texts {
}  // namespace velkaro::texts
