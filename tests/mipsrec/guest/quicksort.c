#include "suite.h"
#include "quicksort_core.h"
SUITE_MAIN(quicksort_core)
