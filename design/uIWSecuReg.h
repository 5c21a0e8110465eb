// Registration of the package's design-time editors with the design host, and the field-name
// property editor of the security core's bindings.
#pragma once

#include "platform/classes/StringList.h"
#include "platform/ide/PropertyEditors.h"

// A drop-down of the field names of the dataset that the edited binding is connected to (through
// its DataSource). Setting a text that holds a "." keeps only what follows the first one
// ("Users.Login" stores "Login"); typed names that are not listed are accepted.
class TvexDataFieldProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override;  // value list, sorted list, multi-select
  // Each field name, in the dataset's field order (the host sorts for display).
  void GetValues(const TGetStrProc& Proc) override;
  void SetValue(const std::string& Value) override;

 private:
  // Replaces List's content with the field names; leaves it unchanged when the first selected
  // component is no binding, or has no data source, or its source no dataset.
  void GetValueList(TStringList* List);
};

// Attaches the editors to the security core's classes and properties (called once by the host).
void Register();
