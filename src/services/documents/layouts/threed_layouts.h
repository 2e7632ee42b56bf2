/*
 * Turns each member of the 3D family into a service type of its own by binding its enum value to
 * the shared row lookup, build and file functions.
 */
#pragma once

#include "services/documents/layouts/threed_layout.h"

// The 3D family: one row per member in threed_layouts.cpp.
enum class ThreeDMember { Platinum, Gold, Sapphire, Graphite, Onyx, Bronze };

namespace ThreeD {
// The enumerator's value is the row's index, so a new member needs its row at the same position.
const FamilyRow<ThreeDPalette> &row(ThreeDMember member);
}

template <ThreeDMember M>
using ThreeDFamilyMember = FamilyMember<M, ThreeDPalette, &ThreeD::row, &ThreeD::build, &ThreeD::file>;

using Platinum3dPdfService = ThreeDFamilyMember<ThreeDMember::Platinum>;
using Gold3dPdfService = ThreeDFamilyMember<ThreeDMember::Gold>;
using Sapphire3dPdfService = ThreeDFamilyMember<ThreeDMember::Sapphire>;
using Graphite3dPdfService = ThreeDFamilyMember<ThreeDMember::Graphite>;
using Onyx3dPdfService = ThreeDFamilyMember<ThreeDMember::Onyx>;
using Bronze3dPdfService = ThreeDFamilyMember<ThreeDMember::Bronze>;
