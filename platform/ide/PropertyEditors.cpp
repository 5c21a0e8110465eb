// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/ide/PropertyEditors.h>

#include <cctype>

#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/ide/Designer.h>

TPropertyEditor::TPropertyEditor(TFormDesigner* Designer, std::vector<TPersistent*> Instances,
                                 const TPropInfo* Prop)
    : FDesigner(Designer), FInstances(std::move(Instances)), FProp(Prop) {}

bool TPropertyEditor::AllEqual() { return PropCount() <= 1; }
void TPropertyEditor::Edit() {}
TPropertyAttributes TPropertyEditor::GetAttributes() { return {paRevertable}; }
std::string TPropertyEditor::GetValue() { return GetStrValue(); }
void TPropertyEditor::GetValues(const TGetStrProc&) {}
void TPropertyEditor::SetValue(const std::string& Value) { SetStrValue(Value); }

TPersistent* TPropertyEditor::GetComponent(int Index) const {
  if (Index < 0 || Index >= PropCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FInstances[static_cast<std::size_t>(Index)];
}

std::string TPropertyEditor::GetStrValueAt(int Index) const {
  TPersistent* obj = GetComponent(Index);
  return FProp->GetText ? FProp->GetText(obj) : std::string();
}

void TPropertyEditor::SetStrValue(const std::string& Value) {
  if (!FProp->SetText) throw EPropertyError("Property " + FProp->Name + " is read-only");
  for (TPersistent* obj : FInstances) FProp->SetText(obj, Value);
  if (FDesigner) FDesigner->Modified();
}

// ---- TStringProperty

bool TStringProperty::AllEqual() {
  if (PropCount() <= 1) return true;
  std::string first = GetStrValueAt(0);
  for (int i = 1; i < PropCount(); ++i)
    if (GetStrValueAt(i) != first) return false;
  return true;
}
TPropertyAttributes TStringProperty::GetAttributes() { return {paMultiSelect, paRevertable}; }
std::string TStringProperty::GetValue() { return GetStrValue(); }
void TStringProperty::SetValue(const std::string& Value) { SetStrValue(Value); }

// ---- TEnumProperty

TPropertyAttributes TEnumProperty::GetAttributes() {
  return {paValueList, paMultiSelect, paRevertable};
}
void TEnumProperty::GetValues(const TGetStrProc& Proc) {
  if (Prop()->Kind == TTypeKind::tkBoolean) {
    Proc("False");
    Proc("True");
    return;
  }
  for (const std::string& n : Prop()->EnumNames) Proc(n);
}

// ---- TClassProperty

TPropertyAttributes TClassProperty::GetAttributes() {
  return {paSubProperties, paReadOnly, paMultiSelect};
}
std::string TClassProperty::GetValue() {
  TObject* sub = Prop()->GetObject ? Prop()->GetObject(GetComponent(0)) : nullptr;
  return "(" + (sub ? sub->ClassName() : Prop()->ObjectClass().Name) + ")";
}
void TClassProperty::SetValue(const std::string&) {
  throw EPropertyError("Property " + GetName() + " is read-only");
}

// ---- TComponentProperty

TPropertyAttributes TComponentProperty::GetAttributes() {
  return {paValueList, paSortList, paMultiSelect};
}
std::string TComponentProperty::GetValue() { return GetStrValue(); }
void TComponentProperty::GetValues(const TGetStrProc& Proc) {
  TComponent* root = Designer() ? Designer()->Root() : nullptr;
  if (!root) return;
  const TClassInfo& wanted = Prop()->ObjectClass();
  for (int i = 0; i < root->ComponentCount(); ++i) {
    TComponent* c = root->Components(i);
    if (!c->Name().empty() && c->InheritsFrom(wanted)) Proc(c->Name());
  }
}
void TComponentProperty::SetValue(const std::string& Value) {
  TComponent* found = nullptr;
  if (!Value.empty()) {
    TComponent* root = Designer() ? Designer()->Root() : nullptr;
    found = root ? root->FindComponent(Value) : nullptr;
    if (!found || !found->InheritsFrom(Prop()->ObjectClass()))
      throw EPropertyError("Invalid property value: '" + Value + "' names no " +
                           Prop()->ObjectClass().Name + " of the form");
  }
  for (int i = 0; i < PropCount(); ++i) Prop()->SetObject(GetComponent(i), found);
  if (Designer()) Designer()->Modified();
}

// ---- TMethodProperty

TPropertyAttributes TMethodProperty::GetAttributes() { return {paMultiSelect}; }
std::string TMethodProperty::GetValue() {
  auto* c = dynamic_cast<TComponent*>(GetComponent(0));
  if (!c) return {};
  auto it = c->MethodNames().find(GetName());
  return it == c->MethodNames().end() ? std::string() : it->second;
}
void TMethodProperty::SetValue(const std::string& Value) {
  bool valid =
      Value.empty() || std::isalpha(static_cast<unsigned char>(Value[0])) || Value[0] == '_';
  for (char ch : Value)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') valid = false;
  if (!valid) throw EPropertyError("'" + Value + "' is not a valid method name");
  for (int i = 0; i < PropCount(); ++i)
    if (auto* c = dynamic_cast<TComponent*>(GetComponent(i))) c->SetMethodName(GetName(), Value);
  if (Designer()) Designer()->Modified();
}

TPropertyEditorClass DefaultPropertyEditorClass(const TPropInfo& Prop) {
  switch (Prop.Kind) {
    case TTypeKind::tkString:
      return PropertyEditorClass<TStringProperty>("TStringProperty");
    case TTypeKind::tkBoolean:
    case TTypeKind::tkEnumeration:
      return PropertyEditorClass<TEnumProperty>("TEnumProperty");
    case TTypeKind::tkClass:
      return PropertyEditorClass<TClassProperty>("TClassProperty");
    case TTypeKind::tkComponent:
      return PropertyEditorClass<TComponentProperty>("TComponentProperty");
    case TTypeKind::tkMethod:
      return PropertyEditorClass<TMethodProperty>("TMethodProperty");
    default:
      return PropertyEditorClass<TOrdinalProperty>("TOrdinalProperty");
  }
}
