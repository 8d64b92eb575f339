/*
 * Locates one device's console reference data under ORVANTA_REFERENCE_DIR and, for the skip macro,
 * says in words why it is absent.
 */
#include "support/reference_data.h"

namespace testsupport {

std::filesystem::path referenceDirectory(std::string_view device) {
    return std::filesystem::path(ORVANTA_REFERENCE_DIR) / device;
}

std::string missingReference(std::string_view device) {
    const std::filesystem::path directory = referenceDirectory(device);
    // The error_code overload turns a failed status query into false instead of throwing, so it
    // reads as a missing directory.
    std::error_code error;
    if (std::filesystem::is_directory(directory, error)) {
        return {};
    }
    return "no console reference data: " + directory.string() + " is not a directory";
}

}  // namespace testsupport
