/*
 * Implements the document layer's file callbacks over two kinds of open file: a copy of
 * compiled-in text read from memory, and a binary stream on disk. Open picks the kind by the
 * file's name, stores the file and returns its slot index plus one. Read, Seek and Tell look up
 * the slot and forward the call, answering 0 or false for a handle that is bad or closed.
 */
#include "setup_ui/SetupFileInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "setup_ui/Assets.h"

namespace setup_ui {

class SetupFileInterface::MemoryFile : public Base {
public:
    explicit MemoryFile(std::string_view text) : text_(text) {}

    std::size_t Read(void* buffer, std::size_t size) override {
        // Seek never moves past the end, so the remaining count cannot underflow; at the end, a
        // read returns 0.
        const std::size_t count = std::min(size, text_.size() - position_);
        std::memcpy(buffer, text_.data() + position_, count);
        position_ += count;
        return count;
    }
    bool Seek(long offset, int origin) override {
        long base = 0;
        if (origin == SEEK_CUR) {
            base = static_cast<long>(position_);
        } else if (origin == SEEK_END) {
            base = static_cast<long>(text_.size());
        } else if (origin != SEEK_SET) {
            return false;
        }
        const long target = base + offset;
        // A target outside 0 to the text's size fails and leaves the position unchanged; seeking
        // exactly to the end is allowed.
        if (target < 0 || target > static_cast<long>(text_.size())) {
            return false;
        }
        position_ = static_cast<std::size_t>(target);
        return true;
    }
    std::size_t Tell() override { return position_; }

private:
    std::string text_;
    std::size_t position_ = 0;
};

class SetupFileInterface::FileFile : public Base {
public:
    explicit FileFile(const std::string& path) : stream_(path, std::ios::binary) {}
    bool opened() const { return stream_.is_open(); }

    std::size_t Read(void* buffer, std::size_t size) override {
        stream_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(stream_.gcount());
    }
    bool Seek(long offset, int origin) override {
        // Clears the end-of-file flag that a read to the end leaves behind, which would otherwise
        // make seekg fail.
        stream_.clear();
        // An unknown origin is taken as SEEK_SET, whereas MemoryFile refuses it.
        const std::ios::seekdir direction = origin == SEEK_CUR   ? std::ios::cur
                                            : origin == SEEK_END ? std::ios::end
                                                                 : std::ios::beg;
        stream_.seekg(offset, direction);
        return stream_.good();
    }
    std::size_t Tell() override {
        const std::streamoff position = stream_.tellg();
        // tellg gives -1 after a failure, which is reported as 0.
        return position < 0 ? 0 : static_cast<std::size_t>(position);
    }

private:
    std::ifstream stream_;
};

uidoc::FileHandle SetupFileInterface::Open(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // The name after the last slash or backslash decides, so "ui/setup.rml" and "setup.rml" both
    // get the compiled-in text.
    const std::string_view name = slash == std::string::npos ? path : std::string_view(path).substr(slash + 1);
    std::unique_ptr<Base> opened;
    if (name == "setup.rml") {
        opened = std::make_unique<MemoryFile>(assets::kDocumentRml);
    } else if (name == "setup.rcss") {
        opened = std::make_unique<MemoryFile>(assets::kDocumentRcss);
    } else if (auto disk = std::make_unique<FileFile>(path); disk->opened()) {
        opened = std::move(disk);
    } else {
        // 0 is the failure handle, and no slot is used.
        return 0;
    }
    files_.push_back(std::move(opened));
    return files_.size();
}

void SetupFileInterface::Close(uidoc::FileHandle handle) {
    if (handle != 0 && handle <= files_.size()) {
        // The emptied slot stays, so later handles keep their indices and a closed handle looks up
        // null.
        files_[handle - 1].reset();
    }
}

SetupFileInterface::Base* SetupFileInterface::file(uidoc::FileHandle handle) const {
    return handle == 0 || handle > files_.size() ? nullptr : files_[handle - 1].get();
}

std::size_t SetupFileInterface::Read(void* buffer, std::size_t size, uidoc::FileHandle handle) {
    Base* open = file(handle);
    return open == nullptr ? 0 : open->Read(buffer, size);
}

bool SetupFileInterface::Seek(uidoc::FileHandle handle, long offset, int origin) {
    Base* open = file(handle);
    return open != nullptr && open->Seek(offset, origin);
}

std::size_t SetupFileInterface::Tell(uidoc::FileHandle handle) {
    Base* open = file(handle);
    return open == nullptr ? 0 : open->Tell();
}

}  // namespace setup_ui
