#pragma once

#include <optional>
#include <string>
#include <vector>

namespace flc::service {

/// The questions the memory settings window asks the user. The Qt implementation lives with
/// the views; tests answer them directly.
class MemoryDialogs {
public:
    virtual ~MemoryDialogs() = default;
    /// A file to load; empty when the user cancels.
    [[nodiscard]] virtual std::optional<std::string> openFileName() = 0;
    /// A file to save to; empty when the user cancels.
    [[nodiscard]] virtual std::optional<std::string> saveFileName() = 0;
    /// Shows the values a write would change; true to go ahead.
    [[nodiscard]] virtual bool confirmWrite(const std::vector<std::string>& changes) = 0;
};

/// Without a user to ask: every dialog is cancelled.
class NoMemoryDialogs final : public MemoryDialogs {
public:
    [[nodiscard]] std::optional<std::string> openFileName() override { return std::nullopt; }
    [[nodiscard]] std::optional<std::string> saveFileName() override { return std::nullopt; }
    [[nodiscard]] bool confirmWrite(const std::vector<std::string>&) override { return false; }
};

} // namespace flc::service
