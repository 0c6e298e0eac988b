#include "texts/ScanTexts.h"

namespace velkaro::texts {
}  // namespace velkaro::texts
