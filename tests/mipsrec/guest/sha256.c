/*
 * Builds the SHA-256 core into a guest program through the suite's entry macro.
 */
#include "sha256_core.h"
#include "suite.h"
SUITE_MAIN(sha256_core)
