#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace flc::net {

/// The flashing window's file dialog, opened with the pattern "*.vrkbin".
class FirmwareDialogs {
public:
    virtual ~FirmwareDialogs() = default;
    /// The chosen file's full path; nullopt when the user cancelled.
    [[nodiscard]] virtual std::optional<std::string>
    chooseWrappedFile(std::string_view lastPath) = 0;
};

/// No dialog at hand (the headless tool, tests that do not choose files): always cancelled.
class NoFirmwareDialogs final : public FirmwareDialogs {
public:
    [[nodiscard]] std::optional<std::string> chooseWrappedFile(std::string_view) override {
        return std::nullopt;
    }
};

} // namespace flc::net
