// SameValue.h — comparison of floating-point values that ignores the last bits of their precision.
#pragma once

#include <algorithm>
#include <cmath>

// Whether a and b differ by no more than epsilon; with epsilon 0 the tolerance follows the
// magnitude of the values (a thousandth of a single's resolution per unit, at least 1E-4).
inline bool SameValue(float a, float b, float epsilon = 0.0f) {
    constexpr float kSingleResolution = 1E-4f;
    if (epsilon == 0.0f)
        epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * kSingleResolution, kSingleResolution);
    if (a > b) return a - b <= epsilon;
    return b - a <= epsilon;
}
