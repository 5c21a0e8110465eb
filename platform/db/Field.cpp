// SPDX-License-Identifier: Apache-2.0
// TValue and TField: the conversions between a field's stored value and the typed accessors.
#include <cctype>
#include <climits>
#include <cmath>
#include <utility>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/internal/DbText.h>

using namespace kalvo::db;

std::string TValue::ToString() const {
  switch (FData.index()) {
    case 1:
      return std::to_string(Integer());
    case 2:
      return FloatToText(Float());
    case 3:
      return Boolean() ? "True" : "False";
    case 4:
      return String();
    default:
      return {};
  }
}

KALVO_PUBLISH(TField) {}

namespace {

enum class Cat { Text, Int, Bool, Float, Date };

Cat CategoryOf(TFieldType t) {
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      return Cat::Int;
    case ftBoolean:
      return Cat::Bool;
    case ftFloat:
      return Cat::Float;
    case ftDate:
    case ftTime:
    case ftDateTime:
      return Cat::Date;
    default:
      return Cat::Text;
  }
}

const char* DateKind(TFieldType t) {
  return t == ftDate ? "date" : t == ftTime ? "time" : "date and time";
}

// Text of a TDateTime stored in a text field: the parts the value has.
std::string DateTimeText(TDateTime v) {
  if (v == std::floor(v)) return DateToISO(v);
  if (v > 0 && v < 1) return TimeToISO(v);
  return DateTimeToISO(v);
}

}  // namespace

TField::TField(TDataSet* dataSet, std::string fieldName, TFieldType dataType, int index)
    : FDataSet(dataSet), FFieldName(std::move(fieldName)), FDataType(dataType), FIndex(index) {}

const TValue& TField::Value() const { return FDataSet->FieldValue(FIndex); }
bool TField::IsNull() const { return Value().IsNull(); }
void TField::Clear() {
  FDataSet->CheckEditMode();
  FDataSet->SetFieldValue(FIndex, TValue());
}
void TField::SetValue(const TValue& value) {
  // The state check comes first: writing in browse state is the caller's error, whatever the value.
  FDataSet->CheckEditMode();
  FDataSet->SetFieldValue(FIndex, Convert(value));
}

TValue TField::Convert(const TValue& v) const {
  if (v.IsNull()) return {};
  auto badText = [&](const char* kind) -> TValue {
    throw EConvertError("'" + v.ToString() + "' is not a valid " + kind + " value for field '" +
                        FFieldName + "'");
  };
  auto cannot = [&](const char* kind) -> TValue {
    throw EConvertError("Field '" + FFieldName + "' cannot be converted to " + kind);
  };
  auto ranged = [&](long long x) -> TValue {
    if ((FDataType == ftSmallint && (x < -32768 || x > 32767)) ||
        (FDataType == ftInteger && (x < INT_MIN || x > INT_MAX)))
      throw EConvertError(std::to_string(x) + " is out of range for field '" + FFieldName + "'");
    return x;
  };
  switch (CategoryOf(FDataType)) {
    case Cat::Text: {
      if (!v.IsString()) return v.ToString();
      const std::string& s = v.String();
      if (s.find('\0') != std::string::npos)
        throw EDatabaseError("Field '" + FFieldName + "': text contains a NUL byte");
      if (!IsValidUtf8(s))
        throw EDatabaseError("Field '" + FFieldName + "': text is not valid UTF-8");
      return v;
    }
    case Cat::Int:
      if (v.IsInteger()) return ranged(v.Integer());
      if (v.IsBoolean()) return static_cast<long long>(v.Boolean() ? 1 : 0);
      if (v.IsFloat()) {
        double d = v.Float();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18)
          return badText("integer");
        return ranged(static_cast<long long>(d));
      }
      if (v.String().empty()) return {};
      if (auto i = ParseInteger(v.String())) return ranged(*i);
      return badText("integer");
    case Cat::Bool:
      if (v.IsBoolean()) return v;
      if (v.IsInteger()) return v.Integer() != 0;
      if (v.IsFloat()) return v.Float() != 0;
      if (v.String().empty()) return {};
      if (auto b = ParseBoolean(v.String())) return *b;
      return badText("Boolean");
    case Cat::Float:
      if (v.IsFloat()) return v;
      if (v.IsInteger()) return static_cast<double>(v.Integer());
      if (v.IsBoolean()) return cannot("float");
      if (v.String().empty()) return {};
      if (auto f = ParseFloat(v.String())) return *f;
      return badText("float");
    case Cat::Date: {
      TDateTime d;
      if (v.IsFloat()) {
        d = v.Float();
      } else if (v.IsInteger()) {
        d = static_cast<double>(v.Integer());
      } else if (v.IsBoolean()) {
        return cannot(DateKind(FDataType));
      } else {
        if (v.String().empty()) return {};
        auto p = ParseDateTime(v.String());
        if (!p) return badText(DateKind(FDataType));
        d = *p;
      }
      if (!std::isfinite(d)) return badText(DateKind(FDataType));
      if (FDataType == ftDate) return DateOf(d);
      if (FDataType == ftTime) return TimeOf(d);
      return d;
    }
  }
  return v;
}

std::string TField::AsString() const {
  const TValue& v = Value();
  if (v.IsNull()) return {};
  Cat cat = CategoryOf(FDataType);
  if (cat == Cat::Text && v.IsString()) return v.String();
  switch (cat) {
    case Cat::Date: {
      TDateTime d = v.IsFloat() ? v.Float() : 0;
      if (FDataType == ftDate) return DateToISO(d);
      if (FDataType == ftTime) return TimeToISO(d);
      return DateTimeToISO(d);
    }
    default:
      return v.ToString();
  }
}

void TField::SetAsString(const std::string& value) { SetValue(TValue(value)); }

long long TField::AsLargeInt() const {
  const TValue& v = Value();
  if (v.IsNull()) return 0;
  if (v.IsInteger()) return v.Integer();
  if (v.IsBoolean()) return v.Boolean() ? 1 : 0;
  if (CategoryOf(FDataType) == Cat::Date)
    throw EConvertError("Field '" + FFieldName + "' cannot be converted to integer");
  if (v.IsFloat()) {
    double d = std::round(v.Float());
    if (std::fabs(d) > 9.2e18)
      throw EConvertError(FloatToText(v.Float()) + " is out of range for field '" + FFieldName +
                          "'");
    return static_cast<long long>(d);
  }
  if (auto i = ParseInteger(v.String())) return *i;
  throw EConvertError("'" + v.String() + "' is not a valid integer value for field '" + FFieldName +
                      "'");
}

int TField::AsInteger() const {
  long long x = AsLargeInt();
  if (x < INT_MIN || x > INT_MAX)
    throw EConvertError(std::to_string(x) + " is out of range for field '" + FFieldName + "'");
  return static_cast<int>(x);
}

void TField::SetAsInteger(long long value) { SetValue(TValue(value)); }

double TField::AsFloat() const {
  const TValue& v = Value();
  if (v.IsNull()) return 0;
  if (v.IsFloat()) return v.Float();
  if (v.IsInteger()) return static_cast<double>(v.Integer());
  if (v.IsBoolean()) throw EConvertError("Field '" + FFieldName + "' cannot be converted to float");
  if (auto f = ParseFloat(v.String())) return *f;
  throw EConvertError("'" + v.String() + "' is not a valid float value for field '" + FFieldName +
                      "'");
}

void TField::SetAsFloat(double value) { SetValue(TValue(value)); }

bool TField::AsBoolean() const {
  const TValue& v = Value();
  if (v.IsNull()) return false;
  if (v.IsBoolean()) return v.Boolean();
  Cat c = CategoryOf(FDataType);
  if (c == Cat::Date || c == Cat::Float)
    throw EConvertError("Field '" + FFieldName + "' cannot be converted to Boolean");
  if (v.IsInteger()) return v.Integer() != 0;
  if (auto b = ParseBoolean(v.ToString())) return *b;
  throw EConvertError("'" + v.ToString() + "' is not a valid Boolean value for field '" +
                      FFieldName + "'");
}

void TField::SetAsBoolean(bool value) { SetValue(TValue(value)); }

TDateTime TField::AsDateTime() const {
  const TValue& v = Value();
  if (v.IsNull()) return 0;
  Cat c = CategoryOf(FDataType);
  if (c == Cat::Date || c == Cat::Float) return v.IsFloat() ? v.Float() : 0;
  if (c == Cat::Text) {
    if (auto d = ParseDateTime(v.String())) return *d;
    throw EConvertError("'" + v.String() + "' is not a valid date and time value for field '" +
                        FFieldName + "'");
  }
  throw EConvertError("Field '" + FFieldName + "' cannot be converted to date and time");
}

void TField::SetAsDateTime(TDateTime value) {
  if (CategoryOf(FDataType) == Cat::Text) {
    SetValue(TValue(DateTimeText(value)));
    return;
  }
  if (CategoryOf(FDataType) != Cat::Date && CategoryOf(FDataType) != Cat::Float)
    throw EConvertError("Field '" + FFieldName + "' cannot be converted to " +
                        (FDataType == ftBoolean ? "Boolean" : "integer"));
  SetValue(TValue(value));
}

bool FieldFlag(const TField& f) {
  if (f.IsNull()) return false;
  switch (f.DataType()) {
    case ftBoolean:
      return f.AsBoolean();
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      return f.AsLargeInt() != 0;
    case ftString:
    case ftWideString:
    case ftMemo:
      return ParseBoolean(f.AsString()).value_or(false);
    default:
      return false;
  }
}

bool ValueFlag(const TValue& v, TFieldType type) {
  if (v.IsNull()) return false;
  switch (type) {
    case ftBoolean:
      if (v.IsBoolean()) return v.Boolean();
      if (v.IsInteger()) return v.Integer() != 0;
      return ParseBoolean(v.ToString()).value_or(false);
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      if (v.IsInteger()) return v.Integer() != 0;
      if (v.IsBoolean()) return v.Boolean();
      if (v.IsFloat()) return std::round(v.Float()) != 0;
      return ParseInteger(v.ToString()).value_or(0) != 0;
    case ftString:
    case ftWideString:
    case ftMemo:
      return ParseBoolean(v.ToString()).value_or(false);
    default:
      return false;
  }
}

std::string FlagTextLike(std::string_view Held, bool Value) {
  static const std::pair<const char*, const char*> kSpellings[] = {
      {"true", "false"}, {"t", "f"}, {"yes", "no"}, {"y", "n"}, {"1", "0"}};
  for (const auto& [yes, no] : kSpellings) {
    if (!TextMatches(Held, yes, true, false) && !TextMatches(Held, no, true, false)) continue;
    std::string out = Value ? yes : no;
    const bool upper = !Held.empty() && std::isupper(static_cast<unsigned char>(Held[0]));
    const bool allUpper =
        upper && (Held.size() == 1 || std::isupper(static_cast<unsigned char>(Held[1])));
    for (std::size_t i = 0; i < out.size(); ++i)
      if (allUpper || (upper && i == 0))
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    return out;
  }
  return {};
}
