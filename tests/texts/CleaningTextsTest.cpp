#include <gtest/gtest.h>

#include "texts/CleaningTexts.h"
