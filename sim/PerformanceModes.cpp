/*
 * Keeps the PSE bias and the XPR state and builds their command answers. Fitted options, ranges
 * and PLC control are checked before anything changes.
 */
#include "PerformanceModes.h"

#include "WireBytes.h"

namespace q7sim {

std::vector<std::uint8_t> PerformanceModes::pseBias(std::uint8_t action, std::uint16_t bias,
                                                    bool pseFitted, std::uint16_t setpoint) {
    std::vector<std::uint8_t> b{0, 0, 0};
    if (!pseFitted) {
        b[0] = 6;
    } else if (action == 1) {
        b[0] = 0;
    } else if (action == 0) {
        if (bias > kMaxBias) {
            b[0] = 2;
        } else {
            bias_ = bias;
            b[0] = 3;
        }
    } else if (action == 2) {
        // Automatic adjustment settles on a bias that grows with the set-point.
        bias_ = static_cast<std::uint16_t>(35 + setpoint / 50);
        b[0] = 0;
    } else {
        b[0] = 1;
    }
    // Every answer, rejected ones included, carries the bias now held; automatic adjustment at
    // set-point 1000 holds 35 + 20 = 55.
    wire::put16(b, 1, bias_);
    return b;
}

std::vector<std::uint8_t> PerformanceModes::setXpr(std::uint8_t enable, bool plcControl,
                                                   bool xprFitted) {
    // A bad enable value is reported before PLC control or the fitted option are checked; on
    // success the answer echoes 0 or 1.
    if (enable > 1) {
        return {4};
    }
    if (plcControl) {
        return {2};
    }
    if (!xprFitted) {
        return {3};
    }
    xpr_ = enable == 1;
    return {enable};
}

} // namespace q7sim
