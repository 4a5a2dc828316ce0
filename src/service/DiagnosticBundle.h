#pragma once

#include "laser/LaserStatus.h"
#include "laser/VersionInfo.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace flc::service {

/// What goes into a diagnostic bundle. An empty text leaves its file out; contents.txt says
/// which were left out.
struct BundleInputs {
    /// The program's settings file; left out when it does not exist.
    std::filesystem::path settingsFile;
    std::string identity;
    std::string versions;
    /// Trace lines of the last exchanges.
    std::string trace;
    std::string eventLogCsv;
    /// Why the event log is left out when there is no CSV; by default it was not downloaded.
    std::string eventLogLeftOut;
    std::vector<std::string> linkEvents;
    /// The event logger's current file, when the logger has one open.
    std::optional<std::filesystem::path> loggerFile;
};

struct BundleResult {
    enum class Status { Written, CannotWrite };
    Status status = Status::Written;
    std::string detail;             ///< why it could not be written
    std::vector<std::string> files; ///< archive member names, in order
};

/// Writes one ustar archive (through a temporary file renamed over `path`, so a failed write
/// never leaves half a bundle) with everything a support engineer asks for first.
class DiagnosticBundle {
public:
    static constexpr const char* kFolder = "flc-diagnostics/";

    [[nodiscard]] static BundleResult write(const std::string& path, const BundleInputs& inputs,
                                            std::int64_t unixTime);

    /// The laser's identity as reported after the last connection.
    [[nodiscard]] static std::string identityText(const laser::VersionInfo& version,
                                                  const laser::OptionFlags& options);
    /// What the System Info window shows after a write.
    [[nodiscard]] static std::string outcomeText(const std::string& path,
                                                 const BundleResult& result);
    /// The program's version and the laser's firmware versions.
    [[nodiscard]] static std::string versionsText(const std::string& program,
                                                  const laser::VersionInfo& version);
};

} // namespace flc::service
