// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/db/internal/DbText.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <kalvo/platform/classes/Exceptions.h>

namespace kalvo::db {

std::string FloatToText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::optional<long long> ParseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view t = text;
  if (t.front() == '+') t.remove_prefix(1);
  long long v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseFloat(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view t = text;
  if (t.front() == '+') t.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

static bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::optional<bool> ParseBoolean(std::string_view text) {
  for (const char* w : {"true", "t", "yes", "y", "1"})
    if (Same(text, w)) return true;
  for (const char* w : {"false", "f", "no", "n", "0"})
    if (Same(text, w)) return false;
  return std::nullopt;
}

namespace {

bool Num(std::string_view t, std::size_t pos, std::size_t len, int& out) {
  if (pos + len > t.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + (t[i] - '0');
  }
  return true;
}

// "HH:MM[:SS[.fff...]]" from pos, then an optional zone suffix; the rest must be empty.
std::optional<TDateTime> ParseTimeAt(std::string_view t, std::size_t pos) {
  int h, m, s = 0, ms = 0;
  if (!Num(t, pos, 2, h) || pos + 2 >= t.size() || t[pos + 2] != ':' || !Num(t, pos + 3, 2, m))
    return std::nullopt;
  pos += 5;
  if (pos < t.size() && t[pos] == ':') {
    if (!Num(t, pos + 1, 2, s)) return std::nullopt;
    pos += 3;
    if (pos < t.size() && t[pos] == '.') {
      ++pos;
      int digits = 0;
      while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
        if (digits < 3) ms = ms * 10 + (t[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) return std::nullopt;
      for (int d = digits; d < 3; ++d) ms *= 10;
    }
  }
  if (pos < t.size()) {
    // A zone suffix: the value is taken as written.
    char c = t[pos];
    if (c == 'Z' && pos + 1 == t.size()) {
    } else if (c == '+' || c == '-') {
      for (std::size_t i = pos + 1; i < t.size(); ++i)
        if (!((t[i] >= '0' && t[i] <= '9') || t[i] == ':')) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  try {
    return EncodeTime(h, m, s, ms);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<TDateTime> ParseDateTime(std::string_view t) {
  int y, mo, d;
  if (t.size() >= 10 && Num(t, 0, 4, y) && t[4] == '-' && Num(t, 5, 2, mo) && t[7] == '-' &&
      Num(t, 8, 2, d)) {
    TDateTime date;
    try {
      date = EncodeDate(y, mo, d);
    } catch (const EConvertError&) {
      return std::nullopt;
    }
    if (t.size() == 10) return date;
    if (t[10] != 'T' && t[10] != ' ') return std::nullopt;
    auto time = ParseTimeAt(t, 11);
    if (!time) return std::nullopt;
    return CombineDateTime(date, *time);
  }
  return ParseTimeAt(t, 0);
}

bool TextMatches(std::string_view text, std::string_view key, bool caseInsensitive, bool prefix) {
  if (prefix) {
    if (text.size() < key.size()) return false;
    text = text.substr(0, key.size());
  } else if (text.size() != key.size()) {
    return false;
  }
  if (!caseInsensitive) return text == key;
  return Same(text, key);
}

}  // namespace kalvo::db
