// SPDX-License-Identifier: Apache-2.0
// Registration with the design host: component editors by component class, property editors by
// property type, component class and property name, and the component palette by page.
//
// Contracts:
// - A registration for a class covers that class and every class derived from it. When several
//   registrations cover a property, the most specific wins: the one whose component class is the
//   most derived, then one that names the property over one for every property of the type, then
//   one whose property type is the closer class (for class-typed properties); among equals, the
//   later registration. Names compare without regard to case.
// - The property type is the type name the class library publishes ("string", "Integer",
//   "Boolean", an enumeration's name, or a class name for sub-objects and references).
// - Palette pages keep the order in which they were first named, components the order of
//   registration.
// - TDesignRegistry instances are independent (tests make their own); the free functions work on
//   the host's one registry, DesignRegistry().
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <kalvo/platform/ide/ComponentEditors.h>
#include <kalvo/platform/ide/PropertyEditors.h>

struct TClassInfo;
struct TPropInfo;

struct TPalettePage {
  std::string Name;
  std::vector<const TClassInfo*> Components;
};

class TDesignRegistry {
 public:
  void RegisterComponentEditor(const TClassInfo& ComponentClass, TComponentEditorClass Editor);
  // ComponentClass nullptr: any class; PropertyName empty: every property of the type.
  void RegisterPropertyEditor(std::string PropertyType, const TClassInfo* ComponentClass,
                              std::string PropertyName, TPropertyEditorClass Editor);
  void RegisterComponents(const std::string& Page, const std::vector<const TClassInfo*>& Classes);

  // The editor class for a component (TDefaultEditor when nothing is registered for it).
  TComponentEditorClass ComponentEditorFor(const TClassInfo& ComponentClass) const;
  // The editor class for a property of an instance of InstanceClass (by kind when nothing is
  // registered for it).
  TPropertyEditorClass PropertyEditorFor(const TClassInfo& InstanceClass,
                                         const TPropInfo& Prop) const;
  const std::vector<TPalettePage>& Palette() const { return FPalette; }

 private:
  struct TPropReg {
    std::string Type;
    const TClassInfo* Class;
    std::string Name;
    TPropertyEditorClass Editor;
  };
  struct TCompReg {
    const TClassInfo* Class;
    TComponentEditorClass Editor;
  };
  std::vector<TPropReg> FProps;
  std::vector<TCompReg> FComps;
  std::vector<TPalettePage> FPalette;
};

TDesignRegistry& DesignRegistry();

void RegisterComponentEditor(const TClassInfo& ComponentClass, TComponentEditorClass Editor);
void RegisterPropertyEditor(std::string PropertyType, const TClassInfo* ComponentClass,
                            std::string PropertyName, TPropertyEditorClass Editor);
void RegisterComponents(const std::string& Page, const std::vector<const TClassInfo*>& Classes);

// What the host does with a registry: editors for the components of a designed form.
//
// A property path names a published property of the selected components, or, dotted, one of a
// sub-object they own ("UserBindary.UserNameField"). Raises EPropertyError
// "Property <path> does not exist" when a selected component lacks it, and Exception
// "No component selected" for an empty selection.
std::unique_ptr<TPropertyEditor> CreatePropertyEditor(const TDesignRegistry& Registry,
                                                      TFormDesigner* Designer,
                                                      const std::vector<TComponent*>& Selection,
                                                      std::string_view PropertyPath);
std::unique_ptr<TComponentEditor> CreateComponentEditor(const TDesignRegistry& Registry,
                                                        TComponent* Component,
                                                        TFormDesigner* Designer);
// The paths of every published property of Instance, in declaration order, each sub-object's
// own properties following it (dotted); events included.
std::vector<std::string> PropertyPaths(const TObject* Instance);
