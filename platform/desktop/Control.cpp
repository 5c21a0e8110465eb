// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/desktop/Control.h>

#include <algorithm>
#include <memory>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/desktop/Forms.h>
#include <kalvo/platform/desktop/QtSupport.h>

using namespace kalvo::desktop;

// ---- TFont

KALVO_PUBLISH(TFont) {
  c.Property("Name", &TFont::Name, &TFont::SetName);
  c.Property("Height", &TFont::Height, &TFont::SetHeight);
  c.ColorProperty("Color", &TFont::Color, &TFont::SetColor, clNone);
  c.Property("Style", &TFont::Style, &TFont::SetStyle);
}

void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    FName = f->FName;
    FHeight = f->FHeight;
    FColor = f->FColor;
    FStyle = f->FStyle;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}
void TFont::SetName(const std::string& v) { FName = v, Changed(); }
void TFont::SetHeight(int v) { FHeight = v, Changed(); }
void TFont::SetColor(TColor v) { FColor = v, Changed(); }
void TFont::SetStyle(TDesktopFontStyles v) { FStyle = v, Changed(); }
void TFont::Changed() {
  if (OnChange) OnChange();
}

// ---- TControl

KALVO_PUBLISH(TControl) {
  c.Property("Left", &TControl::Left, &TControl::SetLeft);
  c.Property("Top", &TControl::Top, &TControl::SetTop);
  c.Property("Width", &TControl::Width, &TControl::SetWidth);
  c.Property("Height", &TControl::Height, &TControl::SetHeight);
  c.Property("Align", &TControl::Align, &TControl::SetAlign);
  c.Property("Visible", &TControl::Visible, &TControl::SetVisible, true);
  c.Property("Enabled", &TControl::Enabled, &TControl::SetEnabled, true);
  c.Property("Hint", &TControl::Hint, &TControl::SetHint);
  c.ColorProperty("Color", &TControl::Color, &TControl::SetColor, clNone);
  c.Property("Font", &TControl::Font);
  c.Property("PopupMenu", &TControl::PopupMenu, &TControl::SetPopupMenu);
  c.Property("OnClick", &TControl::OnClick, &TControl::SetOnClick);
  c.Property("OnDblClick", &TControl::OnDblClick, &TControl::SetOnDblClick);
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  NeedApplication();
  FFont->OnChange = [this] { ApplyFont(); };
}

TControl::~TControl() {
  QuietWidget();
  // Children's widgets leave ours first, so that deleting ours does not delete theirs; each
  // child's own destructor deletes its widget.
  for (TControl* child : FControls) {
    child->FParent = nullptr;
    if (child->FWidget) child->FWidget->setParent(nullptr);
  }
  FControls.clear();
  if (FParent) SetParent(nullptr);
  SetPopupMenu(nullptr);
  if (FWidget) {
    FWidget->blockSignals(true);
    delete FWidget;
  }
}

void TControl::InitWidget(QWidget* widget) {
  FWidget = widget;
  FWidget->setAttribute(Qt::WA_DeleteOnClose, false);
  UpdateGeometry();
}

void TControl::SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
void TControl::SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
void TControl::SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
void TControl::SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft, FTop = ATop, FWidth = AWidth, FHeight = AHeight;
  UpdateGeometry();
  if (FParent) FParent->Realign();
}
void TControl::UpdateGeometry() {
  if (FWidget) FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}
void TControl::SetAlign(TAlign v) {
  FAlign = v;
  if (FParent) FParent->Realign();
}
void TControl::SetVisible(bool v) {
  FVisible = v;
  if (FWidget && FParent) FWidget->setVisible(v);
}
void TControl::SetEnabled(bool v) {
  FEnabled = v;
  if (FWidget) FWidget->setEnabled(v);
}
void TControl::SetHint(const std::string& v) {
  FHint = v;
  if (FWidget) FWidget->setToolTip(Q(v));
}
void TControl::SetColor(TColor v) {
  FColor = v;
  if (!FWidget) return;
  if (v == clNone) {
    FWidget->setAutoFillBackground(false);
    return;
  }
  QPalette pal = FWidget->palette();
  pal.setColor(QPalette::Window, ToQColor(v));
  FWidget->setPalette(pal);
  FWidget->setAutoFillBackground(true);
}
void TControl::SetPopupMenu(TPopupMenu* v) {
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = v;
  if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

void TControl::ApplyFont() {
  if (!FWidget) return;
  QFont f = FWidget->font();
  if (!FFont->Name().empty()) SetFamily(f, FFont->Name());
  if (FFont->Height() != 0)
    f.setPixelSize(FFont->Height() < 0 ? -FFont->Height() : FFont->Height());
  TDesktopFontStyles st = FFont->Style();
  f.setBold(st.Contains(TDesktopFontStyle::Bold));
  f.setItalic(st.Contains(TDesktopFontStyle::Italic));
  f.setUnderline(st.Contains(TDesktopFontStyle::Underline));
  f.setStrikeOut(st.Contains(TDesktopFontStyle::StrikeOut));
  FWidget->setFont(f);
  if (FFont->Color() != clNone) {
    QPalette pal = FWidget->palette();
    pal.setColor(QPalette::WindowText, ToQColor(FFont->Color()));
    pal.setColor(QPalette::ButtonText, ToQColor(FFont->Color()));
    pal.setColor(QPalette::Text, ToQColor(FFont->Color()));
    FWidget->setPalette(pal);
  }
}

void TControl::SetParent(TControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) {
    auto& v = FParent->FControls;
    std::erase(v, this);
    TControl* old = FParent;
    FParent = nullptr;
    if (FWidget) {
      FWidget->hide();
      FWidget->setParent(nullptr);
    }
    old->Realign();
  }
  FParent = AParent;
  if (!FParent) return;
  FParent->FControls.push_back(this);
  if (FWidget) {
    FWidget->setParent(FParent->ClientWidget());
    UpdateGeometry();
    FWidget->setVisible(FVisible);
    if (IsGraphic()) FWidget->lower();
  }
  FParent->Realign();
}

void TControl::SetParentComponent(TComponent* Value) {
  auto* p = dynamic_cast<TControl*>(Value);
  if (Value && !p) throw EInvalidCast(Name() + " can't be placed on a " + Value->ClassName());
  SetParent(p);
}

void TControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TControl* c : FControls)
    if (c->Owner() == Root) Proc(c);
}

void TControl::Click() {
  if (FOnClick) FOnClick(this);
}
void TControl::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

bool TControl::Focused() const {
  QWidget* f = QApplication::focusWidget();
  if (!FWidget || !f) return false;
  // A drop-down's own edit counts as the drop-down; a container's children are theirs.
  return f == FWidget || f == FWidget->focusProxy() ||
         (qobject_cast<QComboBox*>(FWidget) && f->parentWidget() == FWidget);
}
void TControl::SetFocus() {
  if (!FWidget) return;
  QWidget* w = FWidget->focusProxy() ? FWidget->focusProxy() : FWidget;
  w->setFocus(Qt::OtherFocusReason);
}

void TControl::QuietWidget() {
  if (FWidget) FWidget->blockSignals(true);
}

TForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->FParent) c = c->FParent;
  return dynamic_cast<TForm*>(c);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::Realign() {
  QWidget* client = ClientWidget();
  if (!client) return;
  int left = 0, top = 0, right = client->width(), bottom = client->height();
  auto place = [](TControl* c, int l, int t, int w, int h) {
    c->FLeft = l, c->FTop = t, c->FWidth = w, c->FHeight = h;
    c->UpdateGeometry();
  };
  for (TControl* c : FControls) {
    switch (c->FAlign) {
      case TAlign::Top:
        place(c, left, top, right - left, c->FHeight);
        top += c->FHeight;
        break;
      case TAlign::Bottom:
        place(c, left, bottom - c->FHeight, right - left, c->FHeight);
        bottom -= c->FHeight;
        break;
      case TAlign::Left:
        place(c, left, top, c->FWidth, bottom - top);
        left += c->FWidth;
        break;
      case TAlign::Right:
        place(c, right - c->FWidth, top, c->FWidth, bottom - top);
        right -= c->FWidth;
        break;
      default:
        break;
    }
  }
  for (TControl* c : FControls)
    if (c->FAlign == TAlign::Client) place(c, left, top, right - left, bottom - top);
}
