// SPDX-License-Identifier: Apache-2.0
// TIWAppForm, a page of the web application: the root of its controls, streamed from its form file.
//
// Declaring a page:
//
//   class TIWSecDlgForm : public TIWAppForm {
//     KALVO_CLASS(TIWSecDlgForm, TIWAppForm)
//    public:
//     explicit TIWSecDlgForm(TComponent* AOwner) : TIWAppForm(AOwner) { LoadForm(); }
//     TIWButton* btAddUser = nullptr;                 // KALVO_PUBLISH: c.Field("btAddUser", ...)
//     void IWAppFormCreate(TObject* Sender);          // c.Method("IWAppFormCreate", ...)
//     void btAddUserClick(TObject* Sender);
//   };
//   // in a handler of the current page:  auto* f = new TIWSecDlgForm(nullptr); f->Show();
//   // closing:                            TIWApplication::Current()->ActiveForm()->Release();
//
// Contracts:
// - A form is created in the current web application (TIWApplication::Current(); Exception
//   "No current web application" when there is none) and must be created without an owner
//   (EComponentError "A page can't have an owner" otherwise). The application keeps and destroys
//   it.
// - LoadForm() (call it once, in the constructor of the most derived page class) streams the form
//   file embedded as the resource named after the class ("TIWSecDlgForm"), which binds the
//   page's published fields and event handlers, and then fires OnCreate. Read errors propagate.
// - OnRender fires before every rendering of the form (exceptions from it are reported like
//   those of any handler).
// - Show() makes the form the active form of its application; Release() takes it off the form
//   stack (the form shown before becomes active) and destroys it after the current request has
//   been answered (at once when no request is running).
// - RequiredPermission: the permission a user must hold for the page to stay open, stated by the
//   code that opens it (TIWApplication's contract says how the gate enforces it). A form first
//   shown while another form is active also requires what that form requires.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <kalvo/platform/web/Control.h>

class TIWApplication;
class TIWLayoutMgr;

// What the browser was last sent of a form (framework use, see Segments.h): the page generation
// it belongs to (-1: nothing) and a hash of each control's own markup by control name.
struct TIWSentState {
  long long Page = -1;
  std::unordered_map<std::string, std::uint64_t> Hashes;
};

// Where a form sits in the browser window: at the top left at its design size (fpDesigned), in
// the middle at its design size (fpCentered), or across the window's width and height, never
// smaller than its design size (fpFullWindow: a working page whose anchored controls grow).
enum TIWFormPosition { fpDesigned, fpCentered, fpFullWindow };
KALVO_ENUM(TIWFormPosition, "fpDesigned", "fpCentered", "fpFullWindow");

class TIWAppForm : public TComponent {
  KALVO_CLASS(TIWAppForm, TComponent)

  explicit TIWAppForm(TComponent* AOwner);
  ~TIWAppForm() override;

  TIWApplication* WebApplication() const { return FApplication; }
  void Show();
  void Release();
  bool Released() const { return FReleased; }

  // The form's controls of that Name (owned by the form), nullptr when none / not a TIWControl.
  TIWControl* FindControl(const std::string& name) const;
  // Controls placed directly on the form, in creation order.
  std::vector<TIWControl*> TopLevelControls() const;

  // --- published properties
  const std::string& Title() const { return FTitle; }  // the browser page's title (escaped)
  void SetTitle(const std::string& v) { FTitle = v; }
  TColor Color() const { return FColor; }  // page background, default clWhite
  void SetColor(TColor v) { FColor = v; }
  int Width() const { return FWidth; }  // design size of the form in pixels (the container size)
  void SetWidth(int v) { FWidth = v; }
  int Height() const { return FHeight; }
  void SetHeight(int v) { FHeight = v; }
  TIWFormPosition Position() const { return FPosition; }  // default fpDesigned
  void SetPosition(TIWFormPosition v) { FPosition = v; }
  TIWLayoutMgr* LayoutMgr() const { return FLayoutMgr; }  // nullptr: default layout
  void SetLayoutMgr(TIWLayoutMgr* v);
  // Form settings. RenderInvisibleControls (default False): when True, invisible controls are
  // sent hidden (display:none) instead of being left out; the gate still refuses them.
  bool RenderInvisibleControls() const { return FRenderInvisibleControls; }
  void SetRenderInvisibleControls(bool v) { FRenderInvisibleControls = v; }
  // LockUntilLoaded (default True): the page is covered until the client script has started.
  bool LockUntilLoaded() const { return FLockUntilLoaded; }
  void SetLockUntilLoaded(bool v) { FLockUntilLoaded = v; }
  // LockOnSubmit (default True): the page is covered while a request is in flight.
  bool LockOnSubmit() const { return FLockOnSubmit; }
  void SetLockOnSubmit(bool v) { FLockOnSubmit = v; }
  // ShowHint (default True): controls' Hint becomes the element's title.
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { FShowHint = v; }
  const std::string& RequiredPermission() const { return FRequiredPermission; }
  void SetRequiredPermission(const std::string& v) { FRequiredPermission = v; }
  // Every permission the page needs: those inherited at its first Show, then its own.
  std::vector<std::string> RequiredPermissions() const;

  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent v) { FOnCreate = std::move(v); }
  const TNotifyEvent& OnRender() const { return FOnRender; }
  void SetOnRender(TNotifyEvent v) { FOnRender = std::move(v); }

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Framework use: fires OnRender, then renders the form's body (the element "IWForm", the
  // page's <main>, with the Title as its heading "IWTitle", the page message and the controls in
  // their Tab order; without the document around it).
  std::string RenderBody(TIWRenderContext& ctx);
  // RenderBody's two halves, for a caller that puts the body into a buffer of its own (behind
  // the document head, so that a large page is not copied): FireRender fires OnRender (an
  // exception becomes the page message and is logged), AppendBody appends the body to out.
  void FireRender();
  void AppendBody(TIWRenderContext& ctx, std::string& out);
  // What the browser was last sent of this form (framework use).
  TIWSentState& SentState() { return FSent; }

 protected:
  // Streams the form file resource named ClassName(), then fires OnCreate.
  void LoadForm();
  // The same with another resource name.
  void LoadForm(const std::string& resourceName);

 private:
  friend class TIWApplication;
  TIWApplication* FApplication = nullptr;
  bool FReleased = false;
  std::string FTitle;
  TColor FColor = clWhite;
  int FWidth = 0, FHeight = 0;
  TIWFormPosition FPosition = fpDesigned;
  TIWLayoutMgr* FLayoutMgr = nullptr;
  bool FRenderInvisibleControls = false;
  bool FLockUntilLoaded = true;
  bool FLockOnSubmit = true;
  bool FShowHint = true;
  bool FShownOnce = false;
  std::string FRequiredPermission;
  std::vector<std::string> FInheritedPermissions;
  TNotifyEvent FOnCreate;
  TNotifyEvent FOnRender;
  TIWSentState FSent;
};
