// SPDX-License-Identifier: Apache-2.0
// Registration of the package's design-time editors with the design host, and the field-name
// property editor of the security core's bindings.
#pragma once

#include <string>

#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/ide/ComponentEditors.h>
#include <kalvo/platform/ide/PropertyEditors.h>

// "Edit Permissions..." of a security manager: the core's permissions dialog on the live datasets
// of the manager's six bindings. Before anything is opened, every binding must have a data source
// and every source a dataset; the first one missing is named in the message raised. Each dataset
// leaves Edit in the open state it had, whatever happened; the verb marks the designed form
// modified after every completed Edit.
class TvexSecManEditor : public TDefaultEditor {
 public:
  using TDefaultEditor::TDefaultEditor;
  void Edit() override;
  void ExecuteVerb(int Index) override;
  std::string GetVerb(int Index) override;
  int GetVerbCount() override;

 protected:
  // Runs the PermissionBindary property's own editor and ends the visit.
  void EditProperty(TPropertyEditor* Prop, bool& Continue) override;

 private:
  void Validate();
};

// "Edit Form Policy...": the Policies editor with the form policy's permission dataset open for
// the duration (and closed again when the command opened it). The double-click keeps the default
// edit, which reaches the same Policies editor without opening the dataset.
class TvexFormPolicyEditor : public TDefaultEditor {
 public:
  using TDefaultEditor::TDefaultEditor;
  void ExecuteVerb(int Index) override;
  std::string GetVerb(int Index) override;
  int GetVerbCount() override;

 protected:
  void EditProperty(TPropertyEditor* Prop, bool& Continue) override;
};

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

// Attaches the editors to the security core's classes and properties and puts the package's three
// dialog components on the palette page "Kalvo IW Security" (called once by the host).
void Register();
