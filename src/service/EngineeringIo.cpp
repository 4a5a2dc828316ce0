#include "service/EngineeringIo.h"

#include "core/Text.h"

namespace flc::service {

EngineeringIo::EngineeringIo(state::Windows& windows, laser::LaserStatus& status,
                             const laser::VersionInfo& version)
    : windows_(windows), status_(status), version_(version) {}

void EngineeringIo::registerDecoders(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::GetAnalogueChannel,
                      [this](std::span<const std::uint8_t> p) { decodeAnalogueChannel(p); });
    engine.setDecoder(link::Command::GetModeData,
                      [this](std::span<const std::uint8_t> p) { decodeModeData(p); });
}

void EngineeringIo::decodeAnalogueChannel(std::span<const std::uint8_t> p) {
    if (p.size() < 4) {
        return;
    }
    const int channel = p[0];
    const std::uint16_t raw = static_cast<std::uint16_t>(p[2] | (p[3] << 8));
    double divisor = 1;
    switch (p[1]) {
    case 1:
        divisor = 10;
        break;
    case 2:
        divisor = 100;
        break;
    case 3:
        divisor = 1000;
        break;
    case 4:
        divisor = 10000;
        break;
    default:
        break;
    }
    const double value = raw / divisor;
    const std::string temperature =
        p[2] == 0xFF && p[3] == 0xFF ? std::string("OR") : core::format("%0.1f\u00B0C", value);

    auto& eng = windows_.engineering;
    auto& info = windows_.systemInfo;
    switch (channel) {
    case 0:
        eng["ExtSetpointValue"].text = core::format("%0.1f%%", value * 1.289);
        break;
    case 1:
        eng["IntSetpointValue"].text = core::format("%0.1f%%", value * 1.289);
        break;
    case 2:
        eng["PumpSetpointValue"].text = core::format("%0.3fv", value);
        break;
    case 3:
        info["ESMTemperaturePanel"].text = status_.esmTemperatureText = temperature;
        break;
    case 4:
        info["PSUTemperaturePanel"].text = status_.psuTemperatureText = temperature;
        break;
    case 5:
        info["AmbientTemperaturePanel"].text = status_.ambientTemperatureText = temperature;
        break;
    case 6:
        info["OSMTemperaturePanel"].text = status_.opticalModuleTemperatureText = temperature;
        break;
    case 7:
        info["OSMOptTemperaturePanel"].text = status_.backReflectionTemperatureText = temperature;
        break;
    case 8:
        eng["PSUVoltageValue"].text = core::format("%0.1fv", value);
        break;
    case 9:
        eng["BDOVoltageValue"].text = core::format("%0.1f%%", value);
        break;
    case 10:
        eng["FanSpeedValue"].text = core::format("%0.1fv", value);
        break;
    case 11:
        eng["FanPWMValue"].text = core::format("%0.1fv", value);
        break;
    case 12:
        info["BDOTemperaturePanel"].text = status_.bdoTemperatureText = temperature;
        break;
    case 13:
        info["WaterTemperaturePanel"].text = status_.waterTemperatureText = temperature;
        break;
    default:
        break; // channels above 13 carry nothing shown
    }
}

std::string EngineeringIo::pulseText(std::uint32_t p) {
    if (p < 10000) {
        return core::format("%3.1fus", p * 0.1);
    }
    if (p < 100000) {
        return core::format("%3.3fms", p * 0.0001);
    }
    if (p < 1000000) {
        return core::format("%3.2fms", p * 0.0001);
    }
    if (p < 10000000) {
        return core::format("%3.1fms", p * 0.0001);
    }
    if (p < 100000000) {
        return core::format("%3.3fs", p * 0.0000001);
    }
    if (p < 1000000000) {
        return core::format("%3.2fs", p * 0.0000001);
    }
    return core::format("%3.1fs", p * 0.0000001);
}

void EngineeringIo::decodeModeData(std::span<const std::uint8_t> p) {
    if (p.size() < 6) {
        return;
    }
    const std::uint32_t pulse =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    const auto power = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
    status_.measuredPulseWidth = pulse;
    status_.measuredAveragePower = power;

    auto& eng = windows_.engineering;
    const std::string pulseShown = pulseText(pulse);
    if (pulseRestart_) {
        pulseMax_ = pulseMin_ = pulse;
        eng["PulseMaxLabel"].text = pulseShown;
        eng["PulseMinLabel"].text = pulseShown;
        pulseRestart_ = false;
    }
    if (pulse > pulseMax_) {
        pulseMax_ = pulse;
        eng["PulseMaxLabel"].text = pulseShown;
    }
    if (pulse < pulseMin_) {
        pulseMin_ = pulse;
        eng["PulseMinLabel"].text = pulseShown;
    }

    const std::string powerShown = core::format("%3.1f %%", power * 0.1);
    if (powerRestart_) {
        powerMax_ = powerMin_ = power;
        eng["PowerMaxLabel"].text = powerShown;
        eng["PowerMinLabel"].text = powerShown;
        powerRestart_ = false;
    }
    if (power > powerMax_) {
        powerMax_ = power;
        eng["PowerMaxLabel"].text = powerShown;
    }
    if (power < powerMin_) {
        powerMin_ = power;
        eng["PowerMinLabel"].text = powerShown;
    }
    windows_.q7Main["WattsPanel"].text =
        core::format("%3.1f W", power * static_cast<double>(version_.ratedPower) * 0.001);
}

} // namespace flc::service
