#include "core-contract/NameRule.h"

#include "platform/classes/Exceptions.h"

namespace vexcore {

namespace {

// Decodes one UTF-8 sequence at s[i]; 0 when invalid (overlong forms and surrogates included).
std::size_t Decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  std::size_t n;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

bool Forbidden(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 ||
         cp == 0x2029;
}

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
    const std::size_t n = Decode(name, i, cp);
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
