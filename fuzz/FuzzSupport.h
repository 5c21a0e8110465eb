// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: the gallery page behind a real controller, placeholders that the
// inputs use for a session's secrets, and the way a target reports a broken expectation.
//
// Contracts: a target calls Finding for any answer that breaks the gate's or a parser's contract;
// it aborts, so libFuzzer keeps the input as a crash. TGallerySession renews its controller every
// kRenewEvery inputs (or when its session is gone) so that state left by earlier inputs stays
// small; renewing ends every session of the old controller. The small page (the gallery's second
// form: a label and a button) serves the targets whose inputs mostly start fresh sessions, where
// building the whole gallery for each would cost most of the time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>

namespace kalvo::fuzz {

[[noreturn]] inline void Finding(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "FINDING: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Every `what` in `text` replaced by `with`; the inputs name a live session's values this way
// ($SID, $CSRF, $PAGE, $SEQ), which the fuzzer could never guess.
inline std::string ReplaceAll(std::string text, std::string_view what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Only printable ASCII: what the controller promises for its request log lines.
inline bool PrintableAscii(std::string_view s) {
  for (char ch : s)
    if (ch < 0x20 || ch >= 0x7F) return false;
  return true;
}

class TGallerySession {
 public:
  static constexpr int kRenewEvery = 1000;

  enum TPage { pgGallery, pgSmall };
  explicit TGallerySession(TPage page = pgGallery, int maxSessions = 1000)
      : Button(page == pgGallery ? "btAlert" : "btBack"), FPage(page), FMaxSessions(maxSessions) {
    Renew();
  }

  // Called once per input, before it is used.
  void Tick() {
    if (++FRuns % kRenewEvery == 0 || !Driver->Application()) Renew();
  }
  void Renew() {
    Driver.reset();
    Server = std::make_unique<TIWServerController>();
    Server->SetMaxSessions(FMaxSessions);
    Server->SetLogSink([this](const std::string& line) { LastLog = line; });
    if (FPage == pgGallery)
      Server->SetMainFormFactory([]() -> TIWAppForm* { return new TGalleryForm(nullptr); });
    else
      Server->SetMainFormFactory([]() -> TIWAppForm* { return new TGallerySecondForm(nullptr); });
    Driver = std::make_unique<TIWTestDriver>(*Server, Host);
    Driver->Start();
    Driver->Click(Button);
    if (Driver->Refused() || Driver->LastStatus() != 200) Finding("the page refused", Button);
    // A signed-in session, as the application marks one at sign-in: a flood of fresh (anonymous)
    // sessions may evict anonymous ones, never this one.
    Driver->Application()->SetAuthenticated(true);
  }
  // A request as the driver's browser would send it: host, own origin, the session's cookie.
  TWebRequest Request(const std::string& method, const std::string& target) const {
    TWebRequest r;
    r.Method = method;
    r.Target = target;
    r.Headers["host"] = Host;
    r.Headers["origin"] = "http://" + Host;
    r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + Driver->SessionId();
    return r;
  }
  // The session's values for the placeholders of an input.
  std::string Substitute(std::string text) const {
    text = ReplaceAll(std::move(text), "$SID", Driver->SessionId());
    text = ReplaceAll(std::move(text), "$CSRF", Driver->CsrfToken());
    text = ReplaceAll(std::move(text), "$PAGE", std::to_string(Driver->Page()));
    return ReplaceAll(std::move(text), "$SEQ", std::to_string(Driver->Seq() + 1));
  }

  const std::string Host = "127.0.0.1:8080";
  // A button of the page with a handler, for events that must be accepted.
  const std::string Button;
  std::unique_ptr<TIWServerController> Server;
  std::unique_ptr<TIWTestDriver> Driver;
  std::string LastLog;

 private:
  TPage FPage;
  int FMaxSessions;
  long FRuns = 0;
};

}  // namespace kalvo::fuzz
