/*
 * Reads files through C stdio in binary mode, passing the FILE pointer around cast to a FileHandle
 * where 0 means no file. Every call accepts a 0 handle and returns 0 or false for it.
 */
#include "uidoc/FileInterface.h"

#include <cstdio>

namespace uidoc {

namespace {

std::FILE* stream(FileHandle file) { return reinterpret_cast<std::FILE*>(file); }

}  // namespace

FileHandle FileInterface::Open(const std::string& path) {
    return reinterpret_cast<FileHandle>(std::fopen(path.c_str(), "rb"));
}

void FileInterface::Close(FileHandle file) {
    if (file != 0) {
        std::fclose(stream(file));
    }
}

std::size_t FileInterface::Read(void* buffer, std::size_t size, FileHandle file) {
    return file == 0 ? 0 : std::fread(buffer, 1, size, stream(file));
}

bool FileInterface::Seek(FileHandle file, long offset, int origin) {
    return file != 0 && std::fseek(stream(file), offset, origin) == 0;
}

std::size_t FileInterface::Tell(FileHandle file) {
    if (file == 0) {
        return 0;
    }
    const long position = std::ftell(stream(file));
    return position < 0 ? 0 : static_cast<std::size_t>(position);
}

// Saves the position, seeks to the end to read the size, then seeks back; a failed seek to the end
// gives 0.
std::size_t FileInterface::Length(FileHandle file) {
    const std::size_t position = Tell(file);
    if (!Seek(file, 0, SEEK_END)) {
        return 0;
    }
    const std::size_t length = Tell(file);
    Seek(file, static_cast<long>(position), SEEK_SET);
    return length;
}

bool FileInterface::LoadFile(const std::string& path, std::string& out_data) {
    const FileHandle file = Open(path);
    if (file == 0) {
        return false;
    }
    out_data.resize(Length(file));
    const std::size_t read = Read(out_data.data(), out_data.size(), file);
    Close(file);
    // The read count, not the measured length, sets the final size, so a short read shortens the
    // data while the call still returns true.
    out_data.resize(read);
    return true;
}

}  // namespace uidoc
