// SPDX-License-Identifier: Apache-2.0
// TIWGate: what a request of a session goes through once the router has sent it here: the page
// (GET /) and the event (POST /$/event) with every check, the application's request hook and the
// permissions of its shown forms, applying the values and dispatching the event. The answers are
// written by TIWPageWriter; sessions come from the TIWSessionStore.
//
// Contracts (the refusals are listed in ServerController.h):
// - A page request never runs an event handler; a request whose cookie names no live session gets
//   a new one (GET) or a reload (POST); a POST never creates a session.
// - Everything that touches a session runs with its lock held and its application current.
// - Thread-safe: the allowed origins and trusted proxies have a lock of their own.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <kalvo/platform/classes/Mutex.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/server/SessionStore.h>

class TIWApplication;
class TIWControl;
class TIWTreeViewItem;

class TIWGate {
 public:
  TIWGate(TIWServerController& controller, TIWSessionStore& sessions);

  void AddAllowedOrigin(const std::string& origin);
  void AddTrustedProxy(const std::string& address);

  // The client's address (IWClientAddress over the trusted proxies), and whether the request came
  // straight from a trusted proxy (whose headers, such as X-Request-Id, may be believed).
  std::string ClientAddress(const TWebRequest& req) const;
  bool FromTrustedProxy(const TWebRequest& req) const;

  TWebResponse Page(const TWebRequest& req);
  TWebResponse Event(const TWebRequest& req);
  // A multipart POST of an event and its files (kIWUploadPath): the origin, token, sequence and
  // control checked as for Event, and then the files' kinds (TIWFileUpload::RefusalMessage).
  TWebResponse Upload(const TWebRequest& req);
  // GET kIWDownloadPath?t=token: the file the session of the request's cookie was offered under
  // that token, once; 404 for any other. No handler runs.
  TWebResponse Download(const TWebRequest& req, const std::string& token);

 private:
  std::string CookieHeader(const TIWSession& session) const KALVO_REQUIRES(session.Lock);
  TIWAppForm* EnsureActive(TIWSession& session) KALVO_REQUIRES(session.Lock);
  // Asks the controller's session resumer about a fresh session made for an unknown id.
  void Resume(TIWApplication& app, const std::string& presentedId);
  bool BeforeRequest(TIWApplication& app);
  // False, with the page message set and no form closed, when a check failed.
  bool CloseUnpermittedForms(TIWApplication& app);
  // Calls every IFormRequestGuard of the shown forms (FormGuard.h); false, with the page message
  // set, at the first that failed.
  bool RunFormGuards(TIWApplication& app);
  // TIWApplication::EnforcePendingSteps; false, with the page message set, when a step's check or
  // page failed (the request is then refused: a step that can't be checked is not done).
  bool EnforcePendingSteps(TIWApplication& app);
  bool OriginAllowed(const TWebRequest& req);
  // An event's body (JSON) of a request whose origin was accepted; `files`: an upload's files.
  TWebResponse Run(const TWebRequest& req, const std::string& body,
                   std::vector<struct TIWFormPart>* files);
  void Check(TIWApplication& app, const nlohmann::json& j, TIWControl*& target,
             TIWTreeViewItem*& item, std::string& type, std::string& reason);
  // `values`: what the browser sent with the event (applied), nullptr when nothing was.
  std::string Answer(TIWSession& session, bool refused, bool rotated, const nlohmann::json* values)
      KALVO_REQUIRES(session.Lock);

 public:
  // The largest answer kept for the replay of a repeated event.
  static constexpr std::size_t kMaxReplayBytes = 64 * 1024;

 private:
  TIWServerController& C;
  TIWSessionStore& Sessions;
  mutable TMutex FSettingsMutex;
  std::vector<std::string> FAllowedOrigins KALVO_GUARDED_BY(FSettingsMutex);
  std::vector<std::string> FTrustedProxies KALVO_GUARDED_BY(FSettingsMutex);
};
