/*
 * Keeps the battle commands as hexadecimal text, a header for each command and ready bodies for
 * some. The headers differ only in their final digits and the two coin heal bodies in a single
 * one, so check edits digit by digit.
 */
#pragma once

#include <string_view>

// Header templates and fixed bodies of the battle commands (module B) that both battle jobs send.
namespace tavrel::battle {

inline constexpr std::string_view kHealHeader = "95270000000B0018";
inline constexpr std::string_view kHealBody = "000000000000000400000000";
inline constexpr std::string_view kCoinHealHeader = "95270000000B000F";
inline constexpr std::string_view kCoinHealSlot1 = "000000000000000C000000060102000000000001";
inline constexpr std::string_view kCoinHealSlot2 = "000000000000000C000000060202000000000001";
inline constexpr std::string_view kStartHeader = "95270000000B0001";
inline constexpr std::string_view kStepHeader = "95270000000B0002";
inline constexpr std::string_view kActionHeader = "95270000000B0003";
inline constexpr std::string_view kSwitchToSlot2 = "0000000000000006020100000002";
inline constexpr std::string_view kTurnHeader = "95270000000B0006";
// Same text as the heal body, but a separate constant, so changing one leaves the other alone.
inline constexpr std::string_view kEmptyBody = "000000000000000400000000";

} // namespace tavrel::battle
