#include <cstdio>
#include <filesystem>

// The product host takes over the command line once it exists; until then the
// program only says how it will be called.
int main(int argc, char** argv) {
    const std::filesystem::path program = argc > 0 ? argv[0] : "product";
    std::printf("Usage: %s [executable]\n", program.filename().c_str());
    return 0;
}
