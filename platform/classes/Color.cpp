// SPDX-License-Identifier: Apache-2.0
// Colour names, hex text and the fixed palette that system colours resolve to.
#include <kalvo/platform/classes/Color.h>

#include <cstdio>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/StringList.h>

namespace {
struct NamedColor {
  const char* name;
  TColor value;
};
constexpr std::uint32_t kSystemBit = 0x80000000u;
constexpr TColor System(int index) { return static_cast<TColor>(kSystemBit | unsigned(index)); }

const NamedColor kNames[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", clNone},
    {"clDefault", 0x20000000},
    {"clScrollBar", System(0)},
    {"clBackground", System(1)},
    {"clActiveCaption", System(2)},
    {"clInactiveCaption", System(3)},
    {"clMenu", System(4)},
    {"clWindow", System(5)},
    {"clWindowFrame", System(6)},
    {"clMenuText", System(7)},
    {"clWindowText", System(8)},
    {"clCaptionText", System(9)},
    {"clActiveBorder", System(10)},
    {"clInactiveBorder", System(11)},
    {"clAppWorkSpace", System(12)},
    {"clHighlight", System(13)},
    {"clHighlightText", System(14)},
    {"clBtnFace", System(15)},
    {"clBtnShadow", System(16)},
    {"clGrayText", System(17)},
    {"clBtnText", System(18)},
    {"clInactiveCaptionText", System(19)},
    {"clBtnHighlight", System(20)},
    {"cl3DDkShadow", System(21)},
    {"cl3DLight", System(22)},
    {"clInfoText", System(23)},
    {"clInfoBk", System(24)},
};

// The palette system colours render as (RGB, as HTML writes them), by system colour index.
const std::uint32_t kSystemRGB[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1,
};
}  // namespace

std::string ColorToHTML(TColor color) {
  if (color == clNone) return {};
  std::uint32_t v = static_cast<std::uint32_t>(color);
  std::uint32_t rgb;
  if (v & kSystemBit) {
    std::uint32_t index = v & 0xFF;
    rgb = index < std::size(kSystemRGB) ? kSystemRGB[index] : 0x000000;
  } else {
    // Stored as BGR.
    rgb = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return buf;
}

std::string ColorToText(TColor color) {
  for (const NamedColor& n : kNames)
    if (n.value == color) return n.name;
  char buf[12];
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
  return buf;
}

TColor ColorFromText(const std::string& text) {
  for (const NamedColor& n : kNames)
    if (SameText(n.name, text)) return n.value;
  try {
    long long v = kalvo::rtti::TextToInt(text);
    if (v >= -2147483648LL && v <= 0xFFFFFFFFLL)
      return static_cast<TColor>(static_cast<std::uint32_t>(v));
  } catch (const EConvertError&) {
  }
  throw EConvertError("'" + text + "' is not a valid colour");
}
