/*
 * Scales pause lengths by one process-wide factor, rounding to whole milliseconds; negative
 * factors become zero.
 */
#include "platform/pauses.h"

#include <algorithm>
#include <cmath>

namespace {
double g_scale = 1.0;
}

int Pauses::ms(int normalMs)
{
    return int(std::lround(normalMs * g_scale));
}

void Pauses::setScale(double factor)
{
    g_scale = std::max(0.0, factor);
}
