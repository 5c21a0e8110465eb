// SPDX-License-Identifier: Apache-2.0
// TIWTestDriver: drives one browser session in-process, through the same gate as HTTP
// (TIWServerController::Handle), for tests of pages.
//
//   TIWServerController server;
//   server.SetMainFormFactory([] { return new TMyForm(nullptr); });
//   TIWTestDriver d(server);
//   d.Start();                                  // GET /: fresh session, main form rendered
//   d.SetValue("edName", "alice");              // sent with the next event
//   d.Click("btOK");                            // POST /$/event; EXPECT_FALSE(d.Refused())
//   d.ClickItem("tvUsers", "tvUsers0");         // or d.ClickItem("tvUsers", 0) by index
//   auto* f = d.ActiveForm<TMyForm>();          // read the active form and its controls
//   d.Control<TIWButton>("btOK")->Enabled();
//   d.TreeRows("tvUsers");                      // a tree's rows as the browser builds them
//   d.Run([&] { dlg->Execute(); });             // code run as inside a request of the session
//
// Contracts:
// - One session per driver; the driver keeps its cookie, CSRF token, page generation and
//   sequence number like the browser client does, and follows a "reload" answer with a GET.
// - Values set with SetValue/SelectTab are sent with the next event only (as the client sends
//   the current inputs with each event); the gate checks them like any browser values.
// - Accessors (ActiveForm, Control, Application) read the live objects; don't keep pointers to
//   forms across an event that may release them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <kalvo/platform/web/AppForm.h>
#include <kalvo/platform/web/Application.h>
#include <kalvo/platform/web/ServerController.h>

class TIWTreeView;

// One row of a tree as the browser builds it from the tree's data block: the item's name (its
// element id), level (0 for top level), caption (HTML), font CSS, the image it shows (the
// expanded or collapsed one for an item with children, by its Expanded flag; the leaf image
// otherwise) with that image's description, and its states.
struct TIWTreeRow {
  std::string Name;
  int Level = 0;
  std::string Caption;
  std::string Css;
  std::string Image;
  std::string Alt;
  bool HasChildren = false;
  bool Expanded = false;
  bool Selected = false;
};
// The rows of the tree whose element id is `treeId` in `html` (a page, a form or one rendered
// tree), in order, collapsed items' children included: what the data block says. Throws Exception
// when the tree or its data block is missing or the data is not what the browser can read.
std::vector<TIWTreeRow> TreeRowsIn(const std::string& html, const std::string& treeId);

class TIWTestDriver {
 public:
  explicit TIWTestDriver(TIWServerController& server, std::string host = "127.0.0.1:8080");

  // GET / with no cookie: starts the session. Returns the HTML.
  std::string Start();
  // GET / again: the page as the browser would load it now.
  std::string Render();

  // Events. Each sends the pending values with it and returns the answer's JSON; the answer's ops
  // are applied to the driver's view (page, seq, csrf, last HTML, alerts).
  nlohmann::json Click(const std::string& controlName);
  nlohmann::json ClickItem(const std::string& treeName, const std::string& itemName);
  nlohmann::json ClickItem(const std::string& treeName, int index);  // by the item's index
  // Sets the edit's value and sends "keyup" (as after typing `text`).
  nlohmann::json KeyUp(const std::string& controlName, const std::string& text);
  // Any event type, for tests of the gate.
  nlohmann::json Fire(const std::string& controlName, const std::string& type,
                      const std::string& item = "");

  // A file chosen in a TIWFileUpload: posted at once as the browser does (a multipart body to
  // kIWUploadPath with the pending values), each file a (name, content type, data).
  struct TFile {
    std::string Name;
    std::string ContentType;
    std::string Data;
  };
  nlohmann::json Upload(const std::string& controlName, const std::vector<TFile>& files);
  // The multipart body the driver would post for an upload, and posting a raw one.
  static std::string MultipartBody(const std::string& boundary, const std::string& eventJson,
                                   const std::vector<TFile>& files);
  TWebResponse PostUpload(const std::string& body, const std::string& boundary,
                          const std::string& origin = "<own>");
  // The downloads the last answer started (their addresses), and fetching one with the
  // session's cookie (a GET like the browser's).
  const std::vector<std::string>& Downloads() const { return FDownloads; }
  TWebResponse Download(const std::string& url) { return Get(url); }

  // Pending values: a string (edit), bool (check box), int (radio group, tab control).
  void SetValue(const std::string& controlName, nlohmann::json value);
  void SelectTab(const std::string& tabControlName, int pageIndex);
  void ClearValues() { FValues.clear(); }

  // Sends a raw event body with the driver's cookie and the given Origin header ("<own>": the
  // driver's host; "": none). A 200 answer is applied like any other. For refused-case tests.
  TWebResponse PostRaw(const std::string& body, const std::string& origin = "<own>");
  // The event body the driver would send next, for crafting variants.
  nlohmann::json NextEventBody(const std::string& controlName, const std::string& type,
                               const std::string& item = "") const;

  // --- what the last answer said
  int LastStatus() const { return FLastStatus; }
  bool Refused() const { return FRefused; }
  const nlohmann::json& LastAnswer() const { return FLastAnswer; }
  // Alerts (ShowMessage) of the last answer.
  const std::vector<std::string>& Alerts() const { return FAlerts; }
  // The page message (a handler's exception), "" when none.
  std::string PageMessage() const;
  // The HTML of the form body as the browser would show it now (GET, then every answer's ops).
  const std::string& Html() const { return FHtml; }
  // The rows of a tree in Html() (TreeRowsIn).
  std::vector<TIWTreeRow> TreeRows(const std::string& treeName) const {
    return TreeRowsIn(FHtml, treeName);
  }
  // The form body rendered afresh now, without moving what the server remembers as sent.
  std::string FreshHtml() const;
  void SetCheckAnswers(bool v) { FCheckAnswers = v; }
  const std::string& Title() const { return FTitle; }

  // --- the live objects
  TIWApplication* Application() const;
  TIWAppForm* ActiveForm() const;
  template <class F>
  F* ActiveForm() const {
    return dynamic_cast<F*>(ActiveForm());
  }
  // A control of the active form; nullptr when none or not of class C.
  template <class C>
  C* Control(const std::string& name) const {
    TIWAppForm* f = ActiveForm();
    return f ? dynamic_cast<C*>(f->FindControl(name)) : nullptr;
  }
  // Runs fn as inside a request of this session (lock held, application current, released
  // forms destroyed afterwards). Exceptions propagate.
  void Run(const std::function<void()>& fn);

  // The client address the driver's requests come from ("" unless set), for per-address limits.
  void SetPeerAddress(std::string address) { FPeerAddress = std::move(address); }

  const std::string& SessionId() const { return FSessionId; }
  const std::string& CsrfToken() const { return FCsrf; }
  long long Page() const { return FPage; }
  long long Seq() const { return FSeq; }

 private:
  TWebResponse Get(const std::string& target);
  nlohmann::json Post(const nlohmann::json& body);
  TWebResponse Send(const std::string& target, const std::string& contentType,
                    const std::string& body, const std::string& origin);
  void TakeCookie(const TWebResponse& r);
  void ReadPage(const std::string& html);
  void ApplyAnswer(const nlohmann::json& answer);
  void CheckView();

  TIWServerController& FServer;
  std::string FHost;
  std::string FPeerAddress;
  std::string FSessionId;
  std::string FCsrf;
  long long FPage = 0;
  long long FSeq = 0;
  std::map<std::string, nlohmann::json> FValues;
  int FLastStatus = 0;
  bool FRefused = false;
  nlohmann::json FLastAnswer;
  std::vector<std::string> FAlerts;
  std::vector<std::string> FDownloads;
  std::string FHtml;
  std::string FTitle;
  bool FCheckAnswers = true;
};
