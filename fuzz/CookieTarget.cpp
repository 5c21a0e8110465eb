// SPDX-License-Identifier: Apache-2.0
// The cookie header through the gate: GET / (first byte a multiple of 4) or an event of the live
// session (otherwise) with the input as the whole Cookie header ($SID stands for the live
// session's id). Both read the cookie the same way; a GET with an unknown id builds a fresh
// session, the dearest step, hence the weighting and the small page.
//
// Beyond "no crash": the live session survives any header (a flood of unknown ids only makes
// fresh sessions, within the cap); GET answers 200 (or 503 at the cap); an event answers 200 or
// 403, never 500.
#include "fuzz/FuzzSupport.h"

using kalvo::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kalvo::fuzz::TGallerySession session(kalvo::fuzz::TGallerySession::pgSmall,
                                              /*maxSessions=*/8);
  if (size == 0) return 0;
  session.Tick();
  TIWTestDriver& d = *session.Driver;
  const std::string live = d.SessionId();
  const bool event = data[0] % 4 != 0;
  TWebRequest r = session.Request(event ? "POST" : "GET", event ? kIWEventPath : "/");
  r.Headers["cookie"] =
      session.Substitute(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (event) r.Body = d.NextEventBody(session.Button, "click").dump();

  TWebResponse a = session.Server->Handle(r);
  if (!event && a.Status != 200 && a.Status != 503)
    Finding("GET / answered", std::to_string(a.Status));
  if (event && a.Status != 200 && a.Status != 403)
    Finding("an event answered", std::to_string(a.Status));
  if (!session.Server->Session(live))
    Finding("a cookie header ended the live session", r.Header("cookie"));
  if (session.Server->SessionCount() > 8) Finding("sessions beyond the cap");
  // An event that reached the live session moved its sequence on: the page tells the new one.
  if (event && a.Status == 200) d.Render();
  return 0;
}
