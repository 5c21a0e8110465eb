// SPDX-License-Identifier: Apache-2.0
#include "tests/classes/TestClasses.h"

#include <algorithm>

#include <kalvo/platform/classes/Publish.h>

KALVO_PUBLISH(TTestFont) {
  c.Property("Name", &TTestFont::Name, &TTestFont::SetName, "Tahoma");
  c.Property("Size", &TTestFont::Size, &TTestFont::SetSize, 8);
  c.Property("Style", &TTestFont::Style, &TTestFont::SetStyle);
}

KALVO_PUBLISH(TTestColumn) {
  c.Property("Caption", &TTestColumn::Caption, &TTestColumn::SetCaption);
  c.Property("Width", &TTestColumn::Width, &TTestColumn::SetWidth, 64);
}

KALVO_PUBLISH(TTestColumns) {}

KALVO_PUBLISH(TTestControl) {
  c.Property("Caption", &TTestControl::Caption, &TTestControl::SetCaption);
  c.Property("Enabled", &TTestControl::Enabled, &TTestControl::SetEnabled, true);
  c.Property("Visible", &TTestControl::Visible, &TTestControl::SetVisible, true);
  c.Property("Left", &TTestControl::Left, &TTestControl::SetLeft);
  c.Property("Ratio", &TTestControl::Ratio, &TTestControl::SetRatio);
  c.Property("Align", &TTestControl::Align, &TTestControl::SetAlign, taNone);
  c.Property("Styles", &TTestControl::Styles, &TTestControl::SetStyles);
  c.ColorProperty("Color", &TTestControl::Color, &TTestControl::SetColor, clWindow);
  c.Property("Font", &TTestControl::Font);
  c.Property("Lines", &TTestControl::Lines);
  c.Property("Columns", &TTestControl::Columns);
  c.Property("Buddy", &TTestControl::Buddy, &TTestControl::SetBuddy);
  c.Property("OnClick", &TTestControl::OnClick, &TTestControl::SetOnClick);
  c.Property("OnRename", &TTestControl::OnRename, &TTestControl::SetOnRename);
}

KALVO_PUBLISH(TTestButton) {
  c.Property("Default", &TTestButton::Default, &TTestButton::SetDefault);
  c.Property("Enabled", &TTestControl::Enabled, &TTestControl::SetEnabled, false);
}

KALVO_PUBLISH(TTestForm) {
  c.Property("Title", &TTestForm::Title, &TTestForm::SetTitle);
  c.Property("OnCreate", &TTestForm::OnCreate, &TTestForm::SetOnCreate);
  c.Field("btOK", &TTestForm::btOK);
  c.Field("edName", &TTestForm::edName);
  c.Method("FormCreate", &TTestForm::FormCreate);
  c.Method("btOKClick", &TTestForm::btOKClick);
  c.Method("edNameRename", &TTestForm::edNameRename);
}

TTestControl::TTestControl(TComponent* AOwner)
    : TComponent(AOwner),
      FFont(new TTestFont),
      FLines(new TStringList),
      FColumns(new TTestColumns(this)) {}

TTestControl::~TTestControl() {
  SetParentComponent(nullptr);
  for (TComponent* child : FChildren) static_cast<TTestControl*>(child)->FParent = nullptr;
  delete FColumns;
  delete FLines;
  delete FFont;
}

void TTestControl::SetBuddy(TTestControl* v) {
  if (FBuddy) RemoveFreeNotification(FBuddy);
  FBuddy = v;
  if (FBuddy) FreeNotification(FBuddy);
}

void TTestControl::SetParentComponent(TComponent* v) {
  if (auto* old = dynamic_cast<TTestControl*>(FParent)) {
    auto& list = old->FChildren;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = v;
  if (auto* now = dynamic_cast<TTestControl*>(FParent)) now->FChildren.push_back(this);
}

void TTestControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent*) {
  for (TComponent* c : FChildren) Proc(c);
}

void TTestControl::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Log)
    Log->push_back(Name() + ":" + EnumToText(Operation) + " " +
                   (AComponent ? AComponent->Name() : std::string()));
  if (Operation == opRemove) {
    if (AComponent == FBuddy) FBuddy = nullptr;
    if (AComponent == FParent) FParent = nullptr;
    FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), AComponent), FChildren.end());
  }
}

void TTestControl::Loaded() {
  inherited::Loaded();
  ++LoadedCount;
}

void TTestForm::FormCreate(TObject*) { Calls.push_back("FormCreate"); }
void TTestForm::btOKClick(TObject* Sender) {
  Calls.push_back("btOKClick " + static_cast<TComponent*>(Sender)->Name());
}
void TTestForm::edNameRename(TObject*, std::string Name) {
  Calls.push_back("edNameRename " + Name);
}
void TTestForm::Loaded() {
  inherited::Loaded();
  ++LoadedCount;
}
