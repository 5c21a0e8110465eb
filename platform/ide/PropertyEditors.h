// SPDX-License-Identifier: Apache-2.0
// Property editors: how the design host shows and changes one published property of the
// selected components (the object inspector's row, its drop-down and its ellipsis button).
//
// Contracts:
// - An editor is made by the host for one property of one or more instances (the selected
//   components, or the sub-objects that a dotted path reaches in them) and lives for one use.
//   Instance 0 is "the first selected component".
// - GetValue is the text the inspector shows; SetValue writes a text and marks the designer
//   modified; GetValues hands the host the offered values (paValueList); Edit is the ellipsis
//   button (paDialog) or a double-click. Failures raise Exception with the message for the host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Rtti.h>

class TFormDesigner;
class TPersistent;

enum TPropertyAttribute {
  paDialog,         // Edit opens a dialog (an ellipsis button)
  paValueList,      // GetValues offers the values (a drop-down)
  paSortList,       // the host sorts the offered values
  paMultiSelect,    // shown when several components are selected
  paRevertable,     // can be set back to the inherited value
  paSubProperties,  // has properties of its own (expandable)
  paReadOnly,       // the text can't be typed
};
KALVO_ENUM(TPropertyAttribute, "paDialog", "paValueList", "paSortList", "paMultiSelect",
           "paRevertable", "paSubProperties", "paReadOnly");
using TPropertyAttributes = TSet<TPropertyAttribute>;

using TGetStrProc = std::function<void(const std::string& Value)>;

class TPropertyEditor {
 public:
  TPropertyEditor(TFormDesigner* Designer, std::vector<TPersistent*> Instances,
                  const TPropInfo* Prop);
  virtual ~TPropertyEditor() = default;
  TPropertyEditor(const TPropertyEditor&) = delete;
  TPropertyEditor& operator=(const TPropertyEditor&) = delete;

  // Base: true when at most one instance is edited.
  virtual bool AllEqual();
  // Base: nothing to do.
  virtual void Edit();
  // Base: revertable.
  virtual TPropertyAttributes GetAttributes();
  // Base: the first instance's text of the property.
  virtual std::string GetValue();
  // Base: offers nothing.
  virtual void GetValues(const TGetStrProc& Proc);
  // Base: writes the text to every instance, then marks the designer modified.
  virtual void SetValue(const std::string& Value);

  const std::string& GetName() const { return FProp->Name; }
  const TPropInfo* Prop() const { return FProp; }
  TFormDesigner* Designer() const { return FDesigner; }
  int PropCount() const { return static_cast<int>(FInstances.size()); }
  // EListError outside 0..PropCount()-1.
  TPersistent* GetComponent(int Index) const;

 protected:
  std::string GetStrValue() const { return GetStrValueAt(0); }
  std::string GetStrValueAt(int Index) const;
  // Writes Value to every instance, then marks the designer modified.
  void SetStrValue(const std::string& Value);

 private:
  TFormDesigner* FDesigner;
  std::vector<TPersistent*> FInstances;
  const TPropInfo* FProp;
};

// String properties: the stored text, editable, also with several components selected.
class TStringProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  // True when every instance stores the same text (letter case counts).
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;      // multi-select, revertable
  std::string GetValue() override;                   // GetStrValue
  void SetValue(const std::string& Value) override;  // SetStrValue
};

// Integers, floats and sets: the text form of the value.
class TOrdinalProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
};

// Enumerations and Booleans: a drop-down of the element names.
class TEnumProperty : public TStringProperty {
 public:
  using TStringProperty::TStringProperty;
  TPropertyAttributes GetAttributes() override;  // value list, multi-select, revertable
  void GetValues(const TGetStrProc& Proc) override;
};

// Sub-objects (a font, a binding): shown as "(<class>)", edited through their own properties.
class TClassProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;  // sub-properties, read-only, multi-select
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;  // refuses: Exception "Property is read-only"
};

// References to components of the designed form: a drop-down of the fitting components' names.
class TComponentProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;  // value list, sorted list, multi-select
  std::string GetValue() override;
  void GetValues(const TGetStrProc& Proc) override;
  // Empty text clears the reference; a name of no component of the fitting class raises
  // EPropertyError "Invalid property value: '<text>' names no <class> of the form".
  void SetValue(const std::string& Value) override;
};

// Events: the name of the handler method, kept by name at design time.
class TMethodProperty : public TPropertyEditor {
 public:
  using TPropertyEditor::TPropertyEditor;
  TPropertyAttributes GetAttributes() override;  // multi-select
  std::string GetValue() override;
  // A valid identifier or empty (EPropertyError "'<text>' is not a valid method name").
  void SetValue(const std::string& Value) override;
};

// A property editor class as the registry keeps it: its name and how to make one.
struct TPropertyEditorClass {
  std::string Name;
  std::function<std::unique_ptr<TPropertyEditor>(TFormDesigner*, std::vector<TPersistent*>,
                                                 const TPropInfo*)>
      Create;
};

template <class T>
TPropertyEditorClass PropertyEditorClass(std::string name) {
  return {std::move(name), [](TFormDesigner* d, std::vector<TPersistent*> i, const TPropInfo* p) {
            return std::unique_ptr<TPropertyEditor>(new T(d, std::move(i), p));
          }};
}

// The host's editor for a property that no registration covers, chosen by the property's kind.
TPropertyEditorClass DefaultPropertyEditorClass(const TPropInfo& Prop);
