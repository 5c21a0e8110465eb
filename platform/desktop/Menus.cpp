// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/Menus.h>

#include <algorithm>
#include <memory>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/QtSupport.h>

using namespace kalvo::desktop;

// ---- menus

KALVO_PUBLISH(TMenuItem) {
  c.Property("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
  c.Property("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut);
  c.Property("OnClick", &TMenuItem::OnClick, &TMenuItem::SetOnClick);
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
TMenuItem::~TMenuItem() {
  if (FParentItem) std::erase(FParentItem->FItems, this);
  for (TMenuItem* i : FItems) i->FParentItem = nullptr;
}
TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<std::size_t>(index)];
}
void TMenuItem::Add(TMenuItem* Item) {
  if (Item->FParentItem) std::erase(Item->FParentItem->FItems, Item);
  Item->FParentItem = this;
  FItems.push_back(Item);
  if (Item->Owner() != this) InsertComponent(Item);
}
void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}
void TMenuItem::Click() {
  if (FOnClick) FOnClick(this);
}
void TMenuItem::SetParentComponent(TComponent* Value) {
  auto* p = dynamic_cast<TMenuItem*>(Value);
  if (auto* m = dynamic_cast<TMainMenu*>(Value)) p = m->Items();
  if (auto* m = dynamic_cast<TPopupMenu*>(Value)) p = m->Items();
  if (!p) throw EInvalidCast("A menu item can't be placed on a " + Value->ClassName());
  if (FParentItem) std::erase(FParentItem->FItems, this);
  FParentItem = p;
  p->FItems.push_back(this);
}

namespace {
void FillMenu(QMenu* menu, TMenuItem* items) {
  for (int i = 0; i < items->Count(); ++i) {
    TMenuItem* item = items->Items(i);
    if (item->Count() > 0) {
      FillMenu(menu->addMenu(Q(item->Caption())), item);
    } else if (item->Caption() == "-") {
      menu->addSeparator();
    } else {
      QAction* action = menu->addAction(Q(item->Caption()));
      if (!item->ShortCut().empty()) action->setShortcut(QKeySequence(Q(item->ShortCut())));
      QObject::connect(action, &QAction::triggered, [item] { item->Click(); });
    }
  }
}
}  // namespace

KALVO_PUBLISH(TMainMenu) {}

TMainMenu::TMainMenu(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}
TMainMenu::~TMainMenu() {
  if (FForm) FForm->SetMenu(nullptr);
}
void TMainMenu::Rebuild() {
  if (!FForm) return;
  QWidget* w = FForm->Widget();
  delete w->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  auto* bar = new QMenuBar(w);
  for (int i = 0; i < FItems->Count(); ++i) {
    TMenuItem* top = FItems->Items(i);
    if (top->Count() > 0) {
      FillMenu(bar->addMenu(Q(top->Caption())), top);
    } else {
      QObject::connect(bar->addAction(Q(top->Caption())), &QAction::triggered,
                       [top] { top->Click(); });
    }
  }
  bar->show();
  FForm->PlaceMenu();
}

KALVO_PUBLISH(TPopupMenu) { c.Property("OnPopup", &TPopupMenu::OnPopup, &TPopupMenu::SetOnPopup); }

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {}
TPopupMenu::~TPopupMenu() = default;
void TPopupMenu::Popup(int X, int Y) {
  if (FOnPopup) FOnPopup(this);
  QMenu menu;
  FillMenu(&menu, FItems.get());
  menu.exec(QPoint(X, Y));
}
