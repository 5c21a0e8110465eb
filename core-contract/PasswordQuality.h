// SPDX-License-Identifier: Apache-2.0
// How strong a password is, as Debian's libpwquality judges it (cracklib's dictionary, repeated
// and sequential characters, too few kinds of characters), for the manager's password rules.
//
// Contract: thread-safe (cracklib's check is not, so calls take turns); never logs or keeps the
// password.
#pragma once

#include <string>

namespace kalvo::core {

// The minimum the product's own programs (the demo, kalvo-db) ask for unless told otherwise
// (KALVO_MIN_PASSWORD_QUALITY): pwquality finds nothing wrong and scores it at least this.
inline constexpr int kDefaultMinPasswordQuality = 50;

// Why Password falls short of MinQuality (1..100), "" when it does not or MinQuality is 0 (no
// judgement). A fault pwquality names is its own reason with a full stop ("The password fails the
// dictionary check - it is based on a dictionary word."); a password without a fault that scores
// below the minimum answers "The password is too weak (quality <score>, at least <min> is
// needed)." UserName, when given, lets pwquality refuse a password that contains it.
std::string PasswordQualityRefusal(const std::string& Password, int MinQuality,
                                   const std::string& UserName = {});

// The minimum from the environment variable KALVO_MIN_PASSWORD_QUALITY (0..100), else Default.
// Exception "KALVO_MIN_PASSWORD_QUALITY must be a number from 0 to 100." for another value.
int MinPasswordQualitySetting(int Default = kDefaultMinPasswordQuality);

}  // namespace kalvo::core
