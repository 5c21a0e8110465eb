// SPDX-License-Identifier: Apache-2.0
// The dataset layer's text-to-value conversions: the input stored as text into a field of every
// data type (integers, Boolean, float, date, time, date and time, text), then read through every
// typed accessor.
//
// Beyond "no crash": a conversion fails only with EConvertError or EDatabaseError; a value a field
// took reads back as text that the field takes again unchanged (AsString is a fixed point).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/internal/MemDataSet.h>

namespace {

[[noreturn]] void Finding(const char* what, const std::string& field, const std::string& text) {
  std::fprintf(stderr, "FINDING: %s: field %s, text '%s'\n", what, field.c_str(), text.c_str());
  std::abort();
}

template <class F>
void Tolerate(F f) {
  try {
    f();
  } catch (const EConvertError&) {
  } catch (const EDatabaseError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::pair<std::string, TFieldType> kFields[] = {
      {"S", ftString}, {"SI", ftSmallint}, {"I", ftInteger}, {"L", ftLargeint}, {"B", ftBoolean},
      {"F", ftFloat},  {"D", ftDate},      {"T", ftTime},    {"DT", ftDateTime}};
  static TMemDataSet* values = [] {
    auto* ds = new TMemDataSet(nullptr);
    ds->SetName("Values");
    for (const auto& [name, type] : kFields) ds->AddField(name, type);
    ds->Open();
    ds->Append();
    return ds;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, type] : kFields) {
    TField* f = values->FieldByName(name);
    bool took = false;
    Tolerate([&] {
      f->SetAsString(text);
      took = true;
    });
    if (took) {
      const std::string once = f->AsString();
      try {
        f->SetAsString(once);
      } catch (const Exception& e) {
        Finding("its own text does not read back", name, once + "' (" + e.Message() + ")");
      }
      if (f->AsString() != once) Finding("its own text reads back otherwise", name, once);
    }
    Tolerate([&] { (void)f->AsInteger(); });
    Tolerate([&] { (void)f->AsLargeInt(); });
    Tolerate([&] { (void)f->AsFloat(); });
    Tolerate([&] { (void)f->AsBoolean(); });
    Tolerate([&] { (void)f->AsDateTime(); });
    Tolerate([&] { f->SetAsString(""); });
  }
  return 0;
}
