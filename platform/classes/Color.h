// SPDX-License-Identifier: Apache-2.0
// TColor: an integer colour in BGR byte order ($FF0000 is blue), plus the named colours we use.
#pragma once

#include <cstdint>
#include <string>

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
// System colours carry the high bit; they resolve to a fixed palette when rendered.
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
// No colour at all: rendering leaves the CSS property out.
inline constexpr TColor clNone = 0x1FFFFFFF;

// "#RRGGBB" for a colour (system colours resolved); empty for clNone.
std::string ColorToHTML(TColor color);
// Colour names as form files write them ("clBlue", "clBtnFace") or "$00F8E4D5" hex; see
// ColorFromText.
std::string ColorToText(TColor color);
// Parses "clWhite", "$F8E4D5" or a decimal integer; EConvertError otherwise.
TColor ColorFromText(const std::string& text);
