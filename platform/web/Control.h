// SPDX-License-Identifier: Apache-2.0
// TIWControl, the base of every visual control of a page, with its font, event types and the
// hooks through which rendering and the event gate reach a control.
//
// Containment: a control's Parent() is the enclosing container (TIWRegion, TIWTabPage,
// TIWTabControl) or nullptr for a control placed directly on its form. The owner (a TIWAppForm,
// normally) destroys it; the parent never owns. A form file gives each nested control its parent
// through SetParentComponent; code calls SetParent.
//
// Visibility and enabled state as the gate and the renderer see them: a control counts as shown
// when it and every parent are Visible, and as enabled when it and every parent are Enabled.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Color.h>
#include <kalvo/platform/classes/Component.h>
#include <kalvo/platform/classes/StringList.h>

class TIWAppForm;
class TIWTreeViewItem;
class TIWRenderContext;

// Event types. Sender is the control (or the form for form events).
using TNotifyEvent = std::function<void(TObject* Sender)>;
// Asynchronous events (key-up): EventParams lists "name=value" lines the framework passes along
// (at least "id=<control name>" and "type=<event type>"); valid during the call only.
using TIWAsyncEvent = std::function<void(TObject* Sender, TStringList* EventParams)>;
using TIWTreeItemClickEvent = std::function<void(TObject* Sender, TIWTreeViewItem* ATreeViewItem)>;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
KALVO_ENUM(TFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut");
using TFontStyles = TSet<TFontStyle>;

// The edges of its container a control keeps its distance to as the container grows, as desktop
// forms have them: anchored left and right it widens with its container, anchored top and bottom
// it grows taller. The layout's Left/Top/Width/Height are the positions at the design size.
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
KALVO_ENUM(TAnchorKind, "akLeft", "akTop", "akRight", "akBottom");
using TAnchors = TSet<TAnchorKind>;

// A control's (or tree item's) font. Defaults: Name "" and Size 0 leave the CSS property out,
// Color clNone inherits.
class TIWFont : public TPersistent {
  KALVO_CLASS(TIWFont, TPersistent)

  TIWFont() = default;
  void Assign(const TPersistent* Source) override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  int Size() const { return FSize; }  // points
  void SetSize(int v) { FSize = v; }
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles v) { FStyle = v; }
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }

  // "font-family:...;font-size:10pt;font-weight:bold;color:#RRGGBB;" (escaped for an attribute).
  std::string CSS() const;

 private:
  std::string FName;
  int FSize = 0;
  TFontStyles FStyle;
  TColor FColor = clNone;
};

class TIWControl : public TComponent {
  KALVO_CLASS(TIWControl, TComponent)

  explicit TIWControl(TComponent* AOwner);
  ~TIWControl() override;  // leaves its parent; its children become parentless

  // --- containment
  TIWControl* Parent() const { return FParent; }
  // A container control or nullptr (the form). EComponentError "<class> can't hold controls"
  // when Value can't hold controls.
  void SetParent(TIWControl* Value);
  const std::vector<TIWControl*>& Controls() const { return FChildren; }
  virtual bool IsContainer() const { return false; }
  // The form that (indirectly) owns this control, nullptr when none.
  TIWAppForm* Form() const;

  TComponent* GetParentComponent() const override;
  bool HasParent() const override { return true; }
  void SetParentComponent(TComponent* Value) override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  // --- published properties (all controls)
  int Left() const { return FLeft; }
  void SetLeft(int v) { FLeft = v; }
  int Top() const { return FTop; }
  void SetTop(int v) { FTop = v; }
  int Width() const { return FWidth; }
  void SetWidth(int v) { FWidth = v; }
  int Height() const { return FHeight; }
  void SetHeight(int v) { FHeight = v; }
  bool Visible() const { return FVisible; }  // default True
  void SetVisible(bool v) { FVisible = v; }
  bool Enabled() const { return FEnabled; }  // default True
  void SetEnabled(bool v) { FEnabled = v; }
  TAnchors Anchors() const { return FAnchors; }  // default [akLeft, akTop]
  void SetAnchors(TAnchors v) { FAnchors = v; }
  // The size of the area this control's children are laid out in at the design size (their
  // anchors keep distances to its edges); 0 where it has none.
  virtual int ClientWidth() const { return FWidth; }
  virtual int ClientHeight() const { return FHeight; }
  TIWFont* Font() const { return const_cast<TIWFont*>(&FFont); }
  TColor Color() const { return FColor; }  // background; clNone: none
  void SetColor(TColor v) { FColor = v; }
  const std::string& Hint() const { return FHint; }  // shown as title when the form ShowHint
  void SetHint(const std::string& v) { FHint = v; }
  // Place in its container's Tab order, which the page renders as document order (never as a
  // tabindex): the container's controls that have one (>= 0) follow each other by it, in the
  // places those controls hold among their siblings; -1 (default): where it was created.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int v) { FTabOrder = v; }
  // Client-side scripts, one "event=script" line each, e.g.
  //   onClick=return confirm("Are you sure you want to remove the selected User?");
  // The client never evaluates script text: a script of the form return confirm("text"); (a JS
  // string literal in double or single quotes) becomes a confirmation asked before the event is
  // sent; other scripts are ignored (and logged when rendered).
  TStringList* ScriptEvents() const { return const_cast<TStringList*>(&FScriptEvents); }
  // The script of one event ("onClick"), matched without regard to case; "" when none.
  std::string ScriptEvent(const std::string& eventName) const;
  void SetScriptEvent(const std::string& eventName, const std::string& script);

  // --- state the gate and renderer use
  bool IsShown() const;          // Visible with every parent
  bool IsEnabledOnPage() const;  // Enabled with every parent

  // --- hooks for rendering and the gate (framework use)
  // Appends this control's HTML (only called when the control is to be sent). Containers render
  // their children through ctx.RenderChildren(this, out).
  virtual void Render(TIWRenderContext& ctx, std::string& out) = 0;
  // About how many bytes Render appends, when that is a lot (a large tree): the form reserves its
  // page at once instead of growing it step by step. 0 for small or unknown output. Only a hint:
  // nothing depends on it being exact.
  virtual std::size_t RenderSizeHint() const { return 0; }
  // Whether an event of `type` ("click", "keyup", "itemclick", ...) has a handler here.
  virtual bool HandlesEvent(const std::string& type) const;
  // Runs the handler. `item` is the tree item for "itemclick" (already checked to exist).
  virtual void DispatchEvent(const std::string& type, TIWTreeViewItem* item, TStringList* params);
  // The id of the element inside this control that a <label for> can name (an input), "" when
  // the control is labelled through aria-labelledby instead (or not at all).
  virtual std::string LabelTarget() const { return ""; }
  // Controls that take a value from the browser answer true; a read-only one answers false.
  virtual bool AcceptsValue() const { return false; }
  // True when `value` has the right JSON type and range for this control (checked for every value
  // of a request before any is applied).
  virtual bool CheckValue(const nlohmann::json& value) const;
  virtual void ApplyValue(const nlohmann::json& value);
  // The value the page shows for this control, of the type the browser sends (null for a control
  // without one): an answer sends the control again when a handler made it differ from what
  // the browser sent, even where the markup would not show it (a password).
  virtual nlohmann::json ShownValue() const;

 protected:
  // Common attributes: id, class, style (position, size, font, colour), title, disabled. Never a
  // tabindex: the Tab order is the document order (see TabOrder).
  // The position follows Anchors: an edge anchored to the right or bottom is placed at its
  // design distance from that edge of the container (the parent's client area, or the form).
  // `extraStyle` is appended inside the style attribute (trusted, the framework's own CSS).
  void RenderOpenAttributes(TIWRenderContext& ctx, std::string& out, const std::string& cssClass,
                            const std::string& extraStyle = "",
                            bool disabledAttribute = true) const;
  // The CSS of the position and size ("left:..px;top:..px;width:..px;..."), following Anchors.
  std::string PositionCSS() const;
  // aria-labelledby="<label>" when a label on the page names this control as its FocusControl,
  // or "" when none does.
  std::string LabelledByAttribute(TIWRenderContext& ctx) const;
  // data-iw-confirm="..." for an onClick confirmation, or "" when none.
  std::string ConfirmAttribute(TIWRenderContext& ctx) const;

 private:
  TIWControl* FParent = nullptr;
  std::vector<TIWControl*> FChildren;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAnchors FAnchors{akLeft, akTop};
  bool FVisible = true;
  bool FEnabled = true;
  TIWFont FFont;
  TColor FColor = clNone;
  std::string FHint;
  int FTabOrder = -1;
  TStringList FScriptEvents;
};

// Extracts the message of `return confirm("text");` (JS string escapes decoded); false when the
// script has another shape.
bool ParseConfirmScript(const std::string& script, std::string& message);
