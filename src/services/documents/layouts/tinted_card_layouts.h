/*
 * Gives each tinted-card member its own service type by binding its enum value to the shared row
 * lookup, build and file functions.
 */
#pragma once

#include "services/documents/layouts/tinted_card_layout.h"

// The tinted-card family: one row per member in tinted_card_layouts.cpp.
enum class TintedMember { Coral, Mint, Rose, Lime, Teal, Violet, Ruby, Emerald, Sky, Amber };

namespace TintedCard {
// The enumerator's value is the row's index: insert a new member at the same place in both lists.
const FamilyRow<TintedPalette> &row(TintedMember member);
}

// The member is a template argument, so each alias below is a distinct type fixed at compile time.
template <TintedMember M>
using TintedCardMember = FamilyMember<M, TintedPalette, &TintedCard::row, &TintedCard::build, &TintedCard::file>;

using CoralPdfService = TintedCardMember<TintedMember::Coral>;
using MintPdfService = TintedCardMember<TintedMember::Mint>;
using RosePdfService = TintedCardMember<TintedMember::Rose>;
using LimePdfService = TintedCardMember<TintedMember::Lime>;
using TealPdfService = TintedCardMember<TintedMember::Teal>;
using VioletPdfService = TintedCardMember<TintedMember::Violet>;
using RubyPdfService = TintedCardMember<TintedMember::Ruby>;
using EmeraldPdfService = TintedCardMember<TintedMember::Emerald>;
using SkyPdfService = TintedCardMember<TintedMember::Sky>;
using AmberPdfService = TintedCardMember<TintedMember::Amber>;
