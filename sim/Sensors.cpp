#include "Sensors.h"

#include <cmath>
#include <numbers>

namespace q7sim {

namespace {
constexpr double kTimeConstantS = 90.0;
constexpr double kWobbleAmplitude = 0.2;
} // namespace

Sensors::Sensors()
    : state_{{
          {32.0, 12.0, 32.0, 173.0}, // electronics module
          {35.0, 15.0, 35.0, 211.0}, // power supply
          {24.0, 1.0, 24.0, 607.0},  // ambient
          {28.0, 10.0, 28.0, 149.0}, // optical module
          {26.0, 6.0, 26.0, 263.0},  // back reflection sensor
          {30.0, 8.0, 30.0, 191.0},  // BDO
          {20.0, 2.0, 20.0, 331.0},  // inlet water
      }} {}

void Sensors::advance(std::int64_t dtMs, std::int64_t nowMs, double heat) {
    nowMs_ = nowMs;
    if (dtMs <= 0) {
        return;
    }
    // Exact for a constant target, so the result does not depend on how time was sliced.
    const double k = 1.0 - std::exp(-static_cast<double>(dtMs) / 1000.0 / kTimeConstantS);
    for (State& s : state_) {
        const double target = s.rest + heat * s.heatRise;
        s.present += (target - s.present) * k;
    }
}

double Sensors::celsius(Sensor s) const {
    const State& st = state_[index(s)];
    const double t = static_cast<double>(nowMs_) / 1000.0;
    return st.present + kWobbleAmplitude * std::sin(2.0 * std::numbers::pi * t / st.wobblePeriodS);
}

void Sensors::set(Sensor s, double c) {
    State& st = state_[index(s)];
    st.rest = c;
    st.present = c;
    st.outOfRange = false;
}

double Sensors::relativeHumidity(bool opticalModule) const {
    // The optical module sits in a slightly damper corner of the cabinet.
    return opticalModule ? humidity_ + 5.0 : humidity_;
}

double Sensors::dewPoint(bool opticalModule) const {
    constexpr double b = 17.62;
    constexpr double c = 243.12;
    // Both modules breathe cabinet air, so the dew point follows the ambient temperature.
    const double t = celsius(Sensor::Ambient);
    const double rh = std::fmax(relativeHumidity(opticalModule), 1.0);
    const double gamma = std::log(rh / 100.0) + b * t / (c + t);
    return c * gamma / (b - gamma);
}

std::optional<Sensor> Sensors::fromChannel(std::uint8_t channel) {
    switch (channel) {
    case 3:
        return Sensor::Esm;
    case 4:
        return Sensor::Psu;
    case 5:
        return Sensor::Ambient;
    case 6:
        return Sensor::Osm;
    case 7:
        return Sensor::BackReflection;
    case 12:
        return Sensor::Bdo;
    case 13:
        return Sensor::Water;
    default:
        return std::nullopt;
    }
}

} // namespace q7sim
