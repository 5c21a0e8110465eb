// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/NameRule.h>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Utf8.h>

namespace kalvo::core {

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

std::u16string Utf16(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8(nullptr, 0, &n, s.data(), static_cast<int32_t>(s.size()), &status);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), n, nullptr, s.data(),
                static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) throw Exception("The text could not be normalised.");
  return out;
}

std::string Utf8(const std::u16string& s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  const auto* src = reinterpret_cast<const UChar*>(s.data());
  u_strToUTF8(nullptr, 0, &n, src, static_cast<int32_t>(s.size()), &status);
  std::string out(static_cast<std::size_t>(n), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), n, nullptr, src, static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) throw Exception("The text could not be normalised.");
  return out;
}

std::string Nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) throw Exception("The text could not be normalised.");
  const std::u16string in = Utf16(s);
  const auto* src = reinterpret_cast<const UChar*>(in.data());
  const int32_t len = static_cast<int32_t>(in.size());
  if (unorm2_isNormalized(nfc, src, len, &status) && U_SUCCESS(status)) return std::string(s);
  status = U_ZERO_ERROR;
  const int32_t n = unorm2_normalize(nfc, src, len, nullptr, 0, &status);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(nfc, src, len, reinterpret_cast<UChar*>(out.data()), n, &status);
  if (U_FAILURE(status)) throw Exception("The text could not be normalised.");
  return Utf8(out);
}

// One checker for the process: it is only read once made, which ICU allows from any thread.
const USpoofChecker* SpoofChecker() {
  static const std::unique_ptr<USpoofChecker, void (*)(USpoofChecker*)> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* sc = uspoof_open(&status);
    if (U_FAILURE(status)) sc = nullptr;
    return std::unique_ptr<USpoofChecker, void (*)(USpoofChecker*)>(sc, &uspoof_close);
  }();
  return checker.get();
}

}  // namespace

std::string NameSkeleton(std::string_view name) {
  const USpoofChecker* sc = SpoofChecker();
  if (!sc || !IsValidUtf8(name)) return std::string(name);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uspoof_getSkeletonUTF8(sc, 0, name.data(), static_cast<int32_t>(name.size()),
                                           nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(name);
  std::string out(static_cast<std::size_t>(n), '\0');
  status = U_ZERO_ERROR;
  uspoof_getSkeletonUTF8(sc, 0, name.data(), static_cast<int32_t>(name.size()), out.data(), n,
                         &status);
  return U_FAILURE(status) ? std::string(name) : out;
}

bool ConfusableNames(std::string_view name, std::string_view other) {
  return name != other && NameSkeleton(name) == NameSkeleton(other);
}

std::string ConfusableNameMessage(const std::string& what, std::string_view name,
                                  std::string_view existing) {
  return "The " + what + " \"" + std::string(name) + "\" looks like \"" + std::string(existing) +
         "\", which already exists; please choose another.";
}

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
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      throw Exception("The " + what + " must not contain invisible characters.");
    i += n;
    ++count;
  }
  if (count > kMaxNameLength)
    throw Exception("The " + what + " must be at most " + std::to_string(kMaxNameLength) +
                    " characters long.");
  std::string normal = Nfc(name);
  if (CodePointCount(normal) > kMaxNameLength)
    throw Exception("The " + what + " must be at most " + std::to_string(kMaxNameLength) +
                    " characters long.");
  return normal;
}

void CheckDescription(std::string_view text, const std::string& what) {
  if (CodePointCount(text) > kMaxDescriptionLength)
    throw Exception("The " + what + " must be at most " + std::to_string(kMaxDescriptionLength) +
                    " characters long.");
}

}  // namespace kalvo::core
