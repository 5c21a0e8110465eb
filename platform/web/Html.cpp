// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Html.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Which bytes need an entity: a table lookup per byte, because this runs over every name, image
// and caption of a page (tens of megabytes for a large tree).
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'&', '<', '>', '"', '\''}) t[c] = true;
  return t;
}();

// Eight bytes at a time: a byte equal to c leaves a zero byte in word ^ (c * kOnes), which the
// classic "has a zero byte" test finds without a branch per byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
constexpr std::uint64_t ZeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
constexpr bool HasSpecial(std::uint64_t w) {
  return (ZeroBytes(w ^ (kOnes * '&')) | ZeroBytes(w ^ (kOnes * '<')) |
          ZeroBytes(w ^ (kOnes * '>')) | ZeroBytes(w ^ (kOnes * '"')) |
          ZeroBytes(w ^ (kOnes * '\''))) != 0;
}

std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::size_t FirstSpecial(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8)
    if (HasSpecial(Word(text.data() + i))) break;
  // The last few bytes of a text of eight or more: the final eight, overlapping what was seen.
  if (i < text.size() && text.size() - from >= 8 && i + 8 > text.size() &&
      !HasSpecial(Word(text.data() + text.size() - 8)))
    return text.size();
  for (; i < text.size(); ++i)
    if (kSpecial[static_cast<unsigned char>(text[i])]) return i;
  return text.size();
}

const char* Entity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return "&#39;";
  }
}

}  // namespace

void AppendHTMLEscaped(std::string& out, std::string_view text) {
  // Copies runs of plain text at once; pages are mostly plain text.
  std::size_t run = 0;
  for (std::size_t i = FirstSpecial(text, 0); i < text.size(); i = FirstSpecial(text, run)) {
    out.append(text.data() + run, i - run);
    out += Entity(text[i]);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string HTMLEscape(std::string_view text) {
  // Plain text (the usual case) is copied at its own size, so that short texts stay in the
  // string's inline buffer instead of a reservation that forces an allocation.
  if (FirstSpecial(text, 0) == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  AppendHTMLEscaped(out, text);
  return out;
}
