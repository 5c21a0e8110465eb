// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/classes/LogEscape.h>

#include <cstdio>

#include <kalvo/platform/classes/Utf8.h>

std::string IWLogEscape(std::string_view text, std::size_t maxBytes) {
  std::string out;
  const std::size_t shown = text.size() > maxBytes ? maxBytes : text.size();
  out.reserve(shown + 16);
  char buf[16];
  std::size_t i = 0;
  while (i < shown) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = c >= 0x80 ? DecodeUtf8(text, i, cp) : 0;
    if (n == 0 || i + n > shown) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
    } else if (IsDisguisingCodePoint(cp)) {
      std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
      out += buf;
      i += n;
    } else {
      out.append(text.data() + i, n);
      i += n;
    }
  }
  if (text.size() > shown) out += "...[" + std::to_string(text.size() - shown) + " bytes more]";
  return out;
}

std::string IWLogSafe(std::string_view s) {
  std::string out;
  for (char ch : s.substr(0, 64)) out += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  return out;
}
