#pragma once

#include <cstddef>

// What a test sees and does of the channel lists that name tests read
// without the log mutex (log.cpp): a reader slowed between taking the
// current list and reading it must still find it whole, however often the
// list changes meanwhile.
namespace keplin::detail {

// Called, when set, by every name test after it has taken the current list
// and before it reads it; null (the default) in the product.
void set_name_test_pause(void (*pause)());

// Superseded lists kept because a reader may still hold one.
std::size_t kept_channel_snapshots();

}  // namespace keplin::detail
