// SPDX-License-Identifier: Apache-2.0
// The desktop forms' menus: menu items, the main menu of a form and the popup menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/desktop/Control.h>

class TForm;

// Menus: items own their sub-items; a main menu sits on top of its form, a popup menu opens at
// the mouse.
class TMenuItem : public TComponent {
  KALVO_CLASS(TMenuItem, TComponent)

  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }
  // The key that runs the item from anywhere in its form, in Qt's portable text ("Ctrl+S").
  const std::string& ShortCut() const { return FShortCut; }
  void SetShortCut(const std::string& v) { FShortCut = v; }
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent v) { FOnClick = std::move(v); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const;
  // Takes ownership of Item (as its owner component).
  void Add(TMenuItem* Item);
  void Clear();
  void Click();

  TComponent* GetParentComponent() const override { return FParentItem; }
  bool HasParent() const override { return FParentItem != nullptr; }
  void SetParentComponent(TComponent* Value) override;

 private:
  friend class TMainMenu;
  friend class TPopupMenu;
  TMenuItem* FParentItem = nullptr;
  std::vector<TMenuItem*> FItems;
  std::string FCaption;
  std::string FShortCut;
  TNotifyEvent FOnClick;
};

class TMainMenu : public TComponent {
  KALVO_CLASS(TMainMenu, TComponent)

  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;
  TMenuItem* Items() const { return FItems.get(); }
  // Builds the form's menu bar from Items (call after changing them).
  void Rebuild();

 private:
  friend class TForm;
  std::unique_ptr<TMenuItem> FItems;
  TForm* FForm = nullptr;
};

class TPopupMenu : public TComponent {
  KALVO_CLASS(TPopupMenu, TComponent)

  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TMenuItem* Items() const { return FItems.get(); }
  // Fires before the menu opens, so its items can follow the current selection.
  const TNotifyEvent& OnPopup() const { return FOnPopup; }
  void SetOnPopup(TNotifyEvent v) { FOnPopup = std::move(v); }
  // Opens the menu at screen position X, Y (returns when it closed).
  void Popup(int X, int Y);

 private:
  std::unique_ptr<TMenuItem> FItems;
  TNotifyEvent FOnPopup;
};
