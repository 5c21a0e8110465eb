// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/Expiry.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <kalvo/platform/db/DataSet.h>

namespace kalvo::core {

namespace {

std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const TExpiryClock>& ClockSlot() {
  static std::shared_ptr<const TExpiryClock> clock;
  return clock;
}

bool Digits(const std::string& s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string Two(int v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); }

}  // namespace

void SetExpiryClock(TExpiryClock Clock) {
  std::lock_guard lock(ClockMutex());
  ClockSlot() = Clock ? std::make_shared<const TExpiryClock>(std::move(Clock)) : nullptr;
}

std::chrono::system_clock::time_point ExpiryNow() {
  std::shared_ptr<const TExpiryClock> clock;
  {
    std::lock_guard lock(ClockMutex());
    clock = ClockSlot();
  }
  return clock ? (*clock)() : std::chrono::system_clock::now();
}

std::string ExpiryNowText() { return EndTimeText(ExpiryNow()); }

std::string EndTimeText(std::chrono::system_clock::time_point At) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(At);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> t{secs - day};
  const int y = static_cast<int>(ymd.year());
  std::string out = std::to_string(y);
  while (out.size() < 4) out.insert(out.begin(), '0');
  return out + "-" + Two(static_cast<int>(static_cast<unsigned>(ymd.month()))) + "-" +
         Two(static_cast<int>(static_cast<unsigned>(ymd.day()))) + "T" +
         Two(static_cast<int>(t.hours().count())) + ":" +
         Two(static_cast<int>(t.minutes().count())) + ":" +
         Two(static_cast<int>(t.seconds().count())) + "Z";
}

std::optional<std::string> ParseEndTime(const std::string& Text) {
  std::string s = Text;
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
  int y, mo, d, h, mi, sec = 0;
  if (s.size() != 16 && s.size() != 19) return std::nullopt;
  if (!Digits(s, 0, 4, y) || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !Digits(s, 11, 2, h) || s[13] != ':' || !Digits(s, 14, 2, mi))
    return std::nullopt;
  if (s.size() == 19 && (s[16] != ':' || !Digits(s, 17, 2, sec))) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                           day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  return EndTimeText(sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec));
}

std::string BadEndTimeMessage(const std::string& Text) {
  return "The end time '" + Text + "' is not a date and time (YYYY-MM-DDTHH:MM, UTC).";
}

std::string StoredEndTime(const TValue& Value) {
  if (Value.IsNull()) return "";
  return Value.ToString();
}

bool StillCounts(const std::string& EndTime, const std::string& NowText) {
  if (EndTime.empty()) return true;
  // Only the stored form compares in time order; anything else is refused.
  const std::optional<std::string> canonical = ParseEndTime(EndTime);
  return canonical && *canonical == EndTime && EndTime > NowText;
}

std::string EarlierEnd(const std::string& A, const std::string& B) {
  if (A.empty()) return B;
  if (B.empty()) return A;
  return std::min(A, B);
}

std::string LaterEnd(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return "";
  return std::max(A, B);
}

std::string UntilCaption(const std::string& EndTime) {
  if (EndTime.empty()) return "";
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::optional<std::string> t = ParseEndTime(EndTime);
  if (!t) return "until " + EndTime;
  int y = 0, mo = 0, d = 0;
  Digits(*t, 0, 4, y);
  Digits(*t, 5, 2, mo);
  Digits(*t, 8, 2, d);
  std::string out = "until " + std::to_string(d) + " " + kMonths[mo - 1];
  if (ExpiryNowText().compare(0, 4, t->substr(0, 4)) != 0) out += " " + t->substr(0, 4);
  return out + " " + t->substr(11, 5);
}

}  // namespace kalvo::core
