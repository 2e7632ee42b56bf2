#pragma once

// Pauses a user sits through on purpose (a popup that closes itself, a delayed prompt).
// Tests shorten them instead of waiting them out.
namespace Pauses {
int ms(int normalMs);          // the pause to use now
void setScale(double factor);  // 1 is the real length
} // namespace Pauses
