/*
 * Holds the master passcode fixed at build time by FLC_MASTER_PASSCODE; the build stops unless
 * that value is defined and is exactly four characters from space to tilde.
 */
#include "service/MasterPasscode.h"

#ifndef FLC_MASTER_PASSCODE
#error "FLC_MASTER_PASSCODE comes from the build configuration"
#endif

namespace flc::service {

namespace {
constexpr std::string_view kMaster = FLC_MASTER_PASSCODE;

constexpr bool printable(std::string_view code) {
    for (const char c : code) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}
static_assert(kMaster.size() == 4 && printable(kMaster),
              "the master passcode is four printable characters");
} // namespace

std::string_view masterPasscode() {
    return kMaster;
}

} // namespace flc::service
