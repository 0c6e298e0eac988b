#include <gtest/gtest.h>

#include "texts/WorkflowTexts.h"
