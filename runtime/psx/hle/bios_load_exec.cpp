/*
 * Serves LoadExec by checking the guest's filename and stack request, reading the named file
 * through the bound FileReader and loading it as a PS-X EXE. Every refusal goes through refuse,
 * which logs the reason and sets v0 to 0xFFFFFFFF. The checks run in a fixed order: name readable,
 * non-empty and within the limit, then stack in guest memory, reader bound, file read and image
 * loaded. This function writes sp and fp only after the image has loaded. On success it asks the
 * current run to exit and resume at the new entry point.
 */
#include "psx/hle/bios_load_exec.h"

#include <algorithm>
#include <optional>
#include <string>

#include "cpu/execution.h"
#include "keplin/log.h"
#include "psx/cd/disc_provision.h"
#include "psx/core/Core.h"
#include "psx/core/guest_string.h"
#include "psx/cpu/psx_exe.h"
#include "psx/hle/gpr.h"
#include "psx/hle/log_channels.h"

namespace psx::hle {
namespace {

using namespace gpr;

constexpr std::size_t kNameLimit = 255;

// Everything after the device prefix ("cdrom:"), with backslashes for separators.
std::string discPath(std::string_view name) {
    // Only the first colon counts, so "cdrom:/GAME/MAIN.EXE" becomes "\GAME\MAIN.EXE"; a name with
    // no colon is kept whole and only has its slashes turned.
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        name.remove_prefix(colon + 1);
    }
    std::string path(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Always returns true so callers can return its result directly: a refused LoadExec still counts
// as served, with v0 telling the guest it failed.
bool refuse(Core& core, std::string_view reason) {
    keplin::error(channel::kHle, "LoadExec refused: {}", reason);
    core.gpr(kV0) = 0xFFFFFFFF;
    return true;
}

// The stack top a1 + a2 when the caller names one; none when it is not guest memory.
std::optional<unsigned> requestedStackTop(Core& core, unsigned base, unsigned offset) {
    // The sum is taken in 64 bits so a base and offset that wrap are refused rather than landing
    // low; e.g. 0xFFFFFFF0 + 0x20 = 0x100000010 fails here. The probe asks for four bytes at the
    // top itself.
    const std::uint64_t top = std::uint64_t{base} + offset;
    if (top > 0xFFFFFFFF || core.host_ptr({static_cast<std::uint32_t>(top), 4}) == nullptr) {
        return std::nullopt;
    }
    return static_cast<unsigned>(top);
}

}  // namespace

bool dispatchLoadExec(Core& core, const Hle::FileReader& reader) {
    const unsigned nameAddress = core.gpr(kA0);
    const unsigned stackBase = core.gpr(kA1);
    const unsigned stackOffset = core.gpr(kA2);
    // One byte past the limit tells a name that is too long from one that just fits.
    const std::optional<std::string> read = psx::readGuestString(core, nameAddress, kNameLimit + 1);
    if (!read) {
        return refuse(core, fmt::format("the filename at 0x{:08X} {}", nameAddress, psx::kUnmappedStringReason));
    }
    if (read->empty()) {
        return refuse(core, fmt::format("the filename pointer 0x{:08X} is empty or unreadable", nameAddress));
    }
    if (read->size() > kNameLimit) {
        return refuse(core, fmt::format("the filename at 0x{:08X} exceeds {} bytes", nameAddress, kNameLimit));
    }
    const std::string_view name(*read);
    std::optional<unsigned> stackTop;
    // A base of 0 means no stack request; the offset is then neither checked nor used.
    if (stackBase != 0) {
        stackTop = requestedStackTop(core, stackBase, stackOffset);
        if (!stackTop) {
            return refuse(core, fmt::format("its stack (base 0x{:08X}, offset 0x{:X}) is not guest memory", stackBase,
                                            stackOffset));
        }
    }
    const std::string path = discPath(name);
    // Tested after the name and stack checks, so those refusals are reported even when no disc is
    // bound.
    if (!reader) {
        return refuse(core, fmt::format("no CD device is bound to this Core, so '{}' cannot be read", name));
    }
    std::vector<std::uint8_t> bytes;
    std::string readRefusal;
    if (!reader(path.c_str(), bytes, readRefusal)) {
        return refuse(core, fmt::format("'{}' is not readable from the disc as {}: {}", name, path, readRefusal));
    }
    const psx::cpu::PsxExeLoad load = psx::cpu::loadTopLevelPsxExe(core, bytes, name);
    if (!load.ok) {
        return refuse(core, fmt::format("'{}': {}", name, load.error));
    }
    // sp and fp both take the requested top; without a request they keep whatever the loader left.
    if (stackTop) {
        core.gpr(kSp) = *stackTop;
        core.gpr(kFp) = *stackTop;
    }
    core.gpr(kV0) = 0;
    keplin::info(channel::kHle, "LoadExec '{}': loaded at 0x{:08X}, entry 0x{:08X}, gp 0x{:08X}, sp 0x{:08X}", name,
                 load.image.textAddress, load.image.entryPc, load.image.gp, core.gpr(kSp));
    // The run ends as a guest_return whose target is the new entry, so execution continues there
    // instead of returning to LoadExec's caller.
    psx::cpu::requestExecutionExit(
        core, psx::cpu::ExecutionResult{psx::cpu::ExecutionExitReason::guest_return, load.image.entryPc, 0, {}});
    return true;
}

Hle::FileReader discFileReader(psx::cd::Disc& disc) {
    // The lambda holds the Disc by reference, so the reader must not be called after that Disc is
    // destroyed.
    return [&disc](const char* path, std::vector<std::uint8_t>& bytes, std::string& refusal) {
        return psx::cd::readDiscFile(disc, path, bytes, refusal);
    };
}

}  // namespace psx::hle
