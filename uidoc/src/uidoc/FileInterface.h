#pragma once

#include <cstddef>
#include <string>

#include "uidoc/Types.h"

namespace uidoc {

// Where documents, linked style sheets and font files are read from. The
// default reads the host's files.
class FileInterface {
public:
    virtual ~FileInterface() = default;

    // 0 when the file cannot be opened.
    virtual FileHandle Open(const std::string& path);
    virtual void Close(FileHandle file);
    virtual std::size_t Read(void* buffer, std::size_t size, FileHandle file);
    // origin: SEEK_SET, SEEK_CUR or SEEK_END.
    virtual bool Seek(FileHandle file, long offset, int origin);
    virtual std::size_t Tell(FileHandle file);

    virtual std::size_t Length(FileHandle file);
    virtual bool LoadFile(const std::string& path, std::string& out_data);
};

}  // namespace uidoc
