#pragma once

// Counts, per call site, the block copies the program makes through memcpy
// and memmove and the bytes they move, to find hot copy sites.
namespace psx::debug {

// When ORVANTA_MEMCENSUS is set: switches the census on and writes its table
// at process exit (ORVANTA_MEMCENSUS_OUT, default
// "scratch/raw/memcensus.txt"). Otherwise does nothing.
void armMemoryCensus();

}  // namespace psx::debug
