// SPDX-License-Identifier: Apache-2.0
// Component editors: the commands a design host offers for a component of the designed form
// (its context-menu verbs) and what a double-click on it does (Edit).
//
// Contracts: an editor is made by the host for one component and one designer and lives for one
// use. Failures raise Exception; the host shows the message.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TComponent;
class TFormDesigner;
class TPropertyEditor;

class TComponentEditor {
 public:
  TComponentEditor(TComponent* AComponent, TFormDesigner* ADesigner)
      : FComponent(AComponent), FDesigner(ADesigner) {}
  virtual ~TComponentEditor() = default;
  TComponentEditor(const TComponentEditor&) = delete;
  TComponentEditor& operator=(const TComponentEditor&) = delete;

  // The base runs the first verb when there is one.
  virtual void Edit();
  // The base does nothing.
  virtual void ExecuteVerb(int Index);
  // The base has no verbs: "" and 0.
  virtual std::string GetVerb(int Index);
  virtual int GetVerbCount();

  TComponent* Component() const { return FComponent; }
  TFormDesigner* Designer() const { return FDesigner; }

 private:
  TComponent* FComponent;
  TFormDesigner* FDesigner;
};

// The editor every component gets when none is registered for its class. Its Edit offers the
// component's published properties, in declaration order, one by one to EditProperty, until that
// sets Continue to false.
class TDefaultEditor : public TComponentEditor {
 public:
  using TComponentEditor::TComponentEditor;
  void Edit() override;

 protected:
  // The base passes every property by.
  virtual void EditProperty(TPropertyEditor* Prop, bool& Continue);
};

struct TComponentEditorClass {
  std::string Name;
  std::function<std::unique_ptr<TComponentEditor>(TComponent*, TFormDesigner*)> Create;
};

template <class T>
TComponentEditorClass ComponentEditorClass(std::string name) {
  return {std::move(name), [](TComponent* c, TFormDesigner* d) {
            return std::unique_ptr<TComponentEditor>(new T(c, d));
          }};
}
