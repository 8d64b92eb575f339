/*
 * Searches one ISO 9660 directory sector for a named record and reads that record's extent. Names
 * are compared without regard to case, with any ';' version suffix dropped from both sides.
 */
#include "psx/cd/iso_directory.h"

#include "keplin/little_endian.h"

namespace psx::cd {
namespace {

// Byte offsets within a record: the name length byte, the name, the location field and the size
// field.
constexpr std::size_t kRecordNameLength = 32;
constexpr std::size_t kRecordName = 33;
constexpr std::size_t kRecordExtent = 2;
constexpr std::size_t kRecordSize = 10;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Without a ';', find returns npos and the whole name is kept.
std::string_view beforeVersion(std::string_view name) { return name.substr(0, name.find(';')); }

}  // namespace

IsoExtent recordExtent(const std::uint8_t* record) {
    return IsoExtent{keplin::load_le32(record + kRecordExtent), keplin::load_le32(record + kRecordSize)};
}

bool isoNamesMatch(std::string_view recordName, std::string_view wanted) {
    recordName = beforeVersion(recordName);
    wanted = beforeVersion(wanted);
    if (recordName.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (upper(recordName[i]) != upper(wanted[i])) {
            return false;
        }
    }
    return true;
}

std::optional<IsoExtent> findDirectoryRecord(std::span<const std::uint8_t, kIsoSectorBytes> sector,
                                             std::string_view wanted) {
    for (std::size_t at = 0; at < kIsoSectorBytes;) {
        const std::size_t length = sector[at];
        // The byte at `at` is the record's length. A record must be longer than 33 bytes, so at
        // least one name byte fits before its end.
        if (length == 0 || at + length > kIsoSectorBytes || length <= kRecordName) {
            return std::nullopt;
        }
        const std::uint8_t* record = sector.data() + at;
        const std::size_t nameLength = record[kRecordNameLength];
        if (kRecordName + nameLength > length) {
            return std::nullopt;
        }
        const std::string_view name(reinterpret_cast<const char*>(record + kRecordName), nameLength);
        if (isoNamesMatch(name, wanted)) {
            return recordExtent(record);
        }
        // The first matching record wins; any later duplicates are never reached.
        at += length;
    }
    return std::nullopt;
}

}  // namespace psx::cd
