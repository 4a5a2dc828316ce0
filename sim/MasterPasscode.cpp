/*
 * Returns the build-supplied FLC_MASTER_PASSCODE, and the build stops with an error when the
 * configuration lacks it.
 */
#include "MasterPasscode.h"

#ifndef FLC_MASTER_PASSCODE
#error "FLC_MASTER_PASSCODE comes from the build configuration"
#endif

namespace q7sim {

std::string defaultMasterPasscode() {
    return FLC_MASTER_PASSCODE;
}

} // namespace q7sim
