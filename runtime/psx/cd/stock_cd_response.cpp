/*
 * Builds the result record the native CD library returns for a command and publishes it to the
 * guest's result address. Position queries (GetlocL, GetlocP) copy from the controller, while
 * GetTN and GetTD read the disc's table of contents; every other command gets an all-zero record.
 * beginStockCommand first resets the Cd's stored response, fills it only when a query succeeds,
 * and publishes whether or not it succeeded. A refused query is logged with its cause and reported
 * as false.
 */
#include "psx/cd/stock_cd_response.h"

#include <optional>

#include "keplin/log.h"
#include "psx/cd/Cd.h"
#include "psx/cd/CdController.h"
#include "psx/cd/cd_commands.h"
#include "psx/cd/disc_toc.h"
#include "psx/cd/log_channels.h"
#include "psx/core/Core.h"

namespace psx::cd {
namespace {

using Record = std::array<std::uint8_t, 8>;

constexpr std::string_view kNoHeader = "no sector header is latched";
constexpr std::string_view kNoToc = "the disc TOC, track or layout is unavailable";

// GetTN asks the disc for its first and last track; any other command reaching here reads the
// wanted track number as one byte at the guest address in `parameters`. It fails with no disc,
// with a zero address, or when the TOC lookup fails. Byte 0 is the controller status and bytes 1
// and 2 are the BCD pair; the remaining bytes stay zero.
bool answerTableOfContents(Core& core, StockCommand command, Record& record) {
    CdController& controller = *core.devices.cdController;
    Disc* const disc = controller.disc();
    if (disc == nullptr) {
        return false;
    }
    psx::disc_toc::BcdPair pair;
    if (command.command == kCdGetTN) {
        if (!psx::disc_toc::track_range(*disc, pair)) {
            return false;
        }
    } else if (command.parameters == 0 ||
               !psx::disc_toc::track_start(*disc, static_cast<std::uint8_t>(core.mem_r8(command.parameters)), pair)) {
        return false;
    }
    record[0] = controller.status();
    record[1] = pair.first;
    record[2] = pair.second;
    return true;
}

// The answer of a query, or none when it fails.
std::optional<Record> answerQuery(Core& core, StockCommand command) {
    // Zero-initialised so that bytes a query does not write, and the whole record on failure, read
    // as 0.
    Record record{};
    const CdController& controller = *core.devices.cdController;
    const bool answered = command.command == kCdGetlocL   ? controller.getlocL(record.data())
                          : command.command == kCdGetlocP ? controller.getlocP(record.data())
                                                          : answerTableOfContents(core, command, record);
    return answered ? std::optional<Record>(record) : std::nullopt;
}

bool isQuery(std::uint8_t command) {
    return command == kCdGetlocL || command == kCdGetlocP || command == kCdGetTN || command == kCdGetTD;
}

}  // namespace

bool beginStockCommand(Core& core, StockCommand command, std::uint32_t result) {
    Cd& cd = *core.devices.cd;
    // Reset happens before any branch, so a refused query leaves an empty record and hasResponse
    // false rather than the previous command's answer.
    cd.response = {};
    cd.hasResponse = false;
    if (!isQuery(command.command)) {
        // Non-queries publish the zero record and always count as answered.
        cd.response.publish(core, result);
        return true;
    }
    const std::optional<Record> answer = answerQuery(core, command);
    if (!answer) {
        cd.response.publish(core, result);
        keplin::error(channel::kCd, "stock command 0x{:02X} refused: {}", command.command,
                      command.command == kCdGetlocL ? kNoHeader : kNoToc);
        return false;
    }
    cd.response.bytes = *answer;
    cd.hasResponse = true;
    cd.response.publish(core, result);
    return true;
}

}  // namespace psx::cd
