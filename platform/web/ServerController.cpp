// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/ServerController.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include <kalvo/platform/classes/Metrics.h>
#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/server/EventGate.h>
#include <kalvo/platform/web/server/HostNames.h>
#include <kalvo/platform/web/server/HttpCompression.h>
#include <kalvo/platform/web/server/HttpRouter.h>
#include <kalvo/platform/web/server/LogEscape.h>
#include <kalvo/platform/web/server/SecurityHeaders.h>
#include <kalvo/platform/web/server/SessionStore.h>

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
  std::atomic<bool> Draining{false};
};

namespace {

// The session kind a finished request leaves: the session its answer names (a new cookie) or
// the one its cookie named.
std::string SessionKindOf(const TIWSessionStore& sessions, const TWebRequest& request,
                          const TWebResponse& r) {
  std::string id;
  const std::string prefix = std::string(kIWSessionCookie) + "=";
  for (const auto& [k, v] : r.Headers)
    if (SameText(k, "Set-Cookie") && v.rfind(prefix, 0) == 0)
      id = v.substr(prefix.size(), v.find(';') - prefix.size());
  if (id.empty()) id = IWCookieValue(request, kIWSessionCookie);
  auto session = id.empty() ? nullptr : sessions.Get(id);
  if (!session) return "none";
  return session->Authenticated.load() ? "signed-in" : "anonymous";
}

void DescribeMetrics() {
  IWDescribeMetric("kalvo_http_requests_total", "counter",
                   "HTTP requests answered, by kind and status.");
  IWDescribeMetric("kalvo_http_request_duration_seconds", "histogram",
                   "Time to answer a request (handler and encoding), by kind.");
  IWDescribeMetric("kalvo_sessions", "gauge", "Sessions held by this server, by kind.");
}

}  // namespace

TIWServerController::TIWServerController() : FImpl(std::make_unique<TImpl>(*this)) {
  static const bool described = (DescribeMetrics(), true);
  (void)described;
  IWGaugeMetric("kalvo_sessions", this, [this] {
    int signedIn = 0, anonymous = 0;
    FImpl->Sessions.CountByKind(signedIn, anonymous);
    return std::vector<std::pair<std::string, double>>{
        {IWMetricLabels({{"kind", "signed-in"}}), signedIn},
        {IWMetricLabels({{"kind", "anonymous"}}), anonymous}};
  });
  // The client script and its styles ship with the framework.
  if (FindResource("IWClient")) AddInternalFile("IWClient", "/files/iw.js");
  if (FindResource("IWStyle")) AddInternalFile("IWStyle", "/files/iw.css");
}

TIWServerController::~TIWServerController() {
  IWGaugeMetric("kalvo_sessions", this, nullptr);
  FImpl->Sessions.Clear();
}

bool TIWServerController::Draining() const { return FImpl->Draining.load(); }
void TIWServerController::SetDraining(bool v) { FImpl->Draining = v; }

void TIWServerController::AddAllowedOrigin(const std::string& origin) {
  FImpl->Gate.AddAllowedOrigin(origin);
}

void TIWServerController::Log(const std::string& line) const { Log(IWLogLevelOf(line), line); }

void TIWServerController::Log(const std::string& level, const std::string& line,
                              const TIWRequestOutcome* outcome) const {
  if (FLog) {
    const std::string safe = IWLogEscape(line);
    std::lock_guard lock(FImpl->LogMutex);
    FLog(safe);
    return;
  }
  const std::string record = IWLogRecord(FLogFormat, level, FInstance, line, outcome);
  std::lock_guard lock(FImpl->LogMutex);
  std::cerr << record << std::endl;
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
  TMutexLock lock(session->Lock);
  TIWApplication::TRequestScope scope(*session->Application);
  fn(session->Application.get());
  return true;
}

TWebResponse TIWServerController::Handle(const TWebRequest& request) {
  auto t0 = Clock::now();
  if ((++FImpl->Requests & 255u) == 0) ExpireSessions();
  std::string path = request.Target.substr(0, request.Target.find('?'));
  TIWRequestContext context;
  if (FImpl->Gate.FromTrustedProxy(request))
    context.Id = IWPlainRequestId(request.Header("x-request-id"));
  if (context.Id.empty()) context.Id = IWNewRequestId();
  context.Client = FImpl->Gate.ClientAddress(request);
  context.Kind = IWRequestKind(request.Method, path);
  TIWRequestScope scope(context);
  TWebResponse r;
  const bool probe = context.Kind == "probe";
  try {
    if (probe)
      // Before the Host check: a probe names whatever address it reaches; it touches no session.
      r = IWProbeAnswer(request.Method, path, Draining(), FReady, context.Client, FMetricsFrom);
    // Before anything else: a page of another site whose name resolves here gets nothing.
    else if (!FImpl->Hosts.Accepts(request.Header("host"), FBindAddress, FPort))
      r = IWTextResponse(421, "Misdirected request");
    else
      r = IWDispatch(FImpl->Gate, request, path);
  } catch (const std::exception& e) {
    Log("error", std::string("internal error: ") + e.what());
    r = IWTextResponse(500, "Internal error");
  }
  IWAddSecurityHeaders(r);
  if (!probe && !FInstance.empty() && IWCookieValue(request, kIWInstanceCookie) != FInstance) {
    std::string c =
        std::string(kIWInstanceCookie) + "=" + FInstance + "; Path=/; HttpOnly; SameSite=Strict";
    if (FSecure) c += "; Secure";
    r.Headers.emplace_back("Set-Cookie", c);
  }
  if (!probe) IWEncodeAnswer(request, r);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  IWCountMetric("kalvo_http_requests_total",
                IWMetricLabels({{"kind", context.Kind}, {"status", std::to_string(r.Status)}}));
  IWObserveMetric("kalvo_http_request_duration_seconds", IWMetricLabels({{"kind", context.Kind}}),
                  seconds);
  // A probe that says what it should (every second or so) would bury the lines that matter.
  if (probe && r.Status == 200) return r;
  TIWRequestOutcome outcome;
  outcome.Status = r.Status;
  outcome.Session = probe ? "none" : SessionKindOf(FImpl->Sessions, request, r);
  outcome.Milliseconds = seconds * 1000;
  outcome.Method = IWLogSafe(request.Method);
  outcome.Path = IWLogSafe(path);
  char ms[32];
  std::snprintf(ms, sizeof ms, " %.1fms", outcome.Milliseconds);
  Log(r.Status < 500 ? "info"
      : probe        ? "warn"
                     : "error",
      outcome.Method + " " + outcome.Path + " " + std::to_string(r.Status) + ms, &outcome);
  return r;
}
