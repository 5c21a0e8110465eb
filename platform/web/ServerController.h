// SPDX-License-Identifier: Apache-2.0
// TIWServerController: the settings of a web application server, its sessions, the table of
// internal files, and the gate every request passes (HTTP and the test driver alike).
// Its parts live in units of their own: the router and the plain answers (HttpRouter), the
// table of internal files (InternalFiles), the sessions (SessionStore, budgets in SessionRoom),
// the checks and dispatch of pages and events (EventGate), the page and its answers (PageWriter).
//
// Requests (TWebRequest, transport-independent; header names lower case):
//   GET  /                 render the session's active form (a fresh session when the cookie
//                          names none); never runs an event handler.
//   GET  /files/<name>     an internal file, by exact URL, without touching any session.
//   POST /$/event          one event as JSON {csrf, page, seq, ev:{id,type,item?}, values:{id:v}}.
//                          Answer: {page, seq, ops:[...]} with ops
//                            {op:"replace", id, html}  {op:"title", text}  {op:"focus", id}
//                            {op:"items", id, ...}     {op:"alert", text}  {op:"reload"}
//                            {op:"download", url}  (a file offered by OfferDownload)
//                          carrying only what changed since the last answer (Segments.h): a
//                          replace's html may hold <iw-keep data-id="X"></iw-keep>, element X
//                          as the browser has it; "items" changes a tree's data.
//                          plus "refused": true when the gate refused the event (nothing ran)
//                          and "csrf" when the token changed (RotateSessionId).
//   POST /$/upload         multipart/form-data: the event's JSON in the field "event" (type
//                          "upload", for a TIWFileUpload), the files in fields "file";
//                          checked and answered as an event. A malformed body: 400.
//   GET  /$/download?t=T   a file the session was offered, once: an attachment, no-store;
//                          otherwise 404 "This download is no longer available.".
// Refusals: a Host header that is not an accepted name (AddAllowedHost): 421, before anything else;
// no session / unknown session id: {ops:[reload]} (no session is created by a POST);
// missing or wrong CSRF token, missing or foreign Origin: 403; stale page or sequence: reload;
// the previous sequence number again: the cached answer (a reload when it was too large to keep);
// bad JSON: 400; HEAD: as GET (the transport sends no body); other methods: 405.
// Answers are compressed when the request's Accept-Encoding allows it (HttpCompression.h); a
// request without that header, as the test driver sends, gets the body as it is.
//
// Thread-safety: Handle may be called from many threads; requests of one session are serialised
// by the session's lock. The internal-file table is process-wide and thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <kalvo/platform/web/Operations.h>

class TIWAppForm;
class TIWApplication;
struct TIWSession;

struct TWebRequest {
  std::string Method;                          // "GET", "POST", ...
  std::string Target;                          // path and query, "/files/user.gif"
  std::map<std::string, std::string> Headers;  // lower-case names: "cookie", "origin", "host"
  std::string Body;
  std::string Header(const std::string& lowerName) const;  // "" when absent
  // The client's IP address as the transport saw it ("127.0.0.1"); "" for in-process requests.
  // Sessions are counted per address (behind a proxy every client shares the proxy's).
  std::string PeerAddress = {};
};

struct TWebResponse {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;  // includes Content-Type
  std::string Body;
  std::string Header(std::string_view name) const;  // first of that name (any case), "" if none
};

// An internal file as served.
struct TIWInternalFile {
  std::string Url;
  std::string ResourceName;
  std::string ContentType;
  std::string_view Data;
};

// Produces the main form of a new session; runs with the new application current and returns a
// form created in it (the framework shows it unless the factory already did).
using TIWFormFactory = std::function<TIWAppForm*()>;
// One line per request: method, path (without query), status, milliseconds.
using TIWLogSink = std::function<void(const std::string& line)>;

class TIWServerController {
 public:
  TIWServerController();
  ~TIWServerController();  // ends every session
  TIWServerController(const TIWServerController&) = delete;
  TIWServerController& operator=(const TIWServerController&) = delete;

  // --- settings (set before serving)
  int Port() const { return FPort; }  // default 8080; 0 picks a free port
  void SetPort(int v) { FPort = v; }
  const std::string& BindAddress() const { return FBindAddress; }  // default "127.0.0.1"
  void SetBindAddress(const std::string& v) { FBindAddress = v; }
  std::chrono::seconds SessionIdleTimeout() const { return FIdle; }  // default 20 minutes
  void SetSessionIdleTimeout(std::chrono::seconds v) { FIdle = v; }
  std::chrono::seconds SessionAbsoluteTimeout() const { return FAbsolute; }  // default 8 hours
  void SetSessionAbsoluteTimeout(std::chrono::seconds v) { FAbsolute = v; }
  // Session budgets. A session counts as signed in once its application says so
  // (TIWApplication::SetAuthenticated); every other session is anonymous, whatever events it had.
  // A new session that would exceed a budget first evicts the least recently used anonymous
  // session (of its own client address when that address is at its cap); when there is none the
  // request gets 503 "Server busy". Signed-in sessions are never evicted for a newcomer.
  // MaxSessions: all sessions, default 1000. MaxAnonymousSessions: anonymous ones, default 500, so
  // a flood of anonymous visitors leaves room for people who sign in. MaxSessionsPerAddress: all
  // sessions of one client address, default 100 (raise it behind a proxy; <= 0: no cap).
  // MaxSessionsPerAccount: signed-in sessions of one account (TIWApplication::SignIn), default 10
  // (<= 0: no cap); a further sign-in ends that account's least recently used other session, so
  // that one account, however often it signs in, never fills the room of everyone else.
  int MaxSessions() const { return FMaxSessions; }
  void SetMaxSessions(int v) { FMaxSessions = v; }
  int MaxAnonymousSessions() const { return FMaxAnonymous; }
  void SetMaxAnonymousSessions(int v) { FMaxAnonymous = v; }
  int MaxSessionsPerAddress() const { return FMaxPerAddress; }
  void SetMaxSessionsPerAddress(int v) { FMaxPerAddress = v; }
  int MaxSessionsPerAccount() const { return FMaxPerAccount; }
  void SetMaxSessionsPerAccount(int v) { FMaxPerAccount = v; }
  // Host names answered besides the bind address and localhost (HostNames.h); any other Host
  // header gets 421 "Misdirected request" before anything else runs.
  void AddAllowedHost(const std::string& name);
  // A reverse proxy whose X-Forwarded-For names the client (ClientAddress.h): behind it, the
  // per-address limits count each client instead of the proxy. None by default.
  void AddTrustedProxy(const std::string& address);
  // Marks the session cookie Secure (behind HTTPS). Default False.
  bool SecureCookies() const { return FSecure; }
  void SetSecureCookies(bool v) { FSecure = v; }
  // Origins accepted besides the request's own ("http://" + Host); e.g. "https://example.org".
  // An event refused for its Origin gets 403 with the body "Origin not allowed".
  void AddAllowedOrigin(const std::string& origin);
  // Names this server among several behind one proxy: every answer to a request that does not
  // carry the cookie kIWInstanceCookie=<name> sets it (Path=/, HttpOnly, SameSite=Strict, Secure
  // with SecureCookies), so the proxy can route a browser back here by a value that, unlike the
  // session id, does not change at sign-in. Empty (the default): no such cookie.
  const std::string& InstanceName() const { return FInstance; }
  void SetInstanceName(const std::string& v) { FInstance = v; }
  const TIWFormFactory& MainFormFactory() const { return FMainForm; }
  void SetMainFormFactory(TIWFormFactory f) { FMainForm = std::move(f); }
  // A sink receives each line's text, escaped; without one (the default) each line goes to
  // standard error as a whole record (see Log).
  void SetLogSink(TIWLogSink sink) { FLog = std::move(sink); }
  // A hook run for each new session right after its application is created (before the main form).
  const std::function<void(TIWApplication*)>& OnNewSession() const { return FOnNewSession; }
  void SetOnNewSession(std::function<void(TIWApplication*)> f) { FOnNewSession = std::move(f); }

  // --- operations (Operations.h)
  // Log records as text (the default) or as JSON lines.
  TIWLogFormat LogFormat() const { return FLogFormat; }
  void SetLogFormat(TIWLogFormat v) { FLogFormat = v; }
  // Asked by GET /readyz while the server is not draining: true when what the server needs (its
  // database) answers now. None: ready whenever not draining. Called on many threads at once.
  void SetReadinessCheck(std::function<bool()> check) { FReady = std::move(check); }
  // Draining: /readyz answers 503 from now on (the server is about to stop); everything else is
  // served as before. Thread-safe.
  bool Draining() const;
  void SetDraining(bool v);
  // Client addresses that may read /metrics; none (the default): loopback only. Set before
  // serving.
  void AddMetricsAddress(const std::string& address) { FMetricsFrom.push_back(address); }

  // Takes a session over from another server: asked when a page request names a session id this
  // server does not hold, with the new session (its application current, its lock held, no form
  // yet) and the id presented. The resumer signs the session in and shows its main page when the
  // shared records allow it, rotating its id (the presented id is never adopted, so nobody can
  // plant one); false leaves it a fresh session. An exception is logged and leaves it fresh.
  using TIWSessionResumer = std::function<bool(TIWApplication*, const std::string& presentedId)>;
  const TIWSessionResumer& SessionResumer() const { return FResumer; }
  void SetSessionResumer(TIWSessionResumer f) { FResumer = std::move(f); }

  // --- internal files (process-wide table)
  // Registers the embedded resource under the URL. Registering a pair again has no effect; a URL
  // already taken by another resource keeps its first resource; nothing is ever removed.
  // EResNotFound "Resource <name> not found" when there is no such resource.
  static void AddInternalFile(const std::string& resourceName, const std::string& url);
  // "IW_GFX_userpermission" -> "/files/userpermission.gif" (prefix matched without regard to
  // case; a name without the prefix keeps its whole name).
  static std::string ImageResourceURL(const std::string& resourceName);
  // AddInternalFile(resourceName, ImageResourceURL(resourceName)).
  static void AddImageResource(const std::string& resourceName);
  // By exact URL (path only); nullptr when none.
  static const TIWInternalFile* FindInternalFile(std::string_view url);

  // --- the gate
  TWebResponse Handle(const TWebRequest& request);

  // --- sessions
  int SessionCount() const;
  // The live application of a session id (no timeout check, no lock taken); nullptr when none.
  std::shared_ptr<TIWApplication> Session(const std::string& sessionId) const;
  // Ends sessions past their idle or absolute timeout (Handle does this now and then itself).
  void ExpireSessions();
  // Runs `fn` with the session's lock held and its application current, as a request would;
  // false when there is no such session. Released forms are destroyed afterwards.
  bool WithSession(const std::string& sessionId, const std::function<void(TIWApplication*)>& fn);

  // TIWApplication::SignIn's part: applies MaxSessionsPerAccount to the session's account.
  void KeepAccountCap(const TIWSession& session);

  // Writes one record to the log sink (IWLogRecord in LogFormat: time, level, instance, the
  // current request): escaped, so that no text can forge or split a line, and whole (records of
  // concurrent requests never interleave). The level is IWLogLevelOf(line) unless given.
  void Log(const std::string& line) const;
  void Log(const std::string& level, const std::string& line,
           const TIWRequestOutcome* outcome = nullptr) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  int FPort = 8080;
  std::string FBindAddress = "127.0.0.1";
  std::chrono::seconds FIdle{20 * 60};
  std::chrono::seconds FAbsolute{8 * 60 * 60};
  int FMaxSessions = 1000;
  int FMaxAnonymous = 500;
  int FMaxPerAddress = 100;
  int FMaxPerAccount = 10;
  bool FSecure = false;
  std::string FInstance;
  TIWFormFactory FMainForm;
  TIWLogSink FLog;
  std::function<void(TIWApplication*)> FOnNewSession;
  TIWLogFormat FLogFormat = TIWLogFormat::Text;
  std::function<bool()> FReady;
  std::vector<std::string> FMetricsFrom;
  TIWSessionResumer FResumer;
};

// What a page shows when the database failed in an unexpected way (the log keeps the detail).
inline constexpr const char* kIWServerFailedMessage = "The server could not complete the request.";
// What a page says when another session's change won over the request's (a row changed or
// removed meanwhile, writers that met): a conflict, not a failure of the server.
inline constexpr const char* kIWConflictMessage =
    "The record was changed or deleted by another user.";
// Name of the session cookie.
inline constexpr const char* kIWSessionCookie = "IWSESSION";
// Name of the cookie that names the server instance (see SetInstanceName).
inline constexpr const char* kIWInstanceCookie = "KALVOSRV";
// Path of the event endpoint.
inline constexpr const char* kIWEventPath = "/$/event";
// A file upload: a multipart/form-data POST of an event (its JSON in the field "event") with the
// files (fields "file") for a TIWFileUpload control; checked like an event.
inline constexpr const char* kIWUploadPath = "/$/upload";
// A file the session was offered (TIWApplication::OfferDownload): GET with ?t=<token>.
inline constexpr const char* kIWDownloadPath = "/$/download";
