#include "texts/CleaningTexts.h"

namespace velkaro::texts {
}  // namespace velkaro::texts
