// SPDX-License-Identifier: Apache-2.0
// TDateTime: days since 1899-12-30 as a double (integral part the date, fraction the time of day).
#pragma once

#include <string>

using TDateTime = double;

TDateTime Now();   // local date and time of the system clock
TDateTime Date();  // today, time of day 0
TDateTime Time();  // time of day only, date part 0

// Raise EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// A date (whole days) and a time of day (0 <= time < 1) as one value. Before day 0 the time still
// counts forwards from midnight, so there it is subtracted: "date + time" would name another day.
TDateTime CombineDateTime(TDateTime date, TDateTime time);
TDateTime DateOf(TDateTime value);  // the date part only
TDateTime TimeOf(TDateTime value);  // the time of day only

std::string DateToISO(TDateTime value);      // "2026-12-24"
std::string TimeToISO(TDateTime value);      // "13:05:09"
std::string DateTimeToISO(TDateTime value);  // "2026-12-24T13:05:09" (time part at whole seconds)
// Accepts the three forms above (a space may stand for the "T"); EConvertError naming the text.
TDateTime ISOToDateTime(const std::string& text);
