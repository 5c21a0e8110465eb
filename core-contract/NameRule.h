// SPDX-License-Identifier: Apache-2.0
// The one rule for the names of users, groups, permissions and policies, wherever they are stored
// (the security manager's BeforePost guard applies it to every page and tool).
//
// A name is trimmed of leading and trailing white space (ASCII white space and U+00A0); then it
// must be valid UTF-8, not empty, at most kMaxNameLength characters (code points) long, and free
// of control characters (U+0000-U+001F, U+007F-U+009F) and of invisible marks that change how
// text reads (direction marks, embeddings, overrides and isolates U+200E, U+200F, U+061C,
// U+202A-U+202E, U+2066-U+2069; line and paragraph separators U+2028, U+2029) and of default
// ignorable code points (zero-width space and joiners, word joiner, soft hyphen, variation
// selectors...: they don't show, so two names would look alike). It is stored in Unicode
// normalisation form C, so "café" typed with a combining accent is the same name as the
// precomposed one. A new name must not look like another stored one: their confusable skeletons
// (ICU's spoof checker, Unicode TS #39) must differ, so Cyrillic "аdmin" can't stand beside
// "admin". Descriptions (a user's full name, a group's description) may be up to
// kMaxDescriptionLength characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo::core {

inline constexpr std::size_t kMaxNameLength = 150;
inline constexpr std::size_t kMaxDescriptionLength = 1000;

// The name as stored, or Exception with a message for the page, `what` naming the kind:
//   "The user name must not be empty."
//   "The user name must be at most 150 characters long."
//   "The user name must not contain control characters or invisible direction marks."
//   "The user name is not valid text."
//   "The user name must not contain invisible characters."
// The result is NFC; its length is counted after normalising.
std::string CheckedName(std::string_view raw, const std::string& what);
// The confusable skeleton of a name (uspoof_getSkeleton): two names that look alike have the
// same. Text that is not valid UTF-8 is its own skeleton.
std::string NameSkeleton(std::string_view name);
// Whether `name` looks like `other` without being it (equal skeletons, different text).
bool ConfusableNames(std::string_view name, std::string_view other);
// "The user name "аdmin" looks like "admin", which already exists; please choose another."
std::string ConfusableNameMessage(const std::string& what, std::string_view name,
                                  std::string_view existing);
// Exception "The <what> must be at most 1000 characters long." (counted as code points).
void CheckDescription(std::string_view text, const std::string& what);
// Characters (code points) of UTF-8 text.
std::size_t CodePointCount(std::string_view text);

}  // namespace kalvo::core
