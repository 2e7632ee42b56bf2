/*
 * Ties each logo-banner member to its palette row and the shared build and file functions at
 * compile time.
 */
#pragma once

#include "services/documents/layouts/logo_banner_layout.h"

// The logo-banner family: one row per member in logo_banner_layouts.cpp.
enum class LogoBannerMember { Fresh, Bold };

namespace LogoBanner {
// The enum value is the row's index, so both must keep the same order.
const FamilyRow<LogoBannerPalette> &row(LogoBannerMember member);
}

template <LogoBannerMember M>
using LogoBannerMemberService =
    FamilyMember<M, LogoBannerPalette, &LogoBanner::row, &LogoBanner::build, &LogoBanner::file>;

using FreshPdfService = LogoBannerMemberService<LogoBannerMember::Fresh>;
using BoldPdfService = LogoBannerMemberService<LogoBannerMember::Bold>;
