/*
 * Holds the bus contents: the optical memory starts as the identity text over 0xFF fill, the
 * processor memory as all 0xFF, and both potentiometer arrays at mid-scale. write() checks device
 * number and access level before any address, then routes potentiometer devices by parity.
 */
#include "I2cDevices.h"

#include <algorithm>

namespace q7sim {

I2cDevices::I2cDevices(std::string_view opticalIdentity)
    : optical_(kOpticalSize, 0xFF), processor_(kProcessorSize, 0xFF) {
    // An identity longer than 16 bytes is cut; a shorter one leaves 0xFF in the rest of the
    // protected range.
    std::copy_n(opticalIdentity.begin(), std::min(opticalIdentity.size(), kOpticalProtected),
                optical_.begin());
    wipers_.fill(kMidScale);
    stored_.fill(kMidScale);
}

I2cDevices::Read I2cDevices::read(std::uint8_t device, std::uint16_t address) const {
    switch (device) {
    case OpticalMemory:
        // The small memory does not acknowledge addresses past its end.
        if (address >= kOpticalSize) {
            return {0, kBusError};
        }
        return {optical_[address], kOk};
    case ProcessorMemory:
        // A 16-bit address always lies inside the 65536-byte memory.
        return {processor_[address], kOk};
    default:
        return {0, kInvalidDevice};
    }
}

std::uint8_t I2cDevices::write(std::uint8_t device, std::uint16_t address, std::uint8_t value,
                               std::uint8_t accessLevel) {
    if (device > CalibrationFix) {
        return kInvalidDevice;
    }
    if (accessLevel < 2) {
        return kAccessLevel;
    }
    switch (device) {
    case OpticalMemory:
        if (address >= kOpticalSize) {
            return kBusError;
        }
        if (address < kOpticalProtected) {
            return kValidationFailed; // the identity reads back unchanged
        }
        optical_[address] = value;
        return kOk;
    case ProcessorMemory:
        processor_[address] = value;
        return kOk;
    default: {
        // Devices come in pairs: Adjust (even) then Fix (odd) of one potentiometer.
        const std::size_t pot = (device - OutputPhotodiodeAdjust) / 2U;
        if (device % 2 == 0) {
            wipers_[pot] = value;
        } else {
            stored_[pot] = wipers_[pot];
        }
        return kOk;
    }
    }
}

} // namespace q7sim
