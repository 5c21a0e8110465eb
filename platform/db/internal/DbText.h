// SPDX-License-Identifier: Apache-2.0
// Text helpers shared inside the dataset layer: number and date/time text as databases write it,
// and ASCII case folding for comparisons. Not for use outside platform/db.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <kalvo/platform/classes/DateTime.h>
#include <kalvo/platform/classes/Utf8.h>  // IsValidUtf8, for the drivers' parameter checks

namespace kalvo::db {

// Shortest decimal text that reads back as the same double.
std::string FloatToText(double value);
// Whole text as an integer / a double (no surrounding blanks); nullopt when it is not one.
std::optional<long long> ParseInteger(std::string_view text);
std::optional<double> ParseFloat(std::string_view text);
// "True"/"T"/"Yes"/"Y"/"1" and "False"/"F"/"No"/"N"/"0", without regard to case.
std::optional<bool> ParseBoolean(std::string_view text);
// ISO date, time or date and time as databases write them: "2026-12-24", "13:05:09.123",
// "2026-12-24 13:05:09.123456+01" (a 'T' may stand for the space; fractions beyond milliseconds
// and a zone suffix are dropped). nullopt for anything else.
std::optional<TDateTime> ParseDateTime(std::string_view text);

// Equality without regard to ASCII case; with `prefix`, whether `text` starts with `key`.
bool TextMatches(std::string_view text, std::string_view key, bool caseInsensitive, bool prefix);

}  // namespace kalvo::db
