#pragma once

namespace psx::cpu {

// The machine's single pending exit request and the budget of an
// unsuspendable scope. The guest executor's issue fills it in.
class ExecutionControl {};

}  // namespace psx::cpu
