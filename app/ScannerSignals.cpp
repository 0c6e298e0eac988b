#include "ScannerSignals.h"
