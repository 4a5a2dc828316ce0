#pragma once

#include "cli/Job.h"

namespace flc::flctool {

/// `flc monitor`: the plant monitor, a long-running job that reads its own options and sets up
/// its own signal handling.
class MonitorJob final : public cli::Job {
public:
    MonitorJob();

    [[nodiscard]] bool ownsCommandLine() const override { return true; }
    [[nodiscard]] int runAlone(const std::vector<std::string>& args) override;
    /// Reached only when flc options came before the word monitor.
    [[nodiscard]] cli::ExitCode run(cli::JobRun& run) override;
};

} // namespace flc::flctool
