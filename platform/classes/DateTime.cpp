// SPDX-License-Identifier: Apache-2.0
// TDateTime arithmetic on the proleptic Gregorian calendar, and its ISO text forms.
#include <kalvo/platform/classes/DateTime.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <kalvo/platform/classes/Exceptions.h>

namespace {
constexpr long long kMsPerDay = 86400000;
// Day 0 of TDateTime, 1899-12-30, counted from 1970-01-01.
constexpr long long kEpochShift = 25569;

// Days since 1970-01-01 of a valid civil date.
long long DaysFromCivil(int y, int m, int d) {
  using namespace std::chrono;
  const sys_days date{year(y) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d))};
  return date.time_since_epoch().count();
}

// The civil date of a day counted from 1970-01-01. A day beyond the years the calendar counts
// (about 32,000 either way) is no date.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  using namespace std::chrono;
  const sys_days first{year::min() / January / 1}, last{year::max() / December / 31};
  if (z < first.time_since_epoch().count() || z > last.time_since_epoch().count())
    throw EConvertError("Invalid date and time value");
  const year_month_day date{sys_days{days{z}}};
  y = static_cast<int>(date.year());
  m = static_cast<int>(static_cast<unsigned>(date.month()));
  d = static_cast<int>(static_cast<unsigned>(date.day()));
}

bool ValidDate(int y, int m, int d) {
  using namespace std::chrono;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  return year_month_day{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))}
      .ok();
}

// Splits a value into whole days and milliseconds of the day. Before day 0 the fraction still
// counts forwards from midnight (-1.25 is 1899-12-29 06:00), as the format has always meant.
void Split(TDateTime value, long long& days, long long& ms) {
  if (!std::isfinite(value)) throw EConvertError("Invalid date and time value");
  double whole = std::trunc(value);
  days = static_cast<long long>(whole);
  ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += value >= 0 ? 1 : -1;
  }
}
}  // namespace

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms < 0 ? 0 : ms);
}

TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime EncodeDate(int year, int month, int day) {
  if (!ValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, month, day) + kEpochShift);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw EConvertError("Invalid argument to time encode");
  long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(ms) / kMsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  long long days, ms;
  Split(value, days, ms);
  CivilFromDays(days - kEpochShift, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  long long days, ms;
  Split(value, days, ms);
  millisecond = static_cast<int>(ms % 1000);
  second = static_cast<int>(ms / 1000 % 60);
  minute = static_cast<int>(ms / 60000 % 60);
  hour = static_cast<int>(ms / 3600000);
}

TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  return date < 0 ? date - time : date + time;
}

TDateTime DateOf(TDateTime value) {
  long long days, ms;
  Split(value, days, ms);
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value) {
  long long days, ms;
  Split(value, days, ms);
  return static_cast<double>(ms) / kMsPerDay;
}

std::string DateToISO(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeToISO(TDateTime value) {
  int h, mi, s, ms;
  DecodeTime(value, h, mi, s, ms);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  return buf;
}

std::string DateTimeToISO(TDateTime value) { return DateToISO(value) + "T" + TimeToISO(value); }

namespace {
bool Digits(const std::string& t, std::size_t at, std::size_t n, int& out) {
  if (at + n > t.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + (t[i] - '0');
  }
  return true;
}

// "HH:MM:SS" with an optional ".fff" (up to three digits), starting at `at` and running to the end.
bool ParseTime(const std::string& t, std::size_t at, TDateTime& out) {
  int h, mi, s, ms = 0;
  if (!Digits(t, at, 2, h) || t.size() < at + 8 || t[at + 2] != ':' || !Digits(t, at + 3, 2, mi) ||
      t[at + 5] != ':' || !Digits(t, at + 6, 2, s))
    return false;
  std::size_t end = at + 8;
  if (end < t.size()) {
    if (t[end] != '.' || t.size() - end - 1 < 1 || t.size() - end - 1 > 3) return false;
    std::size_t n = t.size() - end - 1;
    if (!Digits(t, end + 1, n, ms)) return false;
    for (std::size_t k = n; k < 3; ++k) ms *= 10;
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  out = EncodeTime(h, mi, s, ms);
  return true;
}
}  // namespace

TDateTime ISOToDateTime(const std::string& text) {
  auto fail = [&]() -> TDateTime {
    throw EConvertError("'" + text + "' is not a valid date and time");
  };
  int y, m, d;
  if (text.size() >= 10 && Digits(text, 0, 4, y) && text[4] == '-' && Digits(text, 5, 2, m) &&
      text[7] == '-' && Digits(text, 8, 2, d)) {
    if (!ValidDate(y, m, d)) return fail();
    TDateTime date = EncodeDate(y, m, d);
    if (text.size() == 10) return date;
    TDateTime time;
    if ((text[10] != 'T' && text[10] != ' ') || !ParseTime(text, 11, time)) return fail();
    return CombineDateTime(date, time);
  }
  TDateTime time;
  if (ParseTime(text, 0, time)) return time;
  return fail();
}
