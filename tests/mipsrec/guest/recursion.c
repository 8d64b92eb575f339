/*
 * Builds the recursion core into a guest program through the suite's entry macro.
 */
#include "recursion_core.h"
#include "suite.h"
SUITE_MAIN(recursion_core)
