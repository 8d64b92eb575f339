/*
 * Builds the switch core into a guest program through the suite's entry macro.
 */
#include "suite.h"
#include "switch_core.h"
SUITE_MAIN(switch_core)
