// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/DBControls.h>

#include <nlohmann/json.hpp>

#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/classes/Utf8.h>

TField* TIWDataLink::Field() const {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || FDataField.empty()) return nullptr;
  return ds->FindField(FDataField);
}

bool TIWDataLink::CanWrite() const {
  TDataSet* ds = DataSet();
  return ds && (ds->State() == dsInsert || ds->State() == dsEdit);
}

// --- TIWDBEdit

KALVO_PUBLISH(TIWDBEdit) {
  c.Property("DataSource", &TIWDBEdit::DataSource, &TIWDBEdit::SetDataSource);
  c.Property("DataField", &TIWDBEdit::DataField, &TIWDBEdit::SetDataField);
}

std::string TIWDBEdit::DisplayText() const {
  if (PasswordPrompt()) return "";
  TField* f = Field();
  return f ? f->AsString() : Text();
}

void TIWDBEdit::Render(TIWRenderContext& ctx, std::string& out) { TIWEdit::Render(ctx, out); }

void TIWDBEdit::ApplyValue(const nlohmann::json& value) {
  TIWEdit::ApplyValue(value);
  if (!FLink.CanWrite()) return;
  TField* f = Field();
  if (!f) return;
  // An empty password box means "keep the stored password".
  if (PasswordPrompt() && Text().empty()) return;
  // Text no field can hold (a NUL, broken UTF-8) stays in the box for the page to judge by its own
  // rules when it posts, rather than failing here with the dataset's message.
  if (!StorableText(Text())) return;
  if (f->AsString() != Text() || PasswordPrompt()) f->SetAsString(Text());
}

bool TIWDBEdit::StorableText(std::string_view text) {
  return text.find('\0') == std::string_view::npos && IsValidUtf8(text);
}

// --- TIWDBLabel

KALVO_PUBLISH(TIWDBLabel) {
  c.Property("DataSource", &TIWDBLabel::DataSource, &TIWDBLabel::SetDataSource);
  c.Property("DataField", &TIWDBLabel::DataField, &TIWDBLabel::SetDataField);
}

std::string TIWDBLabel::DisplayText() const {
  TField* f = Field();
  return f ? f->AsString() : std::string();
}

// --- TIWDBCheckBox

KALVO_PUBLISH(TIWDBCheckBox) {
  c.Property("DataSource", &TIWDBCheckBox::DataSource, &TIWDBCheckBox::SetDataSource);
  c.Property("DataField", &TIWDBCheckBox::DataField, &TIWDBCheckBox::SetDataField);
  c.Property("ValueChecked", &TIWDBCheckBox::ValueChecked, &TIWDBCheckBox::SetValueChecked,
             std::string("true"));
  c.Property("ValueUnchecked", &TIWDBCheckBox::ValueUnchecked, &TIWDBCheckBox::SetValueUnchecked,
             std::string("false"));
}

bool TIWDBCheckBox::FieldChecked(const TField& f) const {
  if (FieldFlag(f)) return true;
  const TFieldType t = f.DataType();
  const bool text = t == ftString || t == ftWideString || t == ftMemo;
  return text && !f.IsNull() && SameText(f.AsString(), FValueChecked);
}

bool TIWDBCheckBox::DisplayChecked() const {
  TField* f = Field();
  return f ? FieldChecked(*f) : Checked();
}

void TIWDBCheckBox::ApplyValue(const nlohmann::json& value) {
  TIWCheckBox::ApplyValue(value);
  if (!FLink.CanWrite()) return;
  TField* f = Field();
  if (!f) return;
  // Every submit carries the box: a field that already says what the box says keeps its own
  // spelling ("T" stays "T", not "true").
  if (FieldChecked(*f) == Checked()) return;
  switch (f->DataType()) {
    case ftBoolean:
      f->SetAsBoolean(Checked());
      return;
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      f->SetAsInteger(Checked() ? 1 : 0);
      return;
    default: {
      // A flag flips within its spelling ("T" -> "F" -> "T"); without one it takes the box's own.
      std::string text = f->IsNull() ? std::string() : FlagTextLike(f->AsString(), Checked());
      if (text.empty()) text = Checked() ? FValueChecked : FValueUnchecked;
      f->SetAsString(text);
    }
  }
}
