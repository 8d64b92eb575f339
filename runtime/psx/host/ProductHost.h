#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "psx/config/config.h"
#include "psx/host/ExecutableProvisioning.h"
#include "psx/host/FirstRunSetup.h"
#include "psx/host/RunBudget.h"
#include "psx/host/SessionServices.h"
#include "psx/host/TitleSession.h"
#include "psx/input/HostInput.h"
#include "psx/platform/Watchdog.h"
#include "psx/render/RenderDevice.h"

namespace psx::host {

class TitleCatalog;

// The program's outermost layer: turns the command line into a run mode and
// the process's exit code, and keeps the process objects every session of
// the process shares. Main thread only.
class ProductHost {
public:
    // Process exit codes.
    static constexpr int kExitOk = 0;
    static constexpr int kExitStateRefused = 1;  // the configured save state cannot be applied
    static constexpr int kExitRefused = 2;       // arguments, executable, start-up or first run
    static constexpr int kExitDrawFault = 3;

    // Made at most once, on first need, so that a run refused early opens no
    // window; destroyed in reverse member order after every session.
    struct Process {
        Process(const TitleCatalog& catalog, const psx::config::Config& config);
        ~Process();
        Process(const Process&) = delete;
        Process& operator=(const Process&) = delete;

        psx::config::Config config;
        psx::render::RenderDevice device;
        std::string productName;
        bool quitRequested = false;
        psx::input::HostInput input;
        RunBudget budget;
        SessionServices services;
        psx::platform::Watchdog watchdog;
    };

    // The catalog outlives the host. Every first-run setup asks the chooser
    // for a disc image; without one, the desktop's file dialog.
    explicit ProductHost(const TitleCatalog& catalog, FirstRunSetup::Chooser chooser = {});
    ~ProductHost();
    ProductHost(const ProductHost&) = delete;
    ProductHost& operator=(const ProductHost&) = delete;

    int run(int argc, char** argv);

private:
    Process& process();
    int runOnlyTitle();
    int runSelector();
    int runExecutable(const std::filesystem::path& path);
    void printUsage(const char* program) const;
    bool enterUserData(const std::filesystem::path& packageRoot) const;
    // Runs the first-run setup of every title whose disc could help, that is
    // all but those whose executable cannot be written; `causes` says, per
    // title in catalog order, what made its image or executable unusable
    // (empty when no disc is known). True when one title was provisioned.
    bool firstRun(const std::vector<ProvisioningResult>& provisioning, const std::vector<std::string>& causes) const;
    int endOnDrawFault();
    // The session's end reason, or notStarted when it could not boot.
    TitleSession::EndReason runToEnd(TitleSession& session);

    const TitleCatalog& catalog;
    FirstRunSetup::Chooser chooser;
    psx::config::Config config;
    std::unique_ptr<Process> process_;
};

}  // namespace psx::host
