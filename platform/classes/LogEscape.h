// SPDX-License-Identifier: Apache-2.0
// IWLogEscape: makes any text safe to put into one line of the server log.
//
// Contract: the result is valid UTF-8 with no line breaks, no control characters (C0, DEL, C1)
// and no invisible text-direction or line-separator marks; each such byte or character, every
// invalid UTF-8 byte and the backslash itself are written as an escape (\n, \r, \t, \\, \xNN,
// \u{XXXX}), so what a user typed can neither start a new log line nor pass as an escape. Text
// beyond `maxBytes` is cut and the cut noted ("...[N bytes more]").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string IWLogEscape(std::string_view text, std::size_t maxBytes = 4096);

// A short outside text (a control name, a method, a path) for a log line: printable ASCII only,
// anything else as '?', at most 64 bytes.
std::string IWLogSafe(std::string_view text);
