#include "suite.h"
#include "recursion_core.h"
SUITE_MAIN(recursion_core)
