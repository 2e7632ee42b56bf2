/*
 * Turns each banner member into a service type by pairing its palette row with the shared build
 * and file functions.
 */
#pragma once

#include "services/documents/layouts/banner_layout.h"

// The banner family: one row per member in banner_layouts.cpp.
enum class BannerMember { Candy, Slate, Sunset, Ocean, Royal };

namespace Banner {
// The member's value is the index into the row array, so the enum and the rows must keep one
// order.
const FamilyRow<BannerPalette> &row(BannerMember member);
}

template <BannerMember M>
using BannerMemberService = FamilyMember<M, BannerPalette, &Banner::row, &Banner::build, &Banner::file>;

using CandyPdfService = BannerMemberService<BannerMember::Candy>;
using SlatePdfService = BannerMemberService<BannerMember::Slate>;
using SunsetPdfService = BannerMemberService<BannerMember::Sunset>;
using OceanPdfService = BannerMemberService<BannerMember::Ocean>;
using RoyalPdfService = BannerMemberService<BannerMember::Royal>;
