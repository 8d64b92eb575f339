/*
 * Builds the CRC-32 core into a guest program through the suite's entry macro.
 */
#include "crc32_core.h"
#include "suite.h"
SUITE_MAIN(crc32_core)
