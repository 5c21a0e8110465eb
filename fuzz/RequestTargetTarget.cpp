// SPDX-License-Identifier: Apache-2.0
// The request target (path and query) through the gate, with the live session's cookie: the
// first byte picks the method (GET, HEAD, POST, or one the gate must refuse), the rest is the
// target.
//
// Beyond "no crash": GET and HEAD answer the page only at "/", a file only under /files/, the
// operator's probes only at their paths, otherwise 404; POST runs the event only at the event
// path (the upload path refuses a JSON body); other methods get 405 with Allow; the request's
// log line is printable ASCII whatever the target holds.
#include "fuzz/FuzzSupport.h"

using kalvo::fuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kalvo::fuzz::TGallerySession session;
  static const char* const kOther[] = {"PUT", "HEAD", "DELETE", "OPTIONS", "get", "POST "};
  if (size == 0) return 0;
  session.Tick();
  TIWTestDriver& d = *session.Driver;
  const int pick = data[0] % 8;
  const std::string method = pick < 1 ? "POST" : pick < 2 ? kOther[(data[0] >> 3) % 6] : "GET";
  const std::string target(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = target.substr(0, target.find('?'));
  TWebRequest r = session.Request(method, target);
  if (method == "POST") r.Body = d.NextEventBody("btAlert", "click").dump();

  TWebResponse a = session.Server->Handle(r);
  if (!kalvo::fuzz::PrintableAscii(session.LastLog)) Finding("log line", session.LastLog);
  if (IWIsProbePath(path)) {
    // The operator's probes: GET and HEAD only, without a session (200, or 503 from /readyz).
    const bool read = method == "GET" || method == "HEAD";
    if (read ? a.Status != 200 && a.Status != 503 && a.Status != 404
             : a.Status != 405 || a.Header("Allow") != "GET, HEAD")
      Finding("a probe answered", method + " " + std::to_string(a.Status) + " for " + target);
  } else if (method == "GET" || method == "HEAD") {
    if (path == "/" && a.Status != 200)
      Finding("GET or HEAD / answered", method + " " + std::to_string(a.Status));
    if (a.Status == 200 && path != "/" && path.rfind("/files/", 0) != 0)
      Finding("GET or HEAD answered 200 outside / and /files/", method + " " + target);
    if (a.Status != 200 && a.Status != 404)
      Finding("GET or HEAD answered", method + " " + std::to_string(a.Status));
  } else if (method == "POST") {
    // The upload path takes multipart bodies only: the event's JSON there is a bad request.
    int want = path == kIWEventPath ? 200 : path == kIWUploadPath ? 400 : 404;
    if (a.Status != want) Finding("POST answered", std::to_string(a.Status) + " for " + target);
    if (a.Status == 200) d.Render();
  } else if (a.Status != 405 || a.Header("Allow") != "GET, HEAD, POST") {
    Finding("another method answered", method + " " + std::to_string(a.Status));
  }
  return 0;
}
