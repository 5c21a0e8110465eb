// SPDX-License-Identifier: Apache-2.0
// The UTF-8 check of the dataset layer, against a decoder written here from the table of
// well-formed byte sequences, and the text field that relies on it.
//
// Beyond "no crash": both decoders agree on every input; a text field takes exactly the valid
// texts without NUL bytes and refuses the others with the documented message.
#include <string>
#include <string_view>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Utf8.h>
#include <kalvo/platform/db/internal/MemDataSet.h>

namespace {

[[noreturn]] void Finding(const char* what, std::string_view input) {
  std::string hex;
  for (unsigned char ch : input.substr(0, 64)) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  std::fprintf(stderr, "FINDING: %s: %s\n", what, hex.c_str());
  std::abort();
}

// Well-formed sequences: the lead byte fixes the length and the range of the second byte; the
// later bytes are 80..BF.
bool WellFormed(std::string_view s) {
  auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  for (std::size_t i = 0; i < s.size();) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c <= 0x7F) {
      len = 1;
    } else if (in(c, 0xC2, 0xDF)) {
      len = 2;
    } else if (c == 0xE0) {
      len = 3, lo = 0xA0;
    } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
      len = 3;
    } else if (c == 0xED) {
      len = 3, hi = 0x9F;
    } else if (c == 0xF0) {
      len = 4, lo = 0x90;
    } else if (in(c, 0xF1, 0xF3)) {
      len = 4;
    } else if (c == 0xF4) {
      len = 4, hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    if (len > 1 && !in(b(1), lo, hi)) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (!in(b(k), 0x80, 0xBF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMemDataSet* people = [] {
    auto* ds = new TMemDataSet(nullptr);
    ds->SetName("People");
    ds->AddField("Name", ftString);
    ds->Open();
    ds->Append();
    return ds;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool valid = IsValidUtf8(text);
  if (valid != WellFormed(text))
    Finding(valid ? "accepted ill-formed UTF-8" : "refused UTF-8", text);

  TField* name = people->FieldByName("Name");
  std::string refused;
  try {
    name->SetAsString(text);
  } catch (const EDatabaseError& e) {
    refused = e.Message();
  }
  const bool nul = text.find('\0') != std::string::npos;
  const std::string want = nul      ? "Field 'Name': text contains a NUL byte"
                           : !valid ? "Field 'Name': text is not valid UTF-8"
                                    : "";
  if (refused != want) Finding("the text field answered otherwise", text);
  if (want.empty() && name->AsString() != text) Finding("the text field changed the text", text);
  return 0;
}
