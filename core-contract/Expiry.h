// SPDX-License-Identifier: Apache-2.0
// End times of grants and memberships: the clock they are judged by (replaceable, so that tests
// and tools can move it), their one stored form, and whether a row with one still counts.
//
// Contract: an end time is stored as UTC text "YYYY-MM-DDTHH:MM:SSZ" (which compares as text in
// time order), or null/empty for none. A row counts while it has none or its end time lies after
// the clock's now; a stored value that is not an end time counts nowhere (fail closed). The clock
// is process-wide and may be read and replaced from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class TValue;

namespace kalvo::core {

using TExpiryClock = std::function<std::chrono::system_clock::time_point()>;
// Replaces the clock; an empty function restores the system clock.
void SetExpiryClock(TExpiryClock Clock);
std::chrono::system_clock::time_point ExpiryNow();
// The clock's now in the stored form.
std::string ExpiryNowText();

// The stored form of a point in time (whole seconds, rounded down).
std::string EndTimeText(std::chrono::system_clock::time_point At);
// The stored form of what a person or tool typed: "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" or
// "YYYY-MM-DD HH:MM", each with an optional trailing "Z" (always UTC); nullopt for anything else,
// an impossible date or time included. "" is nullopt too: callers treat "no end time" themselves.
std::optional<std::string> ParseEndTime(const std::string& Text);
// "The end time '<text>' is not a date and time (YYYY-MM-DDTHH:MM, UTC)."
std::string BadEndTimeMessage(const std::string& Text);

// The end time a stored value holds, "" for none (null or empty). A value that is not an end time
// comes back as it is, so that StillCounts refuses it.
std::string StoredEndTime(const TValue& Value);
// Whether a row whose end time is EndTime ("" none) counts at NowText (the stored form).
bool StillCounts(const std::string& EndTime, const std::string& NowText);
// Of two end times ("" standing for none): the one that comes first, and the one that lasts
// longer (a row that never ends outlasts any).
std::string EarlierEnd(const std::string& A, const std::string& B);
std::string LaterEnd(const std::string& A, const std::string& B);
// How pages show an end time: "until 3 Jan 12:00" ("" for none; the year is added when it is not
// the clock's year).
std::string UntilCaption(const std::string& EndTime);

}  // namespace kalvo::core
