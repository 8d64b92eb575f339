#include "suite.h"
#include "sha256_core.h"
SUITE_MAIN(sha256_core)
