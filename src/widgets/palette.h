/*
 * Defines the shared colours as inline constants, so each is one object across the whole program;
 * kPrimary and kBlue hold equal values.
 */
#pragma once

#include <QColor>

// The colours the screens share.
namespace Palette {

inline const QColor kPrimary(0x25, 0x63, 0xEB);
inline const QColor kBlue(0x25, 0x63, 0xEB);
inline const QColor kGrey(0x6B, 0x72, 0x80);
inline const QColor kAmber(0xF5, 0x9E, 0x0B);
inline const QColor kDeepOrange(0xFF, 0x70, 0x43);
inline const QColor kRed(0xEF, 0x44, 0x44);
inline const QColor kGreen(0x10, 0xB9, 0x81);

} // namespace Palette
