#include <gtest/gtest.h>

#include "texts/ScanTexts.h"
