/*
 * The blob save, load and validate members of FrameRecord, kept apart from its recording members.
 */
#include "psx/present/FrameRecord.h"

namespace psx::present {

void FrameRecord::save(psx::platform::BlobWriter&) const {}
bool FrameRecord::load(psx::platform::BlobReader&, std::string&) { return false; }
bool FrameRecord::validate(std::string&) { return true; }

}  // namespace psx::present
