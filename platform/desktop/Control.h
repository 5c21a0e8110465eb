// SPDX-License-Identifier: Apache-2.0
// The base of the desktop controls: the font, TControl (bounds, parent, alignment, visibility,
// the mouse events and the widget behind it) and the types the controls share. Included through
// Forms.h, whose contracts hold for every control.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Color.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/desktop/Desktop.h>

class QWidget;

KALVO_EXCEPTION(EInvalidGraphic, Exception);  // bytes that are no picture Qt can read

using TNotifyEvent = std::function<void(TObject* Sender)>;
// Asked before a form closes (its close box, Esc, Close()); setting CanClose false keeps it open.
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

enum class TDesktopFontStyle { Bold, Italic, Underline, StrikeOut };
KALVO_ENUM(TDesktopFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut");
using TDesktopFontStyles = TSet<TDesktopFontStyle>;

enum class TAlign { None, Top, Bottom, Left, Right, Client };
KALVO_ENUM(TAlign, "alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient");

enum class TFormBorderStyle { None, Single, Sizeable, Dialog };
KALVO_ENUM(TFormBorderStyle, "bsNone", "bsSingle", "bsSizeable", "bsDialog");

enum class TPosition { Designed, ScreenCenter };
KALVO_ENUM(TPosition, "poDesigned", "poScreenCenter");

enum class TBevelShape { Box, Frame, TopLine, BottomLine, LeftLine, RightLine };
KALVO_ENUM(TBevelShape, "bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine",
           "bsRightLine");

enum class TComboBoxStyle { DropDown, DropDownList };
KALVO_ENUM(TComboBoxStyle, "csDropDown", "csDropDownList");

class TControl;

// A control's font. Height is the character height in pixels written as a negative number, as
// form files carry it (-11); a positive height counts the whole cell. Only the attributes that
// were set override the parent's font.
class TFont : public TPersistent {
  KALVO_CLASS(TFont, TPersistent)

  TFont() = default;
  void Assign(const TPersistent* Source) override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& v);
  int Height() const { return FHeight; }
  void SetHeight(int v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TDesktopFontStyles Style() const { return FStyle; }
  void SetStyle(TDesktopFontStyles v);

  // Called after every change (the control applies the font to its widget).
  std::function<void()> OnChange;

 private:
  void Changed();
  std::string FName;
  int FHeight = 0;
  TColor FColor = clNone;
  TDesktopFontStyles FStyle;
};

class TPopupMenu;

class TControl : public TComponent {
  KALVO_CLASS(TControl, TComponent)

  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  int Left() const { return FLeft; }
  void SetLeft(int v);
  int Top() const { return FTop; }
  void SetTop(int v);
  int Width() const { return FWidth; }
  void SetWidth(int v);
  int Height() const { return FHeight; }
  void SetHeight(int v);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v);
  TFont* Font() const { return FFont.get(); }
  TColor Color() const { return FColor; }
  void SetColor(TColor v);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* v);
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent v) { FOnClick = std::move(v); }
  const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent v) { FOnDblClick = std::move(v); }

  // The enclosing control (a form or a container), nullptr until placed.
  TControl* Parent() const { return FParent; }
  void SetParent(TControl* AParent);
  TComponent* GetParentComponent() const override { return FParent; }
  bool HasParent() const override { return true; }
  void SetParentComponent(TComponent* Value) override;
  // Controls placed on this one, in placing order.
  const std::vector<TControl*>& Controls() const { return FControls; }
  // The form file nests the placed controls inside their parent.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  // What a user's click does: the control's own action, then OnClick. Tests and hooks call it.
  virtual void Click();
  // Keyboard focus: whether this control (or the edit inside it) has it, and taking it.
  bool Focused() const;
  void SetFocus();
  void DblClick();
  // The form this control sits on (itself for a form), nullptr when not placed.
  class TForm* ParentForm();

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Layer use: the widget that shows this control, and the one that holds its children.
  QWidget* Widget() const { return FWidget; }
  virtual QWidget* ClientWidget() const { return FWidget; }
  // Places the aligned children inside this control's client area.
  void Realign();
  // Graphic controls (labels, bevels, pictures) lie beneath the windowed ones (buttons, edits)
  // of the same parent, whatever their order.
  virtual bool IsGraphic() const { return false; }

 protected:
  // Called by each derived constructor with its widget (parentless; the control owns it until it
  // is placed, the parent widget then).
  void InitWidget(QWidget* widget);
  virtual void ApplyFont();
  virtual void UpdateGeometry();
  // Silences the widget. A derived control whose widget signals call
  // its handlers does so first in its destructor: a focused widget that is hidden on its way out
  // hands the focus on, and the focus-out would reach a handler already destroyed.
  void QuietWidget();

 private:
  QWidget* FWidget = nullptr;
  TControl* FParent = nullptr;
  std::vector<TControl*> FControls;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = TAlign::None;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FHint;
  std::unique_ptr<TFont> FFont;
  TColor FColor = clNone;
  TPopupMenu* FPopupMenu = nullptr;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
};
