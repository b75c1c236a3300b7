#include "ORB.Math.h"

#include "Exceptions.h"

#include <climits>

int32_t obMulDivTrunc(int32_t a, int32_t b, int32_t c) {
    if (c == 0) throw EDivByZero();
    auto product = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    // The one quotient that does not fit wraps like the product does.
    if (product == INT32_MIN && c == -1) return INT32_MIN;
    return product / c;
}
