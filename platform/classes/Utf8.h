// SPDX-License-Identifier: Apache-2.0
// UTF-8 shared by every layer that checks, walks or writes text from outside: one place that
// knows what a valid sequence is and how a code point is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes the UTF-8 sequence that starts at s[i] (i < s.size()): its length in bytes, with its
// code point in cp; 0 when the bytes there are not valid UTF-8 (a stray continuation byte, a
// truncated sequence, an overlong form, a surrogate or a value above U+10FFFF). ASCII answers 1.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

// Characters that are invisible yet change how a line reads: C1 controls, direction marks,
// overrides and isolates, line and paragraph separators.
bool IsDisguisingCodePoint(char32_t cp);

// Appends the UTF-8 form of cp (one to four bytes). cp must be a Unicode scalar value (not a
// surrogate, at most U+10FFFF); anything else is written as U+FFFD so that the output stays valid.
void AppendUtf8(std::string& out, char32_t cp);

// Whether the whole of s is valid UTF-8 in the sense of DecodeUtf8.
bool IsValidUtf8(std::string_view s);
