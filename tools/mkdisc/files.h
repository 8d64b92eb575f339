#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole-file reads for the tool's inputs; a failure throws std::runtime_error
// naming the file and the cause.
std::vector<uint8_t> readWholeFile(const std::string& path);
