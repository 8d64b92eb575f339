#pragma once

namespace psx::gpu {

// The ordering tables the title names. Its GPU capture issue fills it in.
class OtTables {};

}  // namespace psx::gpu
