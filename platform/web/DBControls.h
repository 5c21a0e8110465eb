// SPDX-License-Identifier: Apache-2.0
// Data-aware controls: an edit, a label and a check box bound to a field of the current record of
// a data source's dataset.
//
// Contracts:
// - DataSource is a non-owning reference, cleared when the data source is destroyed.
//   DataSource and DataField are published; DataField is a field name of the source's dataset.
// - Rendering shows the field's current value (AsString); nothing when the source, its dataset or
//   the field is missing or the dataset is closed. A PasswordPrompt edit never shows the stored
//   value: it renders empty.
// - A value from the browser is kept in the control (Text/Checked) and, when the dataset is in
//   insert or edit state, written into the field at once (before the event's handler runs).
//   A PasswordPrompt edit writes only a non-empty text, so an empty box keeps the stored value.
//   The controls never put the dataset into edit state themselves.
// - TIWDBCheckBox shows checked for every value that reads as a set flag (FieldFlag: true, a
//   non-zero integer, "T", "true", "Y", "yes", "1" in any case), and for a text equal to
//   ValueChecked (without regard to case). A box whose state differs from the field's writes:
//   true/false to a Boolean field, 1/0 to an integer field, and to a text field the opposite
//   flag in the spelling the field held ("T" <-> "F", "yes" <-> "no", ...), else ValueChecked /
//   ValueUnchecked (defaults "true" / "false"). A field that already agrees is left as it is.
#pragma once

#include <string>

#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/web/Controls.h>

// The binding shared by the three controls (a TDataLink, so it lets go of a destroyed source).
class TIWDataLink : public TDataLink {
 public:
  const std::string& DataField() const { return FDataField; }
  void SetDataField(const std::string& v) { FDataField = v; }
  // The bound field, nullptr when unbound, closed or unknown.
  TField* Field() const;
  // True when the bound dataset is in insert or edit state.
  bool CanWrite() const;

 private:
  std::string FDataField;
};

class TIWDBEdit : public TIWEdit {
  KALVO_CLASS(TIWDBEdit, TIWEdit)

  explicit TIWDBEdit(TComponent* AOwner) : TIWEdit(AOwner) {}
  void Render(TIWRenderContext& ctx, std::string& out) override;
  // Writes the typed text into the field, except text that no field can hold (StorableText
  // false), which stays in the box only: the page that posts refuses it with its own message.
  void ApplyValue(const nlohmann::json& value) override;
  static bool StorableText(std::string_view text);

  TDataSource* DataSource() const { return FLink.DataSource(); }
  void SetDataSource(TDataSource* v) { FLink.SetDataSource(v); }
  const std::string& DataField() const { return FLink.DataField(); }
  void SetDataField(const std::string& v) { FLink.SetDataField(v); }
  TField* Field() const { return FLink.Field(); }

 protected:
  std::string DisplayText() const override;

 private:
  TIWDataLink FLink;
};

class TIWDBLabel : public TIWLabel {
  KALVO_CLASS(TIWDBLabel, TIWLabel)

  explicit TIWDBLabel(TComponent* AOwner) : TIWLabel(AOwner) {}

  TDataSource* DataSource() const { return FLink.DataSource(); }
  void SetDataSource(TDataSource* v) { FLink.SetDataSource(v); }
  const std::string& DataField() const { return FLink.DataField(); }
  void SetDataField(const std::string& v) { FLink.SetDataField(v); }
  TField* Field() const { return FLink.Field(); }

 protected:
  std::string DisplayText() const override;

 private:
  TIWDataLink FLink;
};

class TIWDBCheckBox : public TIWCheckBox {
  KALVO_CLASS(TIWDBCheckBox, TIWCheckBox)

  explicit TIWDBCheckBox(TComponent* AOwner) : TIWCheckBox(AOwner) {}
  void ApplyValue(const nlohmann::json& value) override;

  TDataSource* DataSource() const { return FLink.DataSource(); }
  void SetDataSource(TDataSource* v) { FLink.SetDataSource(v); }
  const std::string& DataField() const { return FLink.DataField(); }
  void SetDataField(const std::string& v) { FLink.SetDataField(v); }
  TField* Field() const { return FLink.Field(); }
  const std::string& ValueChecked() const { return FValueChecked; }
  void SetValueChecked(const std::string& v) { FValueChecked = v; }
  const std::string& ValueUnchecked() const { return FValueUnchecked; }
  void SetValueUnchecked(const std::string& v) { FValueUnchecked = v; }

 protected:
  bool DisplayChecked() const override;

 private:
  // Whether the field's value stands for a ticked box.
  bool FieldChecked(const TField& f) const;
  TIWDataLink FLink;
  std::string FValueChecked = "true";
  std::string FValueUnchecked = "false";
};
