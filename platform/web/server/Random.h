// SPDX-License-Identifier: Apache-2.0
// Random tokens for session ids and CSRF tokens (libsodium's generator).
#pragma once

#include <string>
#include <string_view>

// 256 random bits as 64 lower-case hex digits.
std::string NewRandomToken();
// Constant-time comparison; different lengths compare unequal (the length is not secret).
bool TokensEqual(std::string_view a, std::string_view b);
