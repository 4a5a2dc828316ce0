// Writes a settings file that points the program at a laser over TCP, keeping every other
// byte of an existing file. Used by the run script to aim a fresh checkout at the simulator.
#include "link/LinkState.h"
#include "state/SettingsBlock.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIRECTORY IPV4-ADDRESS\n", argv[0]);
        return 2;
    }
    in_addr addr{};
    if (inet_pton(AF_INET, argv[2], &addr) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", argv[2]);
        return 2;
    }
    flc::state::SettingsBlock settings;
    const std::filesystem::path dir = argv[1];
    if (settings.load(dir) == flc::state::SettingsBlock::LoadResult::Corrupt) {
        std::fprintf(stderr, "existing settings were corrupt; defaults applied\n");
    }
    const auto* octets = reinterpret_cast<const unsigned char*>(&addr.s_addr);
    const std::uint32_t packed = octets[0] | (octets[1] << 8U) | (octets[2] << 16U) |
                                 (static_cast<std::uint32_t>(octets[3]) << 24U);
    settings.setI32(flc::state::SettingsBlock::PortType, flc::link::kPortEthernet);
    settings.setU32(flc::state::SettingsBlock::LaserIpAddress, packed);
    if (settings.save() != flc::state::SettingsBlock::SaveResult::Saved) {
        std::fprintf(stderr, "cannot write %s\n",
                     (dir / flc::state::SettingsBlock::kFileName).c_str());
        return 1;
    }
    return 0;
}
