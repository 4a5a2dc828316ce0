#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace q7sim {

/// What a setting needs fitted or enabled before the laser lets it be used.
enum class SettingFeature : std::uint8_t { None, Ric, Ethernet, Humidity };

/// How the laser treats a setting beyond storing a number.
enum class SettingKind : std::uint8_t {
    Value,     ///< stored, range-checked
    Counter,   ///< reads a running clock; writing presets it
    Action,    ///< writing triggers something; reading gives 0
    WriteOnly, ///< writing triggers something; cannot be read
    ReadOnly,  ///< reported by the laser, cannot be written
};

struct SettingDef {
    std::int32_t defaultValue;
    std::int32_t min;
    std::int32_t max;
    std::uint8_t readLevel;
    std::uint8_t writeLevel;
    SettingKind kind;
    SettingFeature feature;
};

inline constexpr std::size_t kSettingCount = 100;
/// Indexes the laser gives a meaning to; the rest are spare words kept for the factory.
inline constexpr std::size_t kNamedSettingCount = 38;

namespace setting {
inline constexpr std::uint8_t kRicBdoAlarm = 1;
inline constexpr std::uint8_t kEsmAlarm = 2;
inline constexpr std::uint8_t kPsuAlarm = 3;
inline constexpr std::uint8_t kAmbientAlarm = 4;
inline constexpr std::uint8_t kOsmAlarm = 5;
inline constexpr std::uint8_t kOpticalAlarm = 6;
inline constexpr std::uint8_t kRicBdoWarning = 7;
inline constexpr std::uint8_t kEsmWarning = 8;
inline constexpr std::uint8_t kPsuWarning = 9;
inline constexpr std::uint8_t kAmbientWarning = 10;
inline constexpr std::uint8_t kOsmWarning = 11;
inline constexpr std::uint8_t kOpticalWarning = 12;
inline constexpr std::uint8_t kInternalPower = 13;
inline constexpr std::uint8_t kSafetyDelay = 14;
inline constexpr std::uint8_t kOnTime = 15;
inline constexpr std::uint8_t kEmitTime = 16;
inline constexpr std::uint8_t kUseInterpreter = 17;
inline constexpr std::uint8_t kSetDefaults = 18;
inline constexpr std::uint8_t kSetAlarm = 19;
inline constexpr std::uint8_t kTriggerWatchdog = 20;
inline constexpr std::uint8_t kIpAddress = 21;
inline constexpr std::uint8_t kIpMask = 22;
inline constexpr std::uint8_t kEthernetMode = 23;
inline constexpr std::uint8_t kRalTimeout = 24;
inline constexpr std::uint8_t kGateway = 25;
inline constexpr std::uint8_t kMac = 26;
inline constexpr std::uint8_t kCurrentIp = 27;
inline constexpr std::uint8_t kStartFlash = 28;
inline constexpr std::uint8_t kEthernetFirmware = 29;
inline constexpr std::uint8_t kRalSetup = 30;
inline constexpr std::uint8_t kSolenoidAlwaysOn = 31;
inline constexpr std::uint8_t kOpfAlarm = 32;
inline constexpr std::uint8_t kRicOffset = 33;
inline constexpr std::uint8_t kRicGain = 34;
inline constexpr std::uint8_t kHumidityMonitor = 35;
inline constexpr std::uint8_t kHumidityAlarm = 36;
inline constexpr std::uint8_t kHumidityWarning = 37;
} // namespace setting

namespace detail {
inline constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return static_cast<std::int32_t>((a << 24) | (b << 16) | (c << 8) | d);
}
} // namespace detail

/// Pilot laser: allowed on in idle, delay and the other states, switched off on emission.
inline constexpr std::int32_t kDefaultRalSetup = 0x10E;

inline constexpr std::array<SettingDef, kNamedSettingCount> kSettingTable{{
    {210, 180, 280, 0, 2, SettingKind::Value, SettingFeature::None}, // supply volt limit, 0.1 V
    {700, 200, 1000, 0, 2, SettingKind::Value, SettingFeature::Ric}, // 0.1 degC from here
    {650, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {700, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {50, -100, 200, 0, 2, SettingKind::Value, SettingFeature::None}, // ambient: below-limit
    {600, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {650, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {650, 200, 1000, 0, 2, SettingKind::Value, SettingFeature::Ric},
    {600, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {650, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {100, -100, 250, 0, 2, SettingKind::Value, SettingFeature::None},
    {550, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {600, 200, 900, 0, 2, SettingKind::Value, SettingFeature::None},
    {1000, 100, 1000, 0, 3, SettingKind::Value, SettingFeature::None},  // internal power, 0.1 %
    {3000, 500, 10000, 0, 1, SettingKind::Value, SettingFeature::None}, // safety delay, ms
    {0, 0, detail::kMax, 0, 3, SettingKind::Counter, SettingFeature::None},
    {0, 0, detail::kMax, 0, 3, SettingKind::Counter, SettingFeature::None},
    {0, 0, 1, 0, 2, SettingKind::Action, SettingFeature::None}, // use interpreter
    {0, 0, 1, 3, 3, SettingKind::WriteOnly, SettingFeature::None},
    {0, 0, 22, 2, 2, SettingKind::WriteOnly, SettingFeature::None},
    {0, 0, 1, 3, 3, SettingKind::WriteOnly, SettingFeature::None},
    {detail::ipv4(192, 168, 0, 100), detail::kMin, detail::kMax, 0, 1, SettingKind::Value,
     SettingFeature::Ethernet},
    {detail::ipv4(255, 255, 255, 0), detail::kMin, detail::kMax, 0, 1, SettingKind::Value,
     SettingFeature::Ethernet},
    {0, 0, 1, 0, 1, SettingKind::Value, SettingFeature::Ethernet},
    {10, 0, 240, 0, 1, SettingKind::Value, SettingFeature::None}, // pilot time-out, minutes
    {detail::ipv4(192, 168, 0, 1), detail::kMin, detail::kMax, 0, 1, SettingKind::Value,
     SettingFeature::Ethernet},
    {0x3C2B1A, 0, 0xFFFFFF, 0, 2, SettingKind::Value, SettingFeature::Ethernet}, // MAC tail
    {0, detail::kMin, detail::kMax, 0, 1, SettingKind::Action, SettingFeature::Ethernet},
    {0, 0, 1, 0, 1, SettingKind::Action, SettingFeature::Ethernet},            // start flash
    {0x02040100, 0, 0, 0, 3, SettingKind::ReadOnly, SettingFeature::Ethernet}, // TCP-IP 1.4.2
    {kDefaultRalSetup, 0, 0xFFF, 0, 1, SettingKind::Value, SettingFeature::None},
    {0, 0, 1, 0, 2, SettingKind::Value, SettingFeature::None},
    {1, 0, 1, 0, 2, SettingKind::Value, SettingFeature::None},
    {0, -1000, 1000, 2, 3, SettingKind::Value, SettingFeature::Ric},
    {1000, 0, 5000, 2, 3, SettingKind::Value, SettingFeature::Ric},
    {1, 0, 1, 0, 1, SettingKind::Value, SettingFeature::Humidity},
    {20, 0, 200, 0, 2, SettingKind::Value, SettingFeature::Humidity}, // dew-point margin, 0.1 C
    {50, 0, 200, 0, 2, SettingKind::Value, SettingFeature::Humidity},
}};

/// Spare words: readable by anyone, written only by the factory.
inline constexpr SettingDef kSpareSetting{0, detail::kMin,       detail::kMax,        0,
                                          3, SettingKind::Value, SettingFeature::None};

[[nodiscard]] constexpr const SettingDef& settingDef(std::size_t index) {
    return index < kNamedSettingCount ? kSettingTable[index] : kSpareSetting;
}

} // namespace q7sim
