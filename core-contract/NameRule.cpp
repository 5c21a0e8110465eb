#include "core-contract/NameRule.h"

#include "platform/classes/Exceptions.h"
#include "platform/classes/Utf8.h"

namespace vexcore {

namespace {

bool Forbidden(char32_t cp) { return cp < 0x20 || cp == 0x7F || IsDisguisingCodePoint(cp); }

bool IsSpaceAt(std::string_view s, std::size_t i, std::size_t& n) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    n = 1;
    return true;
  }
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
    n = 2;
    return true;
  }
  return false;
}

std::string_view Trimmed(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty() && IsSpaceAt(s, 0, n)) s.remove_prefix(n);
  for (;;) {
    if (s.empty()) break;
    if (IsSpaceAt(s, s.size() - 1, n) && n == 1) {
      s.remove_suffix(1);
    } else if (s.size() >= 2 && IsSpaceAt(s, s.size() - 2, n) && n == 2) {
      s.remove_suffix(2);
    } else {
      break;
    }
  }
  return s;
}

}  // namespace

std::size_t CodePointCount(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

std::string CheckedName(std::string_view raw, const std::string& what) {
  // The length is judged on the raw text first: nothing long is walked twice.
  if (raw.size() > 4 * kMaxNameLength + 64 && CodePointCount(raw) > kMaxNameLength + 64)
    throw Exception("The " + what + " must be at most " + std::to_string(kMaxNameLength) +
                    " characters long.");
  const std::string_view name = Trimmed(raw);
  if (name.empty()) throw Exception("The " + what + " must not be empty.");
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t n = DecodeUtf8(name, i, cp);
    if (n == 0) throw Exception("The " + what + " is not valid text.");
    if (Forbidden(cp))
      throw Exception("The " + what +
                      " must not contain control characters or invisible direction marks.");
    i += n;
    ++count;
  }
  if (count > kMaxNameLength)
    throw Exception("The " + what + " must be at most " + std::to_string(kMaxNameLength) +
                    " characters long.");
  return std::string(name);
}

void CheckDescription(std::string_view text, const std::string& what) {
  if (CodePointCount(text) > kMaxDescriptionLength)
    throw Exception("The " + what + " must be at most " + std::to_string(kMaxDescriptionLength) +
                    " characters long.");
}

}  // namespace vexcore
