/*
 * Builds the quicksort core into a guest program through the suite's entry macro.
 */
#include "quicksort_core.h"
#include "suite.h"
SUITE_MAIN(quicksort_core)
