// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/ide/Registry.h>

#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Rtti.h>
#include <kalvo/platform/classes/StringList.h>

namespace {

int Depth(const TClassInfo* c) {
  int d = 0;
  for (; c; c = c->Parent) ++d;
  return d;
}

// The property's type name; for sub-objects and references, its declared class's name.
std::string TypeNameOf(const TPropInfo& p) {
  if ((p.Kind == TTypeKind::tkClass || p.Kind == TTypeKind::tkComponent) && p.ObjectClass)
    return p.ObjectClass().Name;
  return p.TypeName;
}

// -1 when the registered type does not cover the property's type, else how close it is (0 exact).
int TypeDistance(const std::string& registered, const TPropInfo& p) {
  if (SameText(registered, TypeNameOf(p))) return 0;
  if ((p.Kind == TTypeKind::tkClass || p.Kind == TTypeKind::tkComponent) && p.ObjectClass) {
    int d = 0;
    for (const TClassInfo* c = &p.ObjectClass(); c; c = c->Parent, ++d)
      if (SameText(c->Name, registered)) return d;
  }
  return -1;
}

}  // namespace

void TDesignRegistry::RegisterComponentEditor(const TClassInfo& ComponentClass,
                                              TComponentEditorClass Editor) {
  FComps.push_back({&ComponentClass, std::move(Editor)});
}

void TDesignRegistry::RegisterPropertyEditor(std::string PropertyType,
                                             const TClassInfo* ComponentClass,
                                             std::string PropertyName,
                                             TPropertyEditorClass Editor) {
  FProps.push_back(
      {std::move(PropertyType), ComponentClass, std::move(PropertyName), std::move(Editor)});
}

void TDesignRegistry::RegisterComponents(const std::string& Page,
                                         const std::vector<const TClassInfo*>& Classes) {
  TPalettePage* page = nullptr;
  for (TPalettePage& p : FPalette)
    if (SameText(p.Name, Page)) page = &p;
  if (!page) {
    FPalette.push_back({Page, {}});
    page = &FPalette.back();
  }
  for (const TClassInfo* c : Classes) page->Components.push_back(c);
}

TComponentEditorClass TDesignRegistry::ComponentEditorFor(const TClassInfo& ComponentClass) const {
  const TCompReg* best = nullptr;
  for (const TCompReg& r : FComps) {
    if (!ComponentClass.InheritsFrom(*r.Class)) continue;
    if (!best || Depth(r.Class) >= Depth(best->Class)) best = &r;
  }
  if (best) return best->Editor;
  return ComponentEditorClass<TDefaultEditor>("TDefaultEditor");
}

TPropertyEditorClass TDesignRegistry::PropertyEditorFor(const TClassInfo& InstanceClass,
                                                        const TPropInfo& Prop) const {
  const TPropReg* best = nullptr;
  int bestDepth = 0, bestTypeDistance = 0;
  bool bestNamed = false;
  for (const TPropReg& r : FProps) {
    int typeDistance = TypeDistance(r.Type, Prop);
    if (typeDistance < 0) continue;
    if (r.Class && !InstanceClass.InheritsFrom(*r.Class)) continue;
    if (!r.Name.empty() && !SameText(r.Name, Prop.Name)) continue;
    int depth = r.Class ? Depth(r.Class) : 0;
    bool named = !r.Name.empty();
    bool better = !best || depth > bestDepth ||
                  (depth == bestDepth &&
                   (named > bestNamed || (named == bestNamed && typeDistance <= bestTypeDistance)));
    if (better) {
      best = &r;
      bestDepth = depth;
      bestNamed = named;
      bestTypeDistance = typeDistance;
    }
  }
  if (best) return best->Editor;
  return DefaultPropertyEditorClass(Prop);
}

TDesignRegistry& DesignRegistry() {
  static TDesignRegistry registry;
  return registry;
}

void RegisterComponentEditor(const TClassInfo& ComponentClass, TComponentEditorClass Editor) {
  DesignRegistry().RegisterComponentEditor(ComponentClass, std::move(Editor));
}
void RegisterPropertyEditor(std::string PropertyType, const TClassInfo* ComponentClass,
                            std::string PropertyName, TPropertyEditorClass Editor) {
  DesignRegistry().RegisterPropertyEditor(std::move(PropertyType), ComponentClass,
                                          std::move(PropertyName), std::move(Editor));
}
void RegisterComponents(const std::string& Page, const std::vector<const TClassInfo*>& Classes) {
  DesignRegistry().RegisterComponents(Page, Classes);
}

std::unique_ptr<TPropertyEditor> CreatePropertyEditor(const TDesignRegistry& Registry,
                                                      TFormDesigner* Designer,
                                                      const std::vector<TComponent*>& Selection,
                                                      std::string_view PropertyPath) {
  if (Selection.empty()) throw Exception("No component selected");
  std::vector<TPersistent*> instances;
  const TPropInfo* prop = nullptr;
  const std::string path(PropertyPath);
  for (TComponent* c : Selection) {
    TObject* target = c;
    std::string_view rest = PropertyPath;
    const TPropInfo* p = nullptr;
    while (true) {
      std::size_t dot = rest.find('.');
      p = target->ClassInfo().FindProperty(rest.substr(0, dot));
      if (!p) throw EPropertyError("Property " + path + " does not exist");
      if (dot == std::string_view::npos) break;
      TObject* sub = p->Kind == TTypeKind::tkClass && p->GetObject ? p->GetObject(target) : nullptr;
      if (!sub) throw EPropertyError("Property " + path + " does not exist");
      target = sub;
      rest = rest.substr(dot + 1);
    }
    auto* persistent = dynamic_cast<TPersistent*>(target);
    if (!persistent) throw EPropertyError("Property " + path + " does not exist");
    if (prop && p != prop)
      throw EPropertyError("Property " + path + " differs between the selected components");
    prop = p;
    instances.push_back(persistent);
  }
  return Registry.PropertyEditorFor(instances[0]->ClassInfo(), *prop)
      .Create(Designer, std::move(instances), prop);
}

std::unique_ptr<TComponentEditor> CreateComponentEditor(const TDesignRegistry& Registry,
                                                        TComponent* Component,
                                                        TFormDesigner* Designer) {
  return Registry.ComponentEditorFor(Component->ClassInfo()).Create(Component, Designer);
}

std::vector<std::string> PropertyPaths(const TObject* Instance) {
  std::vector<std::string> out;
  for (const TPropInfo* p : Instance->ClassInfo().AllProperties()) {
    out.push_back(p->Name);
    if (p->Kind != TTypeKind::tkClass || !p->GetObject) continue;
    const TObject* sub = p->GetObject(Instance);
    // String lists and collections are edited as a whole; other sub-objects by their properties.
    if (!sub || dynamic_cast<const TStringList*>(sub)) continue;
    for (const std::string& s : PropertyPaths(sub)) {
      // An owned component's Name and Tag belong to its owner's code, not to the form.
      const TPropInfo* sp = sub->ClassInfo().FindProperty(s.substr(0, s.find('.')));
      if (dynamic_cast<const TComponent*>(sub) &&
          TComponent::StaticClassInfo().FindProperty(sp->Name) == sp)
        continue;
      out.push_back(p->Name + "." + s);
    }
  }
  return out;
}
