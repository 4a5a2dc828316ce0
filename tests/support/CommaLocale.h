#pragma once

#include <clocale>
#include <string>

namespace flc::test {

/// Puts the whole process in a locale whose decimal mark is a comma for the scope, the way
/// QApplication does from LANG/LC_ALL at start-up; restores the previous locale afterwards.
class CommaLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";
    static constexpr const char* kMissing =
        "locale de_DE.UTF-8 is not installed: run scripts/install-deps.sh (it generates it)";

    CommaLocale() {
        const char* before = std::setlocale(LC_ALL, nullptr);
        previous_ = before != nullptr ? before : "C";
        active_ = std::setlocale(LC_ALL, kName) != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
    }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    /// False when the locale is missing: the caller must fail, not pass vacuously.
    [[nodiscard]] bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

} // namespace flc::test
