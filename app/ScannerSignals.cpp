#include "app/ScannerSignals.h"
