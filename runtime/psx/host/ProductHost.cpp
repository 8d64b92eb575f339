/*
 * Turns the command line into one of three run modes and maps each mode's end into the process's
 * exit code. With no argument, a catalog of one title runs that title directly; a larger catalog
 * runs the selector loop. A single argument that does not start with '-' runs that executable, and
 * "--help" or "-h" prints usage. The shared process objects are made lazily by process(), and
 * sessions reach them through the services pointers. Both the single-title mode and the selector
 * provision executables, and they fall back to first-run setup when no title can start.
 */
#include "psx/host/ProductHost.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "psx/cd/Disc.h"
#include "psx/config/number_text.h"
#include "psx/debug/memory_census.h"
#include "psx/host/ExecutableProvisioning.h"
#include "psx/host/ExecutableSelection.h"
#include "psx/host/PickerContent.h"
#include "psx/host/PickerRuntime.h"
#include "psx/host/PickerSession.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleCatalog.h"
#include "psx/host/video_driver.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kCli{"cli"};
constinit const keplin::Channel kHost{"host"};

}  // namespace

ProductHost::Process::Process(const TitleCatalog& catalog, const psx::config::Config& config)
    : config(config), productName(catalog.productName()), budget(RunBudget::fromConfig(config)) {
    services.config = &this->config;
    services.device = &device;
    services.input = &input;
    services.quitRequested = &quitRequested;
    services.budget = &budget;
    input.setQuitFlag(&quitRequested);
    device.setWindowTitle(productName.c_str());
    psx::debug::armMemoryCensus();
    // A title reads its disc variable only when it boots, and one that never
    // boots in this process not at all: the audit must know every title's
    // variable as the title's already.
    for (const TitleIdentity& title : catalog.titles()) {
        // Titles without a disc variable are skipped.
        if (title.discEnvVar != nullptr) {
            psx::config::declare_launch_setting(title.discEnvVar);
        }
    }
    psx::config::declare_launch_setting(psx::cd::Disc::kAnyDiscVar);
    // The knob report waits for the first machine's boot: only then has the
    // settings file been read, and its values are the ones in force.
    keplin::info("cfg", "launch config: {}", this->config.describe());
}

// Detaches the quit flag from the input before the members are destroyed.
ProductHost::Process::~Process() { input.setQuitFlag(nullptr); }

ProductHost::ProductHost(const TitleCatalog& catalog, FirstRunSetup::Chooser chooser)
    : catalog(catalog), chooser(std::move(chooser)), config(psx::config::Config::fromEnvironment()) {}

ProductHost::~ProductHost() = default;

ProductHost::Process& ProductHost::process() {
    // Built once, on first call; later calls return the same objects.
    if (process_ == nullptr) {
        process_ = std::make_unique<Process>(catalog, config);
    }
    return *process_;
}

int ProductHost::run(int argc, char** argv) {
    // Falls back to "product" when the platform passes no argv[0].
    const char* program = argc > 0 ? argv[0] : "product";
    chooseVideoDriver();
    if (config.package) {
        psx::config::applyPackagedDefaults(config.package->dataDirectory);
    }
    if (argc <= 1) {
        return catalog.titles().size() == 1 ? runOnlyTitle() : runSelector();
    }
    // The argument is read only when there is exactly one. "prog a b" leaves it empty, and the
    // check below refuses. "prog -x" is refused as an option that is not known.
    const std::string_view argument = argc == 2 ? argv[1] : "";
    if (argument == "--help" || argument == "-h") {
        printUsage(program);
        return kExitOk;
    }
    if (argc != 2 || argument.starts_with('-')) {
        keplin::error(kCli, "unexpected arguments; see {} --help", program);
        return kExitRefused;
    }
    // An explicit path skips user-data entry, provisioning and first-run setup.
    return runExecutable(argument);
}

void ProductHost::printUsage(const char* program) const {
    const std::filesystem::path root = catalog.provisioningRoot();
    keplin::info(kCli, "Usage: {} [executable]", std::filesystem::path(program).filename().string());
    if (catalog.titles().size() == 1) {
        const TitleIdentity& only = catalog.titles().front();
        keplin::info(kCli, "With no argument: {} from {}.", only.displayName, only.defaultExecutable(root).string());
    } else {
        keplin::info(kCli, "With no argument: the {} title selector over {}, then the chosen title, in this process.",
                     catalog.productName(), root.string());
    }
    keplin::info(kCli, "With an executable: run exactly that serial-identified executable (maintainer override).");
    keplin::info(kCli, "Titles:");
    for (const TitleIdentity& title : catalog.titles()) {
        keplin::info(kCli, "  {} ({})", title.displayName, title.serial);
    }
    keplin::info(kCli, "Options: -h, --help  Show this help and exit.");
}

int ProductHost::runOnlyTitle() {
    const TitleIdentity& title = catalog.titles().front();
    // In a packaged run, the working directory moves to the user-data directory before anything is
    // provisioned; failing that refuses the run.
    if (config.package && !enterUserData(config.package->root)) {
        return kExitRefused;
    }
    const std::filesystem::path executable = title.defaultExecutable(catalog.provisioningRoot());
    // An executable extracted on an earlier run still needs its disc at
    // hand, or the game would start with an empty drive.
    const ProvisioningResult provisioning = provisionExecutable(title, executable);
    // The disc is at hand and holds the title: no disc the player could
    // choose would help, and the cause is logged.
    if (provisioning.outcome == Provisioning::unwritable) {
        return kExitRefused;
    }
    // Any other problem goes through first-run setup. Closing it exits with 0. Once it is ready,
    // the executable is provisioned again and that result is not checked here; runExecutable
    // refuses if the file still cannot be used.
    if (!provisioning.problem.empty()) {
        switch (FirstRunSetup(title, chooser).run(psx::config::show_window(), provisioning.discCause())) {
            case FirstRunSetup::Outcome::closed:
                return kExitOk;
            case FirstRunSetup::Outcome::failed:
                return kExitRefused;
            case FirstRunSetup::Outcome::ready:
                provisionExecutable(title, executable);
                break;
        }
    }
    return runExecutable(executable);
}

int ProductHost::runExecutable(const std::filesystem::path& path) {
    // The selection identifies which catalog title the file is, and its bytes move into the
    // availability record.
    SelectionResult selection = selectExecutableFile(path, catalog.titles());
    if (!selection) {
        keplin::error("boot", "{}", selection.message);
        return kExitRefused;
    }
    const TitleAvailability availability{
        .identity = selection.identity,
        .index = selection.index,
        .executable = path,
        .bytes = std::move(selection.bytes),
        .state = AvailabilityState::available,
        .reason = {},
    };
    Process& objects = process();
    TitleSession::EndReason end;
    bool stateRefused = false;
    {
        TitleSession session(catalog, availability, TitleSession::Role::mainWindow, false, objects.services);
        end = runToEnd(session);
        stateRefused = session.configuredStateRefused();
    }
    switch (end) {
        case TitleSession::EndReason::notStarted:
            return stateRefused ? kExitStateRefused : kExitRefused;
        case TitleSession::EndReason::deviceFault:
            return endOnDrawFault();
        // Every other end reason counts as a normal exit.
        default:
            return kExitOk;
    }
}

int ProductHost::runSelector() {
    // The process objects are made before the user-data check in this mode.
    Process& objects = process();
    if (config.package && !enterUserData(config.package->root)) {
        return kExitRefused;
    }
    // A single runtime serves every picker session in the loop below; each session binds its
    // content and unbinds it again.
    PickerRuntime runtime;
    std::vector<ProvisioningResult> provisioned;
    // Results are kept in catalog order. The loop below pairs provisioned[i] with titles[i] by
    // index.
    for (const TitleIdentity& title : catalog.titles()) {
        provisioned.push_back(provisionExecutable(title, title.defaultExecutable(catalog.provisioningRoot())));
    }
    const TitleAvailabilityProbe probe(catalog.provisioningRoot(), catalog.titles());
    const std::vector<TitleAvailability> titles = probe.probe();
    const bool anyAvailable =
        std::any_of(titles.begin(), titles.end(), [](const TitleAvailability& title) { return title.available(); });
    // A title whose executable is in place but refused has its cause from the probe.
    std::vector<std::string> causes;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // A title whose executable is missing gets its disc cause; any other title gets the
        // probe's refusal reason.
        causes.emplace_back(
            provisioned[i].outcome == Provisioning::missing
                ? std::string(provisioned[i].discCause())
                : fmt::format("{} cannot start: {}", titles[i].identity->displayName, titles[i].reason));
    }
    // With no title available, first-run setup is tried. If it provisions nothing, the exit is
    // refused when some executable could not be written, and 0 otherwise.
    if (!anyAvailable && !firstRun(provisioned, causes)) {
        const bool anyUnwritable = std::any_of(provisioned.begin(), provisioned.end(), [](const auto& result) {
            return result.outcome == Provisioning::unwritable;
        });
        return anyUnwritable ? kExitRefused : kExitOk;
    }
    for (;;) {
        // Availability and the picker_titles setting are read again each round, so a return to the
        // selector sees what changed. The list splits on commas, spaces and tabs.
        const std::vector<TitleAvailability> probed = probe.probe();
        const std::string wantedText = psx::config::picker_titles();
        const std::vector<std::string_view> wanted = psx::config::splitList(wantedText, ", \t");
        const PickerContent content(probed, wanted);
        // The picker is destroyed at the end of each round, which unbinds the content. The chosen
        // session was moved out into result and lives on.
        PickerSession picker(runtime, catalog, content, objects.services);
        PickerSession::Result result = picker.run();
        if (result.outcome == PickerSession::Result::Outcome::drawFault) {
            return endOnDrawFault();
        }
        // No session means the picker ended on its budget or on a quit.
        if (result.session == nullptr) {
            return kExitOk;
        }
        TitleSession& chosen = *result.session;
        keplin::info(kHost, "starting {} ({})", chosen.title().displayName, chosen.title().serial);
        switch (runToEnd(chosen)) {
            case TitleSession::EndReason::notStarted:
                return chosen.configuredStateRefused() ? kExitStateRefused : kExitRefused;
            case TitleSession::EndReason::deviceFault:
                return endOnDrawFault();
            case TitleSession::EndReason::returnToSelector:
            // Both of these reopen a fresh picker; any end reason not listed exits with 0.
            case TitleSession::EndReason::titleEnded:
                continue;
            default:
                return kExitOk;
        }
    }
}

bool ProductHost::enterUserData(const std::filesystem::path& packageRoot) const {
    // This reason is reported when the executable path or the user-data directory cannot be found.
    std::string reason = "no user-data directory";
    const std::optional<std::filesystem::path> program = keplin::platform::executable_path();
    const std::optional<std::filesystem::path> directory =
        program ? keplin::platform::user_data_directory(program->stem().string()) : std::nullopt;
    if (directory) {
        if (std::string error; keplin::platform::ensure_user_data_directory(*directory, error)) {
            std::error_code failure;
            // The error_code overload reports failure instead of throwing.
            std::filesystem::current_path(*directory, failure);
            if (failure) {
                keplin::error(kHost, "cannot enter {}: {}", directory->string(), failure.message());
                return false;
            }
            keplin::info(kHost, "packaged run from {}; data in {}", packageRoot.string(), directory->string());
            return true;
        } else {
            reason = error;
        }
    }
    keplin::error(kHost, "{} cannot keep its data: {}", catalog.productName(), reason);
    return false;
}

bool ProductHost::firstRun(const std::vector<ProvisioningResult>& provisioning,
                           const std::vector<std::string>& causes) const {
    bool provisioned = false;
    for (std::size_t i = 0; i < catalog.titles().size(); ++i) {
        const TitleIdentity& title = catalog.titles()[i];
        // Its disc is at hand: only the place of its executable is at fault.
        if (provisioning[i].outcome == Provisioning::unwritable) {
            continue;
        }
        // A setup that is not ready moves on to the next title; every remaining title still gets
        // its own setup.
        if (FirstRunSetup(title, chooser).run(psx::config::show_window(), causes[i]) != FirstRunSetup::Outcome::ready) {
            continue;
        }
        // Any title that ends up provisioned with something other than missing makes the result
        // true.
        if (provisionExecutable(title, title.defaultExecutable(catalog.provisioningRoot())).outcome !=
            Provisioning::missing) {
            provisioned = true;
        }
    }
    return provisioned;
}

int ProductHost::endOnDrawFault() {
    // The player is told of the fault first, then the process exits with kExitDrawFault.
    process().device.reportFaultToPlayer();
    return kExitDrawFault;
}

TitleSession::EndReason ProductHost::runToEnd(TitleSession& session) {
    if (!session.boot()) {
        // When the configured state was refused, no boot error is logged here.
        if (!session.configuredStateRefused()) {
            keplin::error("boot", "{} could not be started", session.title().displayName);
        }
        return TitleSession::EndReason::notStarted;
    }
    // The debug endpoint is claimed only after a successful boot. The loop then steps until the
    // session reports an end reason other than none.
    session.claimDebugEndpoint();
    while (session.end() == TitleSession::EndReason::none) {
        session.step();
    }
    return session.end();
}

}  // namespace psx::host
