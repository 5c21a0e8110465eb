// SPDX-License-Identifier: Apache-2.0
// Reading a multipart/form-data body (RFC 7578): the parts of a file upload, held in memory.
//
// Contracts: nothing here throws; a body that is not well formed is refused with a plain reason
// and no parts. Only the part headers this system needs are read (Content-Disposition's name and
// filename, Content-Type); a part's header block is capped at kMaxPartHeader bytes and a body at
// kMaxParts parts, so that a crafted body costs no more than its own size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TIWFormPart {
  std::string Name;         // the form field's name
  std::string FileName;     // "" for a field that is not a file; path components removed
  std::string ContentType;  // as sent, lower case, parameters removed; "" when none
  bool IsFile = false;      // the part had a filename parameter (even an empty one)
  std::string Data;
};

inline constexpr std::size_t kMaxParts = 32;
inline constexpr std::size_t kMaxPartHeader = 4096;

// The boundary of a Content-Type header "multipart/form-data; boundary=..." ("" when the header
// is of another type or its boundary is missing or longer than RFC 2046 allows).
std::string IWMultipartBoundary(const std::string& contentType);
// Splits `body` into its parts; false with `error` set (and `parts` empty) when it is malformed.
bool IWParseMultipart(std::string_view body, const std::string& boundary,
                      std::vector<TIWFormPart>& parts, std::string& error);
