// UTF-8 decoding shared by every layer that checks or walks text from outside: one place that
// knows what a valid sequence is.
#pragma once

#include <cstddef>
#include <string_view>

// Decodes the UTF-8 sequence that starts at s[i] (i < s.size()): its length in bytes, with its
// code point in cp; 0 when the bytes there are not valid UTF-8 (a stray continuation byte, a
// truncated sequence, an overlong form, a surrogate or a value above U+10FFFF). ASCII answers 1.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

// Characters that are invisible yet change how a line reads: C1 controls, direction marks,
// overrides and isolates, line and paragraph separators.
bool IsDisguisingCodePoint(char32_t cp);
