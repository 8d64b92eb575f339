#pragma once

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uidoc/FileInterface.h"

namespace setup_ui {

// Serves the compiled-in "setup.rml" and "setup.rcss" by name, wherever the
// document layer resolved them, and reads any other path from the disk. A
// handle is an open file's index plus one and is never reused.
class SetupFileInterface : public uidoc::FileInterface {
public:
    uidoc::FileHandle Open(const std::string& path) override;
    void Close(uidoc::FileHandle file) override;
    std::size_t Read(void* buffer, std::size_t size, uidoc::FileHandle file) override;
    bool Seek(uidoc::FileHandle file, long offset, int origin) override;
    std::size_t Tell(uidoc::FileHandle file) override;

private:
    class Base {
    public:
        virtual ~Base() = default;
        virtual std::size_t Read(void* buffer, std::size_t size) = 0;
        virtual bool Seek(long offset, int origin) = 0;
        virtual std::size_t Tell() = 0;
    };
    class MemoryFile;
    class FileFile;

    Base* file(uidoc::FileHandle handle) const;

    std::vector<std::unique_ptr<Base>> files_;
};

}  // namespace setup_ui
