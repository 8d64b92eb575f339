#include "suite.h"
#include "crc32_core.h"
SUITE_MAIN(crc32_core)
