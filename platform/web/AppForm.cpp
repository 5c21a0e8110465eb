// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/AppForm.h>

#include <algorithm>

#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/Html.h>
#include <kalvo/platform/web/Layout.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/server/RenderContext.h>

KALVO_PUBLISH(TIWAppForm) {
  c.Property("Title", &TIWAppForm::Title, &TIWAppForm::SetTitle);
  c.ColorProperty("Color", &TIWAppForm::Color, &TIWAppForm::SetColor, clWhite);
  c.Property("Width", &TIWAppForm::Width, &TIWAppForm::SetWidth);
  c.Property("Height", &TIWAppForm::Height, &TIWAppForm::SetHeight);
  c.Property("Position", &TIWAppForm::Position, &TIWAppForm::SetPosition, fpDesigned);
  c.Property("LayoutMgr", &TIWAppForm::LayoutMgr, &TIWAppForm::SetLayoutMgr);
  c.Property("RenderInvisibleControls", &TIWAppForm::RenderInvisibleControls,
             &TIWAppForm::SetRenderInvisibleControls);
  c.Property("LockUntilLoaded", &TIWAppForm::LockUntilLoaded, &TIWAppForm::SetLockUntilLoaded,
             true);
  c.Property("LockOnSubmit", &TIWAppForm::LockOnSubmit, &TIWAppForm::SetLockOnSubmit, true);
  c.Property("ShowHint", &TIWAppForm::ShowHint, &TIWAppForm::SetShowHint, true);
  c.Property("OnCreate", &TIWAppForm::OnCreate, &TIWAppForm::SetOnCreate);
  c.Property("OnRender", &TIWAppForm::OnRender, &TIWAppForm::SetOnRender);
}

TIWAppForm::TIWAppForm(TComponent* AOwner) : TComponent(nullptr) {
  if (AOwner) throw EComponentError("A page can't have an owner");
  FApplication = TIWApplication::Current();
  if (!FApplication) throw Exception("No current web application");
  FApplication->AddForm(this);
}

TIWAppForm::~TIWAppForm() {
  if (FLayoutMgr) FLayoutMgr->RemoveFreeNotification(this);
  if (FApplication) FApplication->FormDestroyed(this);
}

void TIWAppForm::Show() { FApplication->Show(this); }

void TIWAppForm::Release() { FApplication->ReleaseForm(this); }

std::vector<std::string> TIWAppForm::RequiredPermissions() const {
  std::vector<std::string> all = FInheritedPermissions;
  if (!FRequiredPermission.empty() &&
      std::find(all.begin(), all.end(), FRequiredPermission) == all.end())
    all.push_back(FRequiredPermission);
  return all;
}

TIWControl* TIWAppForm::FindControl(const std::string& name) const {
  return dynamic_cast<TIWControl*>(FindComponent(name));
}

std::vector<TIWControl*> TIWAppForm::TopLevelControls() const {
  std::vector<TIWControl*> list;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TIWControl*>(Components(i)); c && !c->Parent()) list.push_back(c);
  return list;
}

void TIWAppForm::SetLayoutMgr(TIWLayoutMgr* v) {
  if (v == FLayoutMgr) return;
  if (FLayoutMgr) FLayoutMgr->RemoveFreeNotification(this);
  FLayoutMgr = v;
  if (FLayoutMgr) FLayoutMgr->FreeNotification(this);
}

void TIWAppForm::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FLayoutMgr) FLayoutMgr = nullptr;
}

void TIWAppForm::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Controls nest inside their parents; everything else the form owns sits at top level.
  for (int i = 0; i < ComponentCount(); ++i) {
    TComponent* c = Components(i);
    auto* ctl = dynamic_cast<TIWControl*>(c);
    if (!ctl || !ctl->Parent()) Proc(c);
  }
  (void)Root;
}

void TIWAppForm::LoadForm() { LoadForm(ClassName()); }

void TIWAppForm::LoadForm(const std::string& resourceName) {
  ReadComponentResource(this, resourceName);
  if (FOnCreate) FOnCreate(this);
}

namespace {
// A control's size hint with its children's.
std::size_t RenderSizeHint(const TIWControl* c) {
  std::size_t n = c->RenderSizeHint();
  for (const TIWControl* child : c->Controls()) n += RenderSizeHint(child);
  return n;
}
}  // namespace

std::string TIWAppForm::RenderBody(TIWRenderContext& ctx) {
  FireRender();
  std::string out;
  AppendBody(ctx, out);
  return out;
}

void TIWAppForm::FireRender() {
  if (FOnRender) {
    try {
      FOnRender(this);
    } catch (const std::exception& e) {
      if (FApplication) {
        FApplication->SetPageMessage(e.what());
        if (FApplication->ServerController())
          FApplication->ServerController()->Log(std::string("error in ") + ClassName() +
                                                ".OnRender: " + e.what());
      }
    }
  }
}

void TIWAppForm::AppendBody(TIWRenderContext& ctx, std::string& out) {
  std::vector<TIWControl*> controls = TopLevelControls();
  // One reservation for the whole body: growing a page of megabytes step by step copies it
  // several times.
  // A form rendered control by control writes no tree items: there is nothing large to reserve.
  std::size_t hint = 0;
  if (!ctx.Segmenting())
    for (TIWControl* c : controls) hint += RenderSizeHint(c);
  out.reserve(out.size() + 4096 + hint);
  // The form is the page's main landmark.
  out += "<main id=\"IWForm\" class=\"iw-form\" data-form=\"";
  AppendHTMLEscaped(out, ClassName());
  out += "\"";
  // How many shown forms this one lies over and above: the browser tells a page shown again
  // after the one it opened closes (the depth falls) from one that took another's place.
  if (FApplication) {
    const auto& stack = FApplication->FormStack();
    auto at = std::find(stack.begin(), stack.end(), this);
    if (at != stack.end()) out += " data-depth=\"" + std::to_string(at - stack.begin() + 1) + "\"";
  }
  if (FLockOnSubmit) out += " data-lock-submit=\"1\"";
  if (FPosition != fpDesigned)
    out += FPosition == fpCentered ? " data-position=\"centered\"" : " data-position=\"full\"";
  out += " style=\"position:relative;";
  // A full-window form grows with the window from its design size; its anchored controls follow.
  const char* w = FPosition == fpFullWindow ? "min-width:" : "width:";
  const char* h = FPosition == fpFullWindow ? "min-height:" : "height:";
  if (FWidth > 0) out += w + std::to_string(FWidth) + "px;";
  if (FHeight > 0) out += h + std::to_string(FHeight) + "px;";
  if (FColor != clNone) out += "background-color:" + ColorToHTML(FColor) + ";";
  if (FLayoutMgr) AppendHTMLEscaped(out, FLayoutMgr->ContainerStyle());
  out += "\">";
  // The title is the page's heading. The layouts draw their own header, so it is there for
  // assistive technology only; the client focuses it when a page without fields opens.
  out += "<h1 id=\"IWTitle\" class=\"iw-title\" tabindex=\"-1\">";
  AppendHTMLEscaped(out, FTitle);
  out += "</h1>";
  if (FApplication && !FApplication->PageMessage().empty()) {
    out += "<div id=\"IWMessage\" class=\"iw-message\" role=\"alert\">";
    AppendHTMLEscaped(out, FApplication->PageMessage());
    out += "</div>";
  }
  ctx.RenderControls(controls, out);
  out += "</main>";
}
