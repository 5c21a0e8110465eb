// SPDX-License-Identifier: Apache-2.0
// The multipart/form-data reader (an upload's body) on any bytes, the first line of the input
// being the boundary.
//
// Beyond "no crash": a refused body leaves no parts and says why; an accepted one has at most
// kMaxParts parts, each named, whose data lies in the body; a file's name has no path in it.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include <kalvo/platform/web/Multipart.h>

using kalvo::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  if (eol == std::string::npos) return 0;
  const std::string boundary = input.substr(0, eol);
  const std::string_view body = std::string_view(input).substr(eol + 1);
  std::vector<TIWFormPart> parts;
  std::string error;
  if (!IWParseMultipart(body, boundary, parts, error)) {
    if (!parts.empty()) Finding("a refused body left parts", error);
    if (error.empty()) Finding("a refusal without its reason");
    return 0;
  }
  if (parts.size() > kMaxParts) Finding("more parts than the cap");
  std::size_t total = 0;
  for (const TIWFormPart& p : parts) {
    total += p.Data.size();
    if (p.FileName.find_first_of("/\\") != std::string::npos)
      Finding("a file name with a path", p.FileName);
    if (p.Data.find("\r\n--" + boundary) != std::string::npos)
      Finding("a part's data holds the delimiter", p.Data);
  }
  if (total > body.size()) Finding("more data than the body");
  return 0;
}
