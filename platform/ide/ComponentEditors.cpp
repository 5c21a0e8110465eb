// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/ide/ComponentEditors.h>

#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/ide/Registry.h>

void TComponentEditor::Edit() {
  if (GetVerbCount() > 0) ExecuteVerb(0);
}
void TComponentEditor::ExecuteVerb(int) {}
std::string TComponentEditor::GetVerb(int) { return {}; }
int TComponentEditor::GetVerbCount() { return 0; }

void TDefaultEditor::Edit() {
  const TDesignRegistry& registry = DesignRegistry();
  bool cont = true;
  for (const TPropInfo* p : Component()->ClassInfo().AllProperties()) {
    auto editor = registry.PropertyEditorFor(Component()->ClassInfo(), *p)
                      .Create(Designer(), {Component()}, p);
    EditProperty(editor.get(), cont);
    if (!cont) break;
  }
}

void TDefaultEditor::EditProperty(TPropertyEditor*, bool&) {}
