#pragma once

#include "state/SettingsBlock.h"

#include <filesystem>

namespace flc::test {

/// A fresh settings folder whose block is the defaults with an Ethernet link to 127.0.0.1;
/// the caller adds what its test needs and saves.
inline state::SettingsBlock seedEthernetSettings(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    state::SettingsBlock seed;
    (void)seed.load(dir);
    seed.setI32(state::SettingsBlock::PortType, 1);
    seed.setU32(state::SettingsBlock::LaserIpAddress, 0x0100007F);
    return seed;
}

} // namespace flc::test
