/*
 * Reads a whole file in binary into a vector; an open failure reports strerror(errno), and a read
 * failure throws a plain message.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    if (file.bad()) {
        throw std::runtime_error(path + ": cannot read");
    }
    return bytes;
}
