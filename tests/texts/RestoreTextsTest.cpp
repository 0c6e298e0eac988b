#include <gtest/gtest.h>

#include "texts/RestoreTexts.h"
