#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace q7sim {

enum class Sensor : std::uint8_t { Esm, Psu, Ambient, Osm, BackReflection, Bdo, Water };
inline constexpr std::size_t kSensorCount = 7;

/// Thermal model of the laser's temperature and humidity sensors. Each sensor settles
/// exponentially towards its resting temperature plus the heat of the current output power,
/// with a small slow wobble so that read-outs move like a real machine's. Deterministic in time.
class Sensors {
public:
    Sensors();

    /// Moves the model on by dtMs at output-power fraction `heat` (0..1), ending at nowMs.
    void advance(std::int64_t dtMs, std::int64_t nowMs, double heat);

    [[nodiscard]] double celsius(Sensor s) const;
    [[nodiscard]] bool outOfRange(Sensor s) const { return state_[index(s)].outOfRange; }
    /// Pins a sensor: both its resting and its present temperature become `c`.
    void set(Sensor s, double c);
    void setOutOfRange(Sensor s, bool outOfRange) { state_[index(s)].outOfRange = outOfRange; }

    [[nodiscard]] double relativeHumidity(bool opticalModule) const;
    void setRelativeHumidity(double percent) { humidity_ = percent; }
    /// Whether the optical module has its own humidity sensor (some builds have none).
    [[nodiscard]] bool opticalHumidityFitted() const { return opticalHumidityFitted_; }
    void setOpticalHumidityFitted(bool fitted) { opticalHumidityFitted_ = fitted; }
    /// Dew point of the module's air (electronics module or optical module).
    [[nodiscard]] double dewPoint(bool opticalModule) const;

    /// Sensor read on an analogue channel (3..7, 12, 13).
    [[nodiscard]] static std::optional<Sensor> fromChannel(std::uint8_t channel);

private:
    struct State {
        double rest;
        double heatRise; ///< rise at full output power
        double present;
        double wobblePeriodS;
        bool outOfRange = false;
    };
    static constexpr std::size_t index(Sensor s) { return static_cast<std::size_t>(s); }

    std::array<State, kSensorCount> state_;
    double humidity_ = 35.0;
    bool opticalHumidityFitted_ = true;
    std::int64_t nowMs_ = 0;
};

} // namespace q7sim
