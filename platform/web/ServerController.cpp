#include "platform/web/ServerController.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <unordered_map>

#include "platform/classes/Exceptions.h"
#include "platform/classes/Resources.h"
#include "platform/classes/StringList.h"
#include "platform/web/AppForm.h"
#include "platform/web/Application.h"
#include "platform/web/ClientAddress.h"
#include "platform/web/HostNames.h"
#include "platform/web/Html.h"
#include "platform/web/LogEscape.h"
#include "platform/web/Random.h"
#include "platform/web/RenderContext.h"
#include "platform/web/SecurityHeaders.h"
#include "platform/web/SessionRoom.h"
#include "platform/web/TreeView.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string TWebRequest::Header(const std::string& lowerName) const {
  auto it = Headers.find(lowerName);
  return it == Headers.end() ? std::string() : it->second;
}

std::string TWebResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers)
    if (SameText(k, name)) return v;
  return "";
}

// --- internal files

namespace {
struct TFileTable {
  std::shared_mutex Mutex;
  std::map<std::string, TIWInternalFile, std::less<>> ByUrl;
};
TFileTable& Files() {
  static TFileTable table;
  return table;
}

std::string ContentTypeOf(const std::string& url) {
  auto dot = url.rfind('.');
  std::string ext = dot == std::string::npos ? "" : LowerCase(url.substr(dot + 1));
  if (ext == "gif") return "image/gif";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "bmp") return "image/bmp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Text safe for one log line: printable ASCII, bounded.
std::string LogSafe(std::string_view s) {
  std::string out;
  for (char ch : s.substr(0, 64)) out += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  return out;
}

// Appends `text` as a JSON string literal; invalid UTF-8 is left to the client (the framework's
// own markup is ASCII, and texts come from UTF-8 strings).
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x20 && ch != '"' && ch != '\\') continue;
    out.append(text.data() + run, i - run);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", ch);
        out += buf;
      }
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// What a page may say of a failure. What the database said stays in the log: tables, SQL and
// socket paths are no one's business on a page; expected failures are translated by the layer
// that knows them, and an unreachable or busy database has a plain message of its own.
std::string PageText(const std::exception& e) {
  if (dynamic_cast<const EDatabaseUnavailable*>(&e)) return e.what();
  if (dynamic_cast<const EDatabaseError*>(&e)) return kIWServerFailedMessage;
  return e.what();
}

void Refuse(json& answer, std::string& reason, const std::string& why) {
  (void)answer;
  reason = why;
}
}  // namespace

void TIWServerController::AddInternalFile(const std::string& resourceName, const std::string& url) {
  const TResource& res = GetResource(resourceName);  // raises EResNotFound
  TFileTable& t = Files();
  std::unique_lock lock(t.Mutex);
  if (t.ByUrl.count(url)) return;
  t.ByUrl.emplace(url, TIWInternalFile{url, std::string(res.Name), ContentTypeOf(url), res.Data});
}

std::string TIWServerController::ImageResourceURL(const std::string& resourceName) {
  std::string stem = resourceName;
  if (stem.size() > 7 && SameText(stem.substr(0, 7), "IW_GFX_")) stem = stem.substr(7);
  return "/files/" + stem + ".gif";
}

void TIWServerController::AddImageResource(const std::string& resourceName) {
  AddInternalFile(resourceName, ImageResourceURL(resourceName));
}

const TIWInternalFile* TIWServerController::FindInternalFile(std::string_view url) {
  TFileTable& t = Files();
  std::shared_lock lock(t.Mutex);
  auto it = t.ByUrl.find(url);
  return it == t.ByUrl.end() ? nullptr : &it->second;
}

// --- the controller

struct TIWServerController::TImpl {
  mutable std::mutex Mutex;  // the session map only; never held while a session's lock is
  std::unordered_map<std::string, std::shared_ptr<TIWApplication>> Sessions;
  std::vector<std::string> AllowedOrigins;
  TIWHostNames Hosts;                       // written before serving only
  std::vector<std::string> TrustedProxies;  // likewise
  mutable std::mutex LogMutex;              // one whole line at a time
  std::atomic<unsigned> Requests{0};
};

namespace {
std::shared_ptr<TIWApplication> MakeApp(TIWServerController* c) {
  return std::shared_ptr<TIWApplication>(new TIWApplication(c, NewRandomToken(), NewRandomToken()),
                                         [](TIWApplication* a) { delete a; });
}
long long Ticks() { return Clock::now().time_since_epoch().count(); }
}  // namespace

TIWServerController::TIWServerController() : FImpl(std::make_unique<TImpl>()) {
  // The client script and its styles ship with the framework.
  if (FindResource("IWClient")) AddInternalFile("IWClient", "/files/iw.js");
  if (FindResource("IWStyle")) AddInternalFile("IWStyle", "/files/iw.css");
}

TIWServerController::~TIWServerController() {
  std::unordered_map<std::string, std::shared_ptr<TIWApplication>> sessions;
  {
    std::lock_guard lock(FImpl->Mutex);
    sessions.swap(FImpl->Sessions);
  }
  sessions.clear();
}

void TIWServerController::AddAllowedOrigin(const std::string& origin) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->AllowedOrigins.push_back(origin);
}

void TIWServerController::Log(const std::string& line) const {
  const std::string safe = IWLogEscape(line);
  std::lock_guard lock(FImpl->LogMutex);
  if (FLog)
    FLog(safe);
  else
    std::cerr << safe << std::endl;
}

void TIWServerController::AddAllowedHost(const std::string& name) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Hosts.Add(name);
}

void TIWServerController::AddTrustedProxy(const std::string& address) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->TrustedProxies.push_back(address);
}

int TIWServerController::SessionCount() const {
  std::lock_guard lock(FImpl->Mutex);
  return static_cast<int>(FImpl->Sessions.size());
}

std::shared_ptr<TIWApplication> TIWServerController::Session(const std::string& sessionId) const {
  std::lock_guard lock(FImpl->Mutex);
  auto it = FImpl->Sessions.find(sessionId);
  return it == FImpl->Sessions.end() ? nullptr : it->second;
}

void TIWServerController::ExpireSessions() {
  std::vector<std::shared_ptr<TIWApplication>> ended;  // destroyed outside the map lock
  auto now = Clock::now();
  {
    std::lock_guard lock(FImpl->Mutex);
    for (auto it = FImpl->Sessions.begin(); it != FImpl->Sessions.end();) {
      TIWApplication& a = *it->second;
      auto idle = now - Clock::time_point(Clock::duration(a.FLastUsed.load()));
      if (idle > FIdle || now - a.FCreated > FAbsolute) {
        ended.push_back(std::move(it->second));
        it = FImpl->Sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& a : ended) {
    std::lock_guard wait(a->FLock);  // let a running request finish first
  }
}

bool TIWServerController::WithSession(const std::string& sessionId,
                                      const std::function<void(TIWApplication*)>& fn) {
  auto app = Session(sessionId);
  if (!app) return false;
  std::lock_guard lock(app->FLock);
  TIWApplication::TCurrentScope scope(app.get());
  struct TEnd {
    TIWApplication* a;
    ~TEnd() {
      a->FInRequest = false;
      a->DestroyReleasedForms();
    }
  } end{app.get()};
  app->FInRequest = true;
  fn(app.get());
  return true;
}

// The gate, kept out of the header: everything a request goes through.
struct TIWGate {
  TIWServerController& C;
  TIWServerController::TImpl& I;

  // The value of a cookie of the request; "" when it has none of that name.
  static std::string CookieValue(const TWebRequest& r, const std::string& name) {
    const std::string cookies = r.Header("cookie");
    const std::string prefix = name + "=";
    std::size_t i = 0;
    while (i < cookies.size()) {
      std::size_t end = cookies.find(';', i);
      if (end == std::string::npos) end = cookies.size();
      std::string part = cookies.substr(i, end - i);
      i = end + 1;
      auto b = part.find_first_not_of(' ');
      if (b == std::string::npos || part.compare(b, prefix.size(), prefix) != 0) continue;
      std::string v = part.substr(b + prefix.size());
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return v;
    }
    return "";
  }

  static std::string SessionCookie(const TWebRequest& r) {
    // The first cookie of that name counts; an id of another shape names no session.
    std::string v = CookieValue(r, kIWSessionCookie);
    if (v.size() == 64 && v.find_first_not_of("0123456789abcdef") == std::string::npos) return v;
    return "";
  }

  std::shared_ptr<TIWApplication> Find(const std::string& id) {
    if (id.empty()) return nullptr;
    std::shared_ptr<TIWApplication> ended;
    std::shared_ptr<TIWApplication> found;
    {
      std::lock_guard lock(I.Mutex);
      auto it = I.Sessions.find(id);
      if (it == I.Sessions.end()) return nullptr;
      TIWApplication& a = *it->second;
      auto now = Clock::now();
      auto idle = now - Clock::time_point(Clock::duration(a.FLastUsed.load()));
      if (idle > C.FIdle || now - a.FCreated > C.FAbsolute) {
        ended = std::move(it->second);
        I.Sessions.erase(it);
      } else {
        found = it->second;
        a.FLastUsed = Ticks();
      }
    }
    if (ended) std::lock_guard wait(ended->FLock);
    return found;
  }

  std::shared_ptr<TIWApplication> Create(const std::string& address) {
    if (C.SessionCount() >= std::min(C.FMaxSessions, C.FMaxAnonymous)) C.ExpireSessions();
    std::vector<std::shared_ptr<TIWApplication>> evicted;  // destroyed outside the map lock
    auto app = MakeApp(&C);
    app->FClientAddress = address;
    const TIWSessionBudget budget{C.FMaxSessions, C.FMaxAnonymous, C.FMaxPerAddress};
    {
      std::lock_guard lock(I.Mutex);
      // More than one only when a budget was lowered while sessions were open.
      for (;;) {
        TIWSessionRoom room = TIWSessionRoom::Find(I.Sessions, address, budget);
        if (room.Kind == TIWSessionRoom::TKind::Free) break;
        if (room.Kind == TIWSessionRoom::TKind::Busy) return nullptr;
        evicted.push_back(std::move(room.Victim->second));
        I.Sessions.erase(room.Victim);
      }
      I.Sessions.emplace(app->SessionId(), app);
    }
    for (auto& e : evicted) std::lock_guard wait(e->FLock);  // let a running request finish
    return app;
  }

  void Rekey(TIWApplication& app) {
    app.FIdRotated = false;
    std::lock_guard lock(I.Mutex);
    auto it = I.Sessions.find(app.FMapKey);
    app.FMapKey = app.SessionId();
    if (it == I.Sessions.end()) return;
    auto keep = std::move(it->second);
    I.Sessions.erase(it);
    I.Sessions.emplace(app.SessionId(), std::move(keep));
  }

  std::string CookieHeader(const TIWApplication& app) const {
    std::string c = std::string(kIWSessionCookie) + "=" + app.SessionId() +
                    "; Path=/; HttpOnly; SameSite=Strict";
    if (C.FSecure) c += "; Secure";
    return c;
  }

  // Makes sure there is an active form: the main form of a new (or emptied) session.
  TIWAppForm* EnsureActive(TIWApplication& app) {
    if (!app.FStarted) {
      app.FStarted = true;
      if (C.FOnNewSession) C.FOnNewSession(&app);
    }
    if (TIWAppForm* f = app.ActiveForm()) return f;
    if (!C.FMainForm) throw Exception("No main form");
    TIWAppForm* f = C.FMainForm();
    if (!app.ActiveForm() && f) f->Show();
    return app.ActiveForm();
  }

  // What every request of a session goes through before its event or page: the application's
  // request hook, then the permissions the shown forms require. False when the hook failed (the
  // event is then refused: nothing may run on a state that could not be checked).
  bool BeforeRequest(TIWApplication& app) {
    bool ok = true;
    if (app.FOnRequest) {
      // A copy: the hook may sign the session out, which clears the application's own.
      TIWApplication::TRequestHook hook = app.FOnRequest;
      try {
        hook(&app);
      } catch (const std::exception& e) {
        C.Log(std::string("error in the request hook: ") + e.what());
        app.SetPageMessage(e.what());
        ok = false;
      }
    }
    CloseUnpermittedForms(app);
    return ok;
  }

  void CloseUnpermittedForms(TIWApplication& app) {
    const std::vector<TIWAppForm*> stack = app.FormStack();
    for (std::size_t i = 0; i < stack.size(); ++i) {
      for (const std::string& permission : stack[i]->RequiredPermissions()) {
        bool held = false;
        try {
          held = app.HasPermission(permission);
        } catch (const std::exception& e) {
          C.Log(std::string("error checking a permission: ") + e.what());
        }
        if (held) continue;
        C.Log("closed a page: permission " + LogSafe(permission) + " not held");
        for (std::size_t k = stack.size(); k > i; --k) app.ReleaseForm(stack[k - 1]);
        app.SetPageMessage(TIWApplication::PermissionLostMessage(permission));
        return;
      }
    }
  }

  std::string RenderBody(TIWApplication& app, TIWAppForm* form) {
    TIWRenderContext ctx(form);
    std::string body = form->RenderBody(ctx);
    for (const auto& w : ctx.Warnings()) C.Log("render: " + w);
    (void)app;
    return body;
  }

  static TWebResponse Text(int status, const std::string& text) {
    TWebResponse r;
    r.Status = status;
    r.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.Headers.emplace_back("Cache-Control", "no-store");
    r.Body = text;
    return r;
  }

  static TWebResponse Json(const json& j, int status = 200) {
    TWebResponse r;
    r.Status = status;
    r.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    r.Headers.emplace_back("Cache-Control", "no-store");
    r.Body = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
  }

  struct TRequestScope {
    TIWApplication& A;
    TIWApplication::TCurrentScope Scope;
    explicit TRequestScope(TIWApplication& a) : A(a), Scope(&a) { A.FInRequest = true; }
    ~TRequestScope() {
      A.FInRequest = false;
      A.DestroyReleasedForms();
    }
  };

  TWebResponse Page(const TWebRequest& req) {
    const std::string id = SessionCookie(req);
    auto app = Find(id);
    std::unique_lock<std::mutex> lock;
    if (app) {
      lock = std::unique_lock(app->FLock);
      // Found just before a request of the session rotated its id: the old id no longer names
      // it (the page would carry the signed-in session's token to whoever sent the old one).
      if (app->SessionId() != id) {
        lock.unlock();
        app = nullptr;
      }
    }
    bool fresh = false;
    if (!app) {
      app = Create(IWClientAddress(req, I.TrustedProxies));
      if (!app) return Text(503, "Server busy");
      fresh = true;
      lock = std::unique_lock(app->FLock);
    }
    TWebResponse r;
    {
      TRequestScope scope(*app);
      app->FMessages.clear();
      app->FFocus.clear();
      // A message belongs to the answer of the event that raised it: a page shown afresh (after
      // the database came back, say) does not repeat it.
      app->SetPageMessage("");
      // The head goes first and the body is rendered right behind it, into the one buffer
      // that becomes the response: a large page is neither copied nor moved.
      std::string html;
      try {
        BeforeRequest(*app);
        TIWAppForm* form = EnsureActive(*app);
        if (!form) throw Exception("No main form");
        form->FireRender();
        TIWAppForm* active = app->ActiveForm();
        html.reserve(1024);
        html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
        AppendHTMLEscaped(html, form->Title());
        html +=
            "</title><link rel=\"stylesheet\" href=\"/files/iw.css\">"
            "<script src=\"/files/iw.js\" defer></script></head><body class=\"iw-body\" "
            "data-csrf=\"" +
            app->CsrfToken() + "\" data-page=\"" + std::to_string(app->PageGeneration()) +
            "\" data-seq=\"" + std::to_string(app->Sequence()) + "\">";
        html += active && active->LockUntilLoaded()
                    ? "<div id=\"IWLock\" class=\"iw-lock iw-locked\"></div>"
                    : "<div id=\"IWLock\" class=\"iw-lock\"></div>";
        TIWRenderContext ctx(form);
        form->AppendBody(ctx, html);
        for (const auto& w : ctx.Warnings()) C.Log("render: " + w);
      } catch (const std::exception& e) {
        C.Log(std::string("error rendering the page: ") + e.what());
        r = Text(500, std::string("The page could not be shown: ") + PageText(e));
        if (fresh) r.Headers.emplace_back("Set-Cookie", CookieHeader(*app));
        return r;
      }
      html += "</body></html>";
      r.Status = 200;
      r.Headers.emplace_back("Content-Type", "text/html; charset=utf-8");
      r.Headers.emplace_back("Cache-Control", "no-store");
      r.Body = std::move(html);
    }
    if (app->FIdRotated) {
      Rekey(*app);
      fresh = true;
    }
    if (fresh) r.Headers.emplace_back("Set-Cookie", CookieHeader(*app));
    return r;
  }

  bool OriginAllowed(const TWebRequest& req) {
    std::string origin = req.Header("origin");
    if (origin.empty()) return false;
    std::string host = req.Header("host");
    if (!host.empty() && (origin == "http://" + host || origin == "https://" + host)) return true;
    std::lock_guard lock(I.Mutex);
    for (const auto& o : I.AllowedOrigins)
      if (o == origin) return true;
    return false;
  }

  json Reload(const TIWApplication& app) {
    return json{{"page", app.PageGeneration()},
                {"seq", app.Sequence()},
                {"ops", json::array({json{{"op", "reload"}}})}};
  }

  // Checks the event against the active form; fills `reason` when it must be refused.
  void Check(TIWApplication& app, const json& j, TIWControl*& target, TIWTreeViewItem*& item,
             std::string& type, std::string& reason) {
    json dummy;
    TIWAppForm* form = app.ActiveForm();
    if (!form) return Refuse(dummy, reason, "no active form");
    auto ev = j.find("ev");
    if (ev == j.end() || !ev->is_object()) return Refuse(dummy, reason, "no event");
    auto id = ev->find("id");
    auto ty = ev->find("type");
    if (id == ev->end() || !id->is_string() || ty == ev->end() || !ty->is_string())
      return Refuse(dummy, reason, "malformed event");
    std::string name = id->get<std::string>();
    type = ty->get<std::string>();
    target = form->FindControl(name);
    if (!target) return Refuse(dummy, reason, "unknown control " + LogSafe(name));
    if (!target->IsShown()) return Refuse(dummy, reason, "hidden control " + LogSafe(name));
    if (!target->IsEnabledOnPage())
      return Refuse(dummy, reason, "disabled control " + LogSafe(name));
    if (!target->HandlesEvent(type))
      return Refuse(dummy, reason, "no " + LogSafe(type) + " handler on " + LogSafe(name));
    if (type == "itemclick") {
      auto* tree = dynamic_cast<TIWTreeView*>(target);
      auto it = ev->find("item");
      if (!tree || it == ev->end() || !it->is_string())
        return Refuse(dummy, reason, "no item on " + LogSafe(name));
      item = tree->FindItem(it->get<std::string>());
      if (!item) return Refuse(dummy, reason, "unknown item of " + LogSafe(name));
    }
    auto values = j.find("values");
    if (values == j.end() || values->is_null()) return;
    if (!values->is_object()) return Refuse(dummy, reason, "malformed values");
    for (auto v = values->begin(); v != values->end(); ++v) {
      TIWControl* c = form->FindControl(v.key());
      if (!c || !c->IsShown() || !c->IsEnabledOnPage() || !c->AcceptsValue())
        return Refuse(dummy, reason, "value for " + LogSafe(v.key()) + " not accepted");
      if (!c->CheckValue(v.value()))
        return Refuse(dummy, reason, "value for " + LogSafe(v.key()) + " of the wrong type");
    }
  }

  // The answer as text: the form's HTML is quoted straight into it, the rest goes through json.
  std::string Answer(TIWApplication& app, bool refused, bool rotated) {
    json ops = json::array();
    std::string body, title;
    for (int attempt = 0;; ++attempt) {
      try {
        TIWAppForm* form = EnsureActive(app);
        if (!form) throw Exception("No main form");
        body = RenderBody(app, form);
        title = app.ActiveForm()->Title();
        break;
      } catch (const std::exception& e) {
        C.Log(std::string("error rendering the page: ") + e.what());
        const std::string shown = PageText(e);
        app.SetPageMessage(shown);
        if (attempt > 0) {
          body.clear();
          ops.push_back(json{{"op", "alert"}, {"text", shown}});
          break;
        }
      }
    }
    if (!body.empty()) ops.push_back(json{{"op", "title"}, {"text", title}});
    if (!app.FFocus.empty()) ops.push_back(json{{"op", "focus"}, {"id", app.FFocus}});
    for (const auto& m : app.FMessages) ops.push_back(json{{"op", "alert"}, {"text", m}});
    auto dump = [](const json& j) {
      return j.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    std::string out;
    out.reserve(body.size() + body.size() / 8 + 256);
    out += "{\"page\":" + std::to_string(app.PageGeneration()) +
           ",\"seq\":" + std::to_string(app.Sequence()) + ",\"ops\":[";
    bool first = true;
    auto op = [&](const std::string& text) {
      if (!first) out += ',';
      first = false;
      out += text;
    };
    // Order: title, replace, focus, then alerts (shown once the page is up to date).
    std::size_t i = 0;
    if (!body.empty()) op(dump(ops[i++]));
    if (!body.empty()) {
      if (!first) out += ',';
      first = false;
      out += "{\"op\":\"replace\",\"id\":\"IWForm\",\"html\":";
      AppendJsonString(out, body);
      out += '}';
    }
    for (; i < ops.size(); ++i) op(dump(ops[i]));
    out += ']';
    if (refused) out += ",\"refused\":true";
    if (rotated) out += ",\"csrf\":\"" + app.CsrfToken() + "\"";
    out += '}';
    return out;
  }

  TWebResponse Event(const TWebRequest& req) {
    // A body of its own, so that the browser can tell this refusal (a proxy or address the
    // operator has not declared) from a stale token and say so instead of reloading.
    if (!OriginAllowed(req)) return Text(403, "Origin not allowed");
    auto app = Find(SessionCookie(req));
    if (!app) return Json(json{{"ops", json::array({json{{"op", "reload"}}})}});
    std::lock_guard lock(app->FLock);
    json j = json::parse(req.Body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Text(400, "Bad request");
    auto csrf = j.find("csrf");
    if (csrf == j.end() || !csrf->is_string() ||
        !TokensEqual(csrf->get_ref<const std::string&>(), app->CsrfToken()))
      return Text(403, "Forbidden");
    auto page = j.find("page");
    auto seq = j.find("seq");
    if (page == j.end() || !page->is_number_integer() || seq == j.end() ||
        !seq->is_number_integer())
      return Text(400, "Bad request");
    long long p = page->get<long long>(), s = seq->get<long long>();
    if (p != app->PageGeneration()) {
      C.Log("stale page " + std::to_string(p));
      return Json(Reload(*app));
    }
    if (s == app->Sequence() && !app->FCachedAnswer.empty()) {
      TWebResponse r = Json(json());
      r.Body = app->FCachedAnswer;
      return r;
    }
    if (s != app->Sequence() + 1) {
      C.Log("stale sequence " + std::to_string(s));
      return Json(Reload(*app));
    }
    {
      TRequestScope scope(*app);
      app->FMessages.clear();
      app->FFocus.clear();
      app->SetPageMessage("");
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
      if (!reason.empty()) {
        C.Log("refused event: " + reason);
      } else {
        app->FUsed = true;
        try {
          if (auto v = j.find("values"); v != j.end() && v->is_object())
            for (auto it = v->begin(); it != v->end(); ++it)
              app->ActiveForm()->FindControl(it.key())->ApplyValue(it.value());
          TStringList params;
          params.Add("id=" + target->Name());
          params.Add("type=" + type);
          if (item) params.Add("item=" + item->Name());
          target->DispatchEvent(type, item, &params);
        } catch (const EDatabaseError& e) {
          C.Log(std::string("database error in a handler: ") + e.what());
          app->SetPageMessage(PageText(e));
        } catch (const std::exception& e) {
          C.Log(std::string("error in a handler: ") + e.what());
          app->SetPageMessage(e.what());
        }
      }
      app->FSequence = s;
      bool rotated = app->FIdRotated;
      app->FCachedAnswer = Answer(*app, !reason.empty(), rotated);
    }
    TWebResponse r = Json(json());
    r.Body = app->FCachedAnswer;
    if (app->FIdRotated) {
      Rekey(*app);
      r.Headers.emplace_back("Set-Cookie", CookieHeader(*app));
    }
    return r;
  }

  TWebResponse Dispatch(const TWebRequest& req, const std::string& path) {
    if (req.Method != "GET" && req.Method != "POST") {
      TWebResponse r = Text(405, "Method not allowed");
      r.Headers.emplace_back("Allow", "GET, POST");
      return r;
    }
    if (req.Method == "GET") {
      // Browsers ask for a site's icon at this one fixed address, outside /files/.
      if (path.rfind("/files/", 0) == 0 || path == "/favicon.ico") {
        const TIWInternalFile* f = TIWServerController::FindInternalFile(path);
        if (!f) return Text(404, "Not found");
        TWebResponse r;
        r.Headers.emplace_back("Content-Type", f->ContentType);
        r.Headers.emplace_back("Cache-Control", "private, max-age=3600");
        r.Body = std::string(f->Data);
        return r;
      }
      if (path == "/") return Page(req);
      return Text(404, "Not found");
    }
    if (path == kIWEventPath) return Event(req);
    return Text(404, "Not found");
  }
};

TWebResponse TIWServerController::Handle(const TWebRequest& request) {
  auto t0 = Clock::now();
  if ((++FImpl->Requests & 255u) == 0) ExpireSessions();
  std::string path = request.Target.substr(0, request.Target.find('?'));
  TIWGate gate{*this, *FImpl};
  TWebResponse r;
  try {
    // Before anything else: a page of another site whose name resolves here gets nothing.
    if (!FImpl->Hosts.Accepts(request.Header("host"), FBindAddress, FPort))
      r = TIWGate::Text(421, "Misdirected request");
    else
      r = gate.Dispatch(request, path);
  } catch (const std::exception& e) {
    Log(std::string("internal error: ") + e.what());
    r = TIWGate::Text(500, "Internal error");
  }
  IWAddSecurityHeaders(r);
  if (!FInstance.empty() && TIWGate::CookieValue(request, kIWInstanceCookie) != FInstance) {
    std::string c =
        std::string(kIWInstanceCookie) + "=" + FInstance + "; Path=/; HttpOnly; SameSite=Strict";
    if (FSecure) c += "; Secure";
    r.Headers.emplace_back("Set-Cookie", c);
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fms", ms);
  Log(LogSafe(request.Method) + " " + LogSafe(path) + " " + std::to_string(r.Status) + " " + buf);
  return r;
}
