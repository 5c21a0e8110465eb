// Desktop forms and controls over Qt Widgets, laid out from form files with the class library's
// run-time type information like the web pages. Qt stays behind this layer: only the source files
// include its headers.
//
// Declaring a dialog:
//
//   class TfrmAbout : public TForm {
//     KALVO_CLASS(TfrmAbout, TForm)
//    public:
//     explicit TfrmAbout(TComponent* AOwner) : TForm(AOwner) { LoadForm(); }
//     TButton* btnOK = nullptr;             // KALVO_PUBLISH: c.Field("btnOK", ...)
//     void FormCreate(TObject* Sender);     // c.Method("FormCreate", ...)
//   };
//
// Contracts:
// - A TDesktopApplication must exist while any control exists (EComponentError otherwise).
// - A form without an owner is freed by whoever created it; its controls are owned by it.
// - LoadForm() streams the form file resource named after the class, then fires OnCreate.
// - ShowModal shows the form as a modal dialog and answers its modal result: the ModalResult of
//   the button that closed it, mrCancel when the window was closed, or what the modal hook
//   (Desktop.h) answered.
// - Controls placed on a form get their parent from the form file's nesting (SetParentComponent);
//   Align places a control along an edge of its parent and follows the parent's size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/Color.h"
#include "platform/classes/Component.h"
#include "platform/classes/Exceptions.h"
#include "platform/classes/StringList.h"
#include "platform/desktop/Desktop.h"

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

class TMainMenu;

class TForm : public TControl {
  KALVO_CLASS(TForm, TControl)

  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  int ClientWidth() const { return FClientWidth; }
  void SetClientWidth(int v);
  int ClientHeight() const { return FClientHeight; }
  void SetClientHeight(int v);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  bool Scaled() const { return FScaled; }
  void SetScaled(bool v) { FScaled = v; }
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* v);
  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent v) { FOnCreate = std::move(v); }
  const TCloseQueryEvent& OnCloseQuery() const { return FOnCloseQuery; }
  void SetOnCloseQuery(TCloseQueryEvent v) { FOnCloseQuery = std::move(v); }
  // Whether the form may close now (OnCloseQuery's answer; true without one).
  bool CloseQuery();

  int ModalResult() const { return FModalResult; }
  // A non-zero result ends a running ShowModal with it.
  void SetModalResult(int v);
  int ShowModal();
  // Shows the form without a modal loop (the design tool's main window).
  void Show();
  void Close();
  bool Showing() const;
  // The form as drawn, as PNG bytes.
  std::string Screenshot();
  // The button that Enter presses, nullptr when none.
  class TButton* DefaultButton() const;

  QWidget* ClientWidget() const override { return FClient; }
  // Controls read from a form file without an enclosing control sit on the form.
  void Loaded() override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 protected:
  void LoadForm();
  void LoadForm(const std::string& resourceName);
  void ApplyFont() override;

 private:
  friend class TMainMenu;
  void PlaceMenu();
  QWidget* FClient = nullptr;
  std::string FCaption;
  int FClientWidth = 0;
  int FClientHeight = 0;
  TPosition FPosition = TPosition::Designed;
  TFormBorderStyle FBorderStyle = TFormBorderStyle::Sizeable;
  bool FScaled = true;
  TMainMenu* FMenu = nullptr;
  int FModalResult = mrNone;
  bool FInModal = false;
  TNotifyEvent FOnCreate;
  TCloseQueryEvent FOnCloseQuery;
};

class TLabel : public TControl {
  KALVO_CLASS(TLabel, TControl)

  explicit TLabel(TComponent* AOwner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  // AutoSize (default True): the label grows to show its whole text; Width and Height keep the
  // stored size.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  bool IsGraphic() const override { return true; }

 protected:
  void UpdateGeometry() override;
  void ApplyFont() override;

 private:
  std::string FCaption;
  bool FTransparent = false;
  bool FAutoSize = true;
};

class TButton : public TControl {
  KALVO_CLASS(TButton, TControl)

  explicit TButton(TComponent* AOwner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int v) { FModalResult = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }

  // Sets the form's modal result to ModalResult (when non-zero), then OnClick.
  void Click() override;

 private:
  std::string FCaption;
  int FModalResult = mrNone;
  bool FDefault = false;
  bool FCancel = false;
};

class TBevel : public TControl {
  KALVO_CLASS(TBevel, TControl)

  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape v);
  bool IsGraphic() const override { return true; }

 private:
  TBevelShape FShape = TBevelShape::Box;
};

// A picture: an embedded image resource (PNG, BMP, GIF) by name, or bytes handed over in code.
class TImage : public TControl {
  KALVO_CLASS(TImage, TControl)

  explicit TImage(TComponent* AOwner);
  const std::string& PictureResource() const { return FPictureResource; }
  // EResNotFound for an unknown resource; EInvalidGraphic when the bytes are no picture.
  void SetPictureResource(const std::string& v);
  void LoadPicture(std::string_view bytes);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v);
  bool Center() const { return FCenter; }
  void SetCenter(bool v);
  bool HasPicture() const { return !FBytes.empty(); }
  bool IsGraphic() const override { return true; }

 private:
  void Apply();
  std::string FPictureResource;
  std::string FBytes;
  bool FStretch = false;
  bool FCenter = false;
};

// Images of one size, by index, for tree views.
class TImageList : public TComponent {
  KALVO_CLASS(TImageList, TComponent)

  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;
  int Width() const { return FWidth; }
  void SetWidth(int v) { FWidth = v; }
  int Height() const { return FHeight; }
  void SetHeight(int v) { FHeight = v; }
  int Count() const { return static_cast<int>(FImages.size()); }
  // Adds a picture (scaled to Width x Height); answers its index. EInvalidGraphic for bytes that
  // are no picture.
  int Add(std::string_view bytes);
  int AddResource(const std::string& resourceName);
  void Clear() { FImages.clear(); }
  // Layer use: the picture's bytes.
  const std::string& ImageBytes(int index) const;

 private:
  int FWidth = 16, FHeight = 16;
  std::vector<std::string> FImages;
};

// A one-line text entry.
class TEdit : public TControl {
  KALVO_CLASS(TEdit, TControl)

  explicit TEdit(TComponent* AOwner);
  ~TEdit() override;
  std::string Text() const;
  void SetText(const std::string& v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v);
  // Shows the typed characters masked (password entry).
  bool PasswordMode() const { return FPasswordMode; }
  void SetPasswordMode(bool v);
  // Fires when the user finishes editing (Enter or leaving the field).
  const TNotifyEvent& OnExit() const { return FOnExit; }
  void SetOnExit(TNotifyEvent v) { FOnExit = std::move(v); }
  // Enter stays with the edit instead of pressing the form's default button (a name box beside
  // its own Add button, where Enter ends the typing, not the dialog).
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool v) { FWantReturns = v; }

 private:
  bool FReadOnly = false;
  bool FPasswordMode = false;
  bool FWantReturns = false;
  TNotifyEvent FOnExit;
};

// A text entry with a drop-down list of values; csDropDownList accepts only the listed ones.
class TComboBox : public TControl {
  KALVO_CLASS(TComboBox, TControl)

  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  std::string Text() const;
  void SetText(const std::string& v);
  TStringList* Items() const { return FItems.get(); }
  // Shows Items' current content in the drop-down (call after changing Items in code).
  void ItemsChanged();
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle v);
  // Fires when a value was picked from the list or typed and confirmed with Enter.
  const TNotifyEvent& OnSelect() const { return FOnSelect; }
  void SetOnSelect(TNotifyEvent v) { FOnSelect = std::move(v); }

 private:
  std::unique_ptr<TStringList> FItems;
  TComboBoxStyle FStyle = TComboBoxStyle::DropDown;
  TNotifyEvent FOnSelect;
};

// A plain container for other controls, with a caption drawn in its middle (empty by default).
class TPanel : public TControl {
  KALVO_CLASS(TPanel, TControl)

  explicit TPanel(TComponent* AOwner);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& v);

 private:
  std::string FCaption;
};

// A container that scrolls when its content is taller than itself.
class TScrollBox : public TControl {
  KALVO_CLASS(TScrollBox, TControl)

  explicit TScrollBox(TComponent* AOwner);
  QWidget* ClientWidget() const override { return FInner; }
  // The height of the scrolled content.
  void SetContentHeight(int v);

 private:
  QWidget* FInner = nullptr;
};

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

// A modal message box with the text and an OK button (answered through the modal hook like
// every modal form). Its caption is Caption.
void ShowMessage(const std::string& Text, const std::string& Caption = "Message");

// A modal question with a button per choice, in the order given (the first is the default, the
// one whose result is mrCancel also answers Esc and the close box); answers the result of the
// button pressed, mrCancel when the box was closed. The form is named "MessageDlg", its text
// label "lbMessage", each button by its Name (answered through the modal hook like every form).
struct TMessageChoice {
  std::string Name, Caption;
  int Result;
};
int MessageChoice(const std::string& Text, const std::string& Caption,
                  const std::vector<TMessageChoice>& Choices);
