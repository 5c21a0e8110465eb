#include "platform/web/ServerController.h"

#include <atomic>
#include <cstdio>
#include <iostream>

#include "platform/classes/Resources.h"
#include "platform/classes/StringList.h"
#include "platform/web/Application.h"
#include "platform/web/EventGate.h"
#include "platform/web/HostNames.h"
#include "platform/web/HttpCompression.h"
#include "platform/web/HttpRouter.h"
#include "platform/web/LogEscape.h"
#include "platform/web/SecurityHeaders.h"
#include "platform/web/SessionStore.h"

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

struct TIWServerController::TImpl {
  explicit TImpl(TIWServerController& c) : Sessions(c), Gate(c, Sessions) {}
  TIWSessionStore Sessions;
  TIWGate Gate;
  std::mutex HostsMutex;
  TIWHostNames Hosts;           // written before serving only
  mutable std::mutex LogMutex;  // one whole line at a time
  std::atomic<unsigned> Requests{0};
};

TIWServerController::TIWServerController() : FImpl(std::make_unique<TImpl>(*this)) {
  // The client script and its styles ship with the framework.
  if (FindResource("IWClient")) AddInternalFile("IWClient", "/files/iw.js");
  if (FindResource("IWStyle")) AddInternalFile("IWStyle", "/files/iw.css");
}

TIWServerController::~TIWServerController() { FImpl->Sessions.Clear(); }

void TIWServerController::AddAllowedOrigin(const std::string& origin) {
  FImpl->Gate.AddAllowedOrigin(origin);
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
  std::lock_guard lock(FImpl->HostsMutex);
  FImpl->Hosts.Add(name);
}

void TIWServerController::AddTrustedProxy(const std::string& address) {
  FImpl->Gate.AddTrustedProxy(address);
}

int TIWServerController::SessionCount() const { return FImpl->Sessions.Count(); }

std::shared_ptr<TIWApplication> TIWServerController::Session(const std::string& sessionId) const {
  auto session = FImpl->Sessions.Get(sessionId);
  // Shares the record's ownership: the application lives as long as the pointer.
  return session ? std::shared_ptr<TIWApplication>(session, session->Application.get()) : nullptr;
}

void TIWServerController::KeepAccountCap(const TIWSession& session) {
  FImpl->Sessions.KeepAccountCap(session);
}

void TIWServerController::ExpireSessions() { FImpl->Sessions.ExpireSessions(); }

bool TIWServerController::WithSession(const std::string& sessionId,
                                      const std::function<void(TIWApplication*)>& fn) {
  auto session = FImpl->Sessions.Get(sessionId);
  if (!session) return false;
  std::lock_guard lock(session->Lock);
  TIWApplication::TRequestScope scope(*session->Application);
  fn(session->Application.get());
  return true;
}

TWebResponse TIWServerController::Handle(const TWebRequest& request) {
  auto t0 = Clock::now();
  if ((++FImpl->Requests & 255u) == 0) ExpireSessions();
  std::string path = request.Target.substr(0, request.Target.find('?'));
  TWebResponse r;
  try {
    // Before anything else: a page of another site whose name resolves here gets nothing.
    if (!FImpl->Hosts.Accepts(request.Header("host"), FBindAddress, FPort))
      r = IWTextResponse(421, "Misdirected request");
    else
      r = IWDispatch(FImpl->Gate, request, path);
  } catch (const std::exception& e) {
    Log(std::string("internal error: ") + e.what());
    r = IWTextResponse(500, "Internal error");
  }
  IWAddSecurityHeaders(r);
  if (!FInstance.empty() && IWCookieValue(request, kIWInstanceCookie) != FInstance) {
    std::string c =
        std::string(kIWInstanceCookie) + "=" + FInstance + "; Path=/; HttpOnly; SameSite=Strict";
    if (FSecure) c += "; Secure";
    r.Headers.emplace_back("Set-Cookie", c);
  }
  IWEncodeAnswer(request, r);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fms", ms);
  Log(IWLogSafe(request.Method) + " " + IWLogSafe(path) + " " + std::to_string(r.Status) + " " +
      buf);
  return r;
}
