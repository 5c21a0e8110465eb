// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/EventGate.h>

#include <algorithm>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/FormGuard.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/FileUpload.h>
#include <kalvo/platform/web/Multipart.h>
#include <kalvo/platform/web/TreeView.h>
#include <kalvo/platform/web/server/ClientAddress.h>
#include <kalvo/platform/web/server/HttpRouter.h>
#include <kalvo/platform/web/server/LogEscape.h>
#include <kalvo/platform/web/server/PageWriter.h>
#include <kalvo/platform/web/server/Random.h>
#include <kalvo/platform/web/server/RenderContext.h>
#include <kalvo/platform/web/server/Segments.h>
#include <kalvo/platform/web/server/SessionStore.h>

using nlohmann::json;

namespace {
// What a page may say of a failure. What the database said stays in the log: tables, SQL and
// socket paths are no one's business on a page; expected failures are translated by the layer
// that knows them, and an unreachable or busy database has a plain message of its own.
std::string PageText(const std::exception& e) {
  if (dynamic_cast<const EDatabaseUnavailable*>(&e)) return e.what();
  // Another session's change won: a conflict the user can act on, not a failure of the server.
  if (dynamic_cast<const EDbRecordChanged*>(&e)) return kIWConflictMessage;
  if (dynamic_cast<const EDatabaseError*>(&e)) return kIWServerFailedMessage;
  return e.what();
}

std::string SessionCookie(const TWebRequest& r) {
  // The first cookie of that name counts; an id of another shape names no session.
  std::string v = IWCookieValue(r, kIWSessionCookie);
  if (v.size() == 64 && v.find_first_not_of("0123456789abcdef") == std::string::npos) return v;
  return "";
}
}  // namespace

TIWGate::TIWGate(TIWServerController& controller, TIWSessionStore& sessions)
    : C(controller), Sessions(sessions) {}

void TIWGate::AddAllowedOrigin(const std::string& origin) {
  TMutexLock lock(FSettingsMutex);
  FAllowedOrigins.push_back(origin);
}

void TIWGate::AddTrustedProxy(const std::string& address) {
  TMutexLock lock(FSettingsMutex);
  FTrustedProxies.push_back(address);
}

std::string TIWGate::CookieHeader(const TIWSession& session) const {
  std::string c =
      std::string(kIWSessionCookie) + "=" + session.Id + "; Path=/; HttpOnly; SameSite=Strict";
  if (C.SecureCookies()) c += "; Secure";
  return c;
}

// Makes sure there is an active form: the main form of a new (or emptied) session.
TIWAppForm* TIWGate::EnsureActive(TIWSession& session) {
  TIWApplication& app = *session.Application;
  if (!session.Started) {
    session.Started = true;
    if (C.OnNewSession()) C.OnNewSession()(&app);
  }
  if (TIWAppForm* f = app.ActiveForm()) return f;
  if (!C.MainFormFactory()) throw Exception("No main form");
  TIWAppForm* f = C.MainFormFactory()();
  if (!app.ActiveForm() && f) f->Show();
  return app.ActiveForm();
}

// What every request of a session goes through before its event or page: the application's
// request hook, the permissions the shown forms require, then the forms' own guards (a form
// policy enforcing itself). False when any of them failed (the event is then refused: nothing may
// run on a state that could not be checked).
bool TIWGate::BeforeRequest(TIWApplication& app) {
  bool ok = true;
  if (app.OnRequest()) {
    // A copy: the hook may sign the session out, which clears the application's own.
    TIWApplication::TRequestHook hook = app.OnRequest();
    try {
      hook(&app);
    } catch (const std::exception& e) {
      C.Log(std::string("error in the request hook: ") + e.what());
      app.SetPageMessage(PageText(e));
      ok = false;
    }
  }
  if (!EnforcePendingSteps(app)) ok = false;
  if (!CloseUnpermittedForms(app)) ok = false;
  if (!RunFormGuards(app)) ok = false;
  return ok;
}

bool TIWGate::EnforcePendingSteps(TIWApplication& app) {
  try {
    // A page put on top by the step is news to the browser: the page generation rose, so the
    // event aimed at the page below is answered with a reload rather than run.
    app.EnforcePendingSteps();
    return true;
  } catch (const std::exception& e) {
    C.Log(std::string("error in a step after sign-in: ") + e.what());
    app.SetPageMessage(PageText(e));
    return false;
  }
}

bool TIWGate::RunFormGuards(TIWApplication& app) {
  for (TIWAppForm* form : app.FormStack()) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
      auto* guard = dynamic_cast<IFormRequestGuard*>(form->Components(i));
      if (!guard) continue;
      try {
        guard->FormRequest(form);
      } catch (const std::exception& e) {
        C.Log(std::string("error in a form's request guard: ") + e.what());
        app.SetPageMessage(PageText(e));
        return false;
      }
    }
  }
  return true;
}

bool TIWGate::CloseUnpermittedForms(TIWApplication& app) {
  const std::vector<TIWAppForm*> stack = app.FormStack();
  for (std::size_t i = 0; i < stack.size(); ++i) {
    for (const std::string& permission : stack[i]->RequiredPermissions()) {
      bool held = false;
      try {
        held = app.HasPermission(permission);
      } catch (const std::exception& e) {
        // A check that could not be made is no loss of the permission: the page stays, this
        // request fails with what the database said, and the next one asks again.
        C.Log(std::string("error checking a permission: ") + e.what());
        app.SetPageMessage(PageText(e));
        return false;
      }
      if (held) continue;
      C.Log("closed a page: permission " + IWLogSafe(permission) + " not held");
      for (std::size_t k = stack.size(); k > i; --k) app.ReleaseForm(stack[k - 1]);
      app.SetPageMessage(TIWApplication::PermissionLostMessage(permission));
      return true;
    }
  }
  return true;
}

void TIWGate::Resume(TIWApplication& app, const std::string& presentedId) {
  try {
    if (C.SessionResumer()(&app, presentedId)) C.Log("took over a session of another server");
  } catch (const std::exception& e) {
    C.Log(std::string("error taking over a session: ") + e.what());
  }
}

std::string TIWGate::ClientAddress(const TWebRequest& req) const {
  TMutexLock lock(FSettingsMutex);
  return IWClientAddress(req, FTrustedProxies);
}

bool TIWGate::FromTrustedProxy(const TWebRequest& req) const {
  TMutexLock lock(FSettingsMutex);
  return !req.PeerAddress.empty() && std::find(FTrustedProxies.begin(), FTrustedProxies.end(),
                                               req.PeerAddress) != FTrustedProxies.end();
}

TWebResponse TIWGate::Page(const TWebRequest& req) {
  const std::string id = SessionCookie(req);
  auto session = Sessions.Find(id);
  std::unique_lock<TMutex> lock;
  if (session) {
    lock = std::unique_lock(session->Lock);
    session->Lock.AssertHeld();  // for the analysis, which does not see into std::unique_lock
    // Found just before a request of the session rotated its id: the old id no longer names
    // it (the page would carry the signed-in session's token to whoever sent the old one).
    if (session->Id != id) {
      lock.unlock();
      session = nullptr;
    }
  }
  bool fresh = false;
  if (!session) {
    session = Sessions.Create(ClientAddress(req));
    if (!session) return IWTextResponse(503, "Server busy");
    fresh = true;
    lock = std::unique_lock(session->Lock);
  }
  // Taken above, on whichever path found or made the session (the analysis can't follow that).
  session->Lock.AssertHeld();
  TIWApplication* app = session->Application.get();
  TWebResponse r;
  {
    TIWApplication::TRequestScope scope(*app);
    // A message belongs to the answer of the event that raised it: a page shown afresh (after
    // the database came back, say) does not repeat it.
    app->ClearFeedback();
    // The head goes first and the body is rendered right behind it, into the one buffer
    // that becomes the response: a large page is neither copied nor moved.
    std::string html;
    try {
      if (fresh && !id.empty() && C.SessionResumer()) Resume(*app, id);
      BeforeRequest(*app);
      TIWAppForm* form = EnsureActive(*session);
      if (!form) throw Exception("No main form");
      form->FireRender();
      TIWAppForm* active = app->ActiveForm();
      html.reserve(1024);
      TIWPageWriter::Head(html, *app, *form, active);
      // Rendered control by control, so that the answers that follow send only what changed.
      TIWSegments segments(*form);
      segments.AppendWhole(html);
      for (const auto& w : segments.Warnings()) C.Log("render: " + w);
      segments.MarkSent(form->SentState(), app->PageGeneration());
    } catch (const std::exception& e) {
      C.Log(std::string("error rendering the page: ") + e.what());
      r = IWTextResponse(500, std::string("The page could not be shown: ") + PageText(e));
      if (fresh) r.Headers.emplace_back("Set-Cookie", CookieHeader(*session));
      return r;
    }
    TIWPageWriter::Foot(html);
    r.Status = 200;
    r.Headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    r.Headers.emplace_back("Cache-Control", "no-store");
    r.Body = std::move(html);
  }
  if (session->IdRotated) {
    Sessions.Rekey(*session);
    fresh = true;
  }
  if (fresh) r.Headers.emplace_back("Set-Cookie", CookieHeader(*session));
  return r;
}

bool TIWGate::OriginAllowed(const TWebRequest& req) {
  std::string origin = req.Header("origin");
  if (origin.empty()) return false;
  std::string host = req.Header("host");
  // The scheme counts: this server answers plain HTTP, so https:// and its Host is another origin
  // (a page served elsewhere under that name), declared by the operator where a proxy serves it.
  if (!host.empty() && origin == "http://" + host) return true;
  TMutexLock lock(FSettingsMutex);
  for (const auto& o : FAllowedOrigins)
    if (o == origin) return true;
  return false;
}

// Checks the event against the active form; fills `reason` when it must be refused.
void TIWGate::Check(TIWApplication& app, const json& j, TIWControl*& target, TIWTreeViewItem*& item,
                    std::string& type, std::string& reason) {
  auto refuse = [&reason](const std::string& why) { reason = why; };
  TIWAppForm* form = app.ActiveForm();
  if (!form) return refuse("no active form");
  auto ev = j.find("ev");
  if (ev == j.end() || !ev->is_object()) return refuse("no event");
  auto id = ev->find("id");
  auto ty = ev->find("type");
  if (id == ev->end() || !id->is_string() || ty == ev->end() || !ty->is_string())
    return refuse("malformed event");
  std::string name = id->get<std::string>();
  type = ty->get<std::string>();
  target = form->FindControl(name);
  if (!target) return refuse("unknown control " + IWLogSafe(name));
  if (!target->IsShown()) return refuse("hidden control " + IWLogSafe(name));
  if (!target->IsEnabledOnPage()) return refuse("disabled control " + IWLogSafe(name));
  if (!target->HandlesEvent(type))
    return refuse("no " + IWLogSafe(type) + " handler on " + IWLogSafe(name));
  if (type == "itemclick") {
    auto* tree = dynamic_cast<TIWTreeView*>(target);
    auto it = ev->find("item");
    if (!tree || it == ev->end() || !it->is_string())
      return refuse("no item on " + IWLogSafe(name));
    item = tree->FindItem(it->get<std::string>());
    if (!item) return refuse("unknown item of " + IWLogSafe(name));
  }
  auto values = j.find("values");
  if (values == j.end() || values->is_null()) return;
  if (!values->is_object()) return refuse("malformed values");
  for (auto v = values->begin(); v != values->end(); ++v) {
    TIWControl* c = form->FindControl(v.key());
    if (!c || !c->IsShown() || !c->IsEnabledOnPage() || !c->AcceptsValue())
      return refuse("value for " + IWLogSafe(v.key()) + " not accepted");
    if (!c->CheckValue(v.value()))
      return refuse("value for " + IWLogSafe(v.key()) + " of the wrong type");
  }
}

// Renders the form for the answer, once more after a failure (the page message then says what
// went wrong); a second failure answers with an alert instead of the form. The answer carries
// what changed since the browser was last sent the form, and what it carries is then the
// baseline.
std::string TIWGate::Answer(TIWSession& session, bool refused, bool rotated, const json* values) {
  TIWApplication& app = *session.Application;
  TIWAnswerOps changes;
  std::string title, failure;
  bool failed = false;
  for (int attempt = 0;; ++attempt) {
    try {
      TIWAppForm* form = EnsureActive(session);
      if (!form) throw Exception("No main form");
      form->FireRender();
      TIWSegments segments(*form);
      for (const auto& w : segments.Warnings()) C.Log("render: " + w);
      // The browser shows what it sent, whatever was rendered before: a control a handler gave
      // another value goes again, even where its markup did not change (a password emptied).
      if (values)
        for (auto v = values->begin(); v != values->end(); ++v)
          if (TIWControl* c = form->FindControl(v.key()); c && c->ShownValue() != v.value())
            form->SentState().Hashes.erase(v.key());
      changes = segments.Changes(form->SentState(), app.PageGeneration());
      segments.MarkSent(form->SentState(), app.PageGeneration());
      title = app.ActiveForm() ? app.ActiveForm()->Title() : form->Title();
      break;
    } catch (const std::exception& e) {
      C.Log(std::string("error rendering the page: ") + e.what());
      const std::string shown = PageText(e);
      app.SetPageMessage(shown);
      if (attempt > 0) {
        changes = TIWAnswerOps();
        failure = shown;
        failed = true;
        break;
      }
    }
  }
  return TIWPageWriter::Answer(app, changes, title, failed ? &failure : nullptr, refused, rotated);
}

TWebResponse TIWGate::Event(const TWebRequest& req) {
  // A body of its own, so that the browser can tell this refusal (a proxy or address the
  // operator has not declared) from a stale token and say so instead of reloading.
  if (!OriginAllowed(req)) return IWTextResponse(403, "Origin not allowed");
  return Run(req, req.Body, nullptr);
}

TWebResponse TIWGate::Upload(const TWebRequest& req) {
  // The origin first: a foreign page's upload is not even parsed.
  if (!OriginAllowed(req)) return IWTextResponse(403, "Origin not allowed");
  std::vector<TIWFormPart> parts;
  std::string error;
  if (!IWParseMultipart(req.Body, IWMultipartBoundary(req.Header("content-type")), parts, error)) {
    C.Log("refused upload: " + error);
    return IWTextResponse(400, "Bad request");
  }
  const std::string* event = nullptr;
  std::vector<TIWFormPart> files;
  for (TIWFormPart& p : parts) {
    if (p.Name == "event" && !p.IsFile && !event)
      event = &p.Data;
    else if (p.Name == "file" && p.IsFile)
      files.push_back(std::move(p));
    else
      return IWTextResponse(400, "Bad request");
  }
  if (!event) return IWTextResponse(400, "Bad request");
  return Run(req, *event, &files);
}

TWebResponse TIWGate::Download(const TWebRequest& req, const std::string& token) {
  auto session = Sessions.Find(SessionCookie(req));
  TIWApplication::TDownload file;
  bool found = false;
  if (session) {
    TMutexLock lock(session->Lock);
    found = session->Id == SessionCookie(req) && session->Application->TakeDownload(token, file);
  }
  if (!found) return IWTextResponse(404, "This download is no longer available.");
  TWebResponse r;
  r.Status = 200;
  r.Headers.emplace_back("Content-Type", file.ContentType);
  r.Headers.emplace_back("Content-Disposition",
                         "attachment; filename=\"" + IWSafeFileName(file.FileName) + "\"");
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Body = std::move(file.Data);
  return r;
}

TWebResponse TIWGate::Run(const TWebRequest& req, const std::string& body,
                          std::vector<TIWFormPart>* files) {
  auto session = Sessions.Find(SessionCookie(req));
  if (!session) return IWJsonResponse(json{{"ops", json::array({json{{"op", "reload"}}})}});
  TMutexLock lock(session->Lock);
  TIWApplication* app = session->Application.get();
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return IWTextResponse(400, "Bad request");
  auto csrf = j.find("csrf");
  if (csrf == j.end() || !csrf->is_string() ||
      !TokensEqual(csrf->get_ref<const std::string&>(), session->CsrfToken))
    return IWTextResponse(403, "Forbidden");
  auto page = j.find("page");
  auto seq = j.find("seq");
  if (page == j.end() || !page->is_number_integer() || seq == j.end() || !seq->is_number_integer())
    return IWTextResponse(400, "Bad request");
  long long p = page->get<long long>(), s = seq->get<long long>();
  if (p != app->PageGeneration()) {
    C.Log("stale page " + std::to_string(p));
    return IWJsonResponse(TIWPageWriter::Reload(*app));
  }
  if (s == session->Sequence && !session->CachedAnswer.empty()) {
    TWebResponse r = IWJsonResponse(json());
    r.Body = session->CachedAnswer;
    return r;
  }
  // The answer was too large to keep: a fresh page is what the browser needs now.
  if (s == session->Sequence && session->ReplayReload) {
    C.Log("repeated sequence " + std::to_string(s) + ": its answer was not kept");
    return IWJsonResponse(TIWPageWriter::Reload(*app));
  }
  if (s != session->Sequence + 1) {
    C.Log("stale sequence " + std::to_string(s));
    return IWJsonResponse(TIWPageWriter::Reload(*app));
  }
  std::string answer;
  app->FRequestCookies = req.Header("cookie");
  app->FResponseCookies.clear();
  {
    TIWApplication::TRequestScope scope(*app);
    app->ClearFeedback();
    TIWControl* target = nullptr;
    TIWTreeViewItem* item = nullptr;
    std::string type, reason;
    const long long generation = app->PageGeneration();
    if (!BeforeRequest(*app))
      reason = "the request hook failed";
    else if (app->PageGeneration() != generation)
      reason = "the page was closed before the event";
    else
      Check(*app, j, target, item, type, reason);
    // Files come only with an upload, and an upload only with its files: an event posted as
    // JSON never reaches an upload handler.
    if (reason.empty() && (type == "upload") != (files != nullptr))
      reason = files ? "files with an event of another type" : "an upload without its files";
    auto* upload = dynamic_cast<TIWFileUpload*>(target);
    if (reason.empty() && files && !upload) reason = "files for a control that takes none";
    std::string refusedFiles;
    if (reason.empty() && upload && files) refusedFiles = upload->RefusalMessage(*files);
    if (!refusedFiles.empty()) {
      C.Log("refused upload: " + IWLogSafe(refusedFiles));
      app->SetPageMessage(refusedFiles);
    } else if (!reason.empty()) {
      C.Log("refused event: " + reason);
    } else {
      session->Used = true;
      try {
        if (auto v = j.find("values"); v != j.end() && v->is_object())
          for (auto it = v->begin(); it != v->end(); ++it)
            app->ActiveForm()->FindControl(it.key())->ApplyValue(it.value());
        TStringList params;
        params.Add("id=" + target->Name());
        params.Add("type=" + type);
        if (item) params.Add("item=" + item->Name());
        if (upload && files) upload->SetReceived(std::move(*files));
        target->DispatchEvent(type, item, &params);
      } catch (const EDatabaseError& e) {
        C.Log(std::string("database error in a handler: ") + e.what());
        app->SetPageMessage(PageText(e));
      } catch (const std::exception& e) {
        C.Log(std::string("error in a handler: ") + e.what());
        app->SetPageMessage(e.what());
      }
      // The answer shows the forms as the handler left them: a policy it saved is enforced on
      // the page it returns to. A failure here keeps the handler's own message.
      const std::string message = app->PageMessage();
      if (!RunFormGuards(*app) && !message.empty()) app->SetPageMessage(message);
    }
    session->Sequence = s;
    bool rotated = session->IdRotated;
    const auto values = j.find("values");
    const bool applied = reason.empty() && values != j.end() && values->is_object();
    answer = Answer(*session, !reason.empty(), rotated, applied ? &*values : nullptr);
  }
  const bool kept = answer.size() <= kMaxReplayBytes;
  session->CachedAnswer = kept ? answer : std::string();
  session->ReplayReload = !kept;
  TWebResponse r = IWJsonResponse(json());
  r.Body = std::move(answer);
  for (std::string& c : app->FResponseCookies) r.Headers.emplace_back("Set-Cookie", std::move(c));
  app->FResponseCookies.clear();
  app->FRequestCookies.clear();
  if (session->IdRotated) {
    Sessions.Rekey(*session);
    r.Headers.emplace_back("Set-Cookie", CookieHeader(*session));
  }
  return r;
}
