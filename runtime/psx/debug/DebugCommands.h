#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "psx/debug/CommandArgs.h"
#include "psx/debug/ConsoleReach.h"
#include "psx/debug/VerbPath.h"

class Core;

namespace psx::debug {

// A verb's line in a help listing.
struct VerbUsage {
    std::string_view usage;
    std::string_view help;
};

// Where a command line came from. Lines from the loopback endpoint may come
// from any local program, so the paths they name are held as VerbPath says;
// the console's lines are the developer's own.
enum class LineSource : std::uint8_t {
    console,
    http,
};

// Called once per reply line, without a line end.
using ReplyFunction = std::function<void(std::string_view)>;

// The developer verbs of a running machine: one fixed table, searched in
// order before the title's own debug menu. Built with what its machine's
// console may reach; a handler finds everything through its Call.
class DebugCommands {
public:
    struct Call {
        Core& core;  // the machine the verb acts on
        const CommandArgs& args;
        const ReplyFunction& reply;
        DebugCommands& commands;
        LineSource source = LineSource::console;
    };

    using Handler = void (*)(const Call&);

    struct Verb {
        std::string_view name;
        std::string_view usage;
        std::string_view help;
        Handler handler;
        // Reads no machine state: the picker runs it even while its focused panel has no machine.
        bool hostOnly;
    };

    static constexpr std::size_t kVerbCount = 46;
    static const std::array<Verb, kVerbCount> kVerbs;

    explicit DebugCommands(const ConsoleReach& reach) : reach_(reach) {}

    // True when a table verb ran on this console's machine, whatever it
    // replied; otherwise what the title's debug menu made of the line (its
    // reply already sent).
    bool run(const CommandArgs& args, const ReplyFunction& reply, LineSource source = LineSource::console);
    const ConsoleReach& reach() const { return reach_; }

    // The extra verbs, the table, then the title's verbs, one line each.
    static void help(const Core& core, std::span<const VerbUsage> extra, const ReplyFunction& reply);
    // False only for a host-only table verb.
    static bool reachesMachine(std::string_view verb);

private:
    ConsoleReach reach_;
};

// Each line of a multi-line text; no empty last line for a final line feed.
void replyLines(std::string_view text, const ReplyFunction& reply);

// What the call's console reaches beside the machine.
inline const ConsoleReach& reachOf(const DebugCommands::Call& call) { return call.commands.reach(); }

// Word i as a path, or the fallback when the line is shorter. A path from
// the loopback endpoint is held as VerbPath says, or refused in a reply (the
// result is then empty); a fallback outside the endpoint's own directory is
// taken there, by its file name, for the endpoint.
std::optional<VerbPath> pathOr(const DebugCommands::Call& call, std::size_t i, std::string_view fallback,
                               VerbPath::Use use = VerbPath::Use::writeFile);
// The path a verb writes when given none: the fallback, held as pathOr holds it.
std::optional<VerbPath> defaultPath(const DebugCommands::Call& call, std::string_view fallback,
                                    VerbPath::Use use = VerbPath::Use::writeFile);
// Word i as a path the verb cannot do without: a missing word replies
// `usage` as it stands; the endpoint's paths are held as in pathOr.
std::optional<VerbPath> requiredPath(const DebugCommands::Call& call, std::size_t i, std::string_view usage,
                                     VerbPath::Use use = VerbPath::Use::writeFile);
// A file the verb writes beside its path (the path and a suffix), under the
// same checks; false once refused in a reply.
bool besidePathAllowed(const DebugCommands::Call& call, const VerbPath& path, std::string_view suffix);

}  // namespace psx::debug
