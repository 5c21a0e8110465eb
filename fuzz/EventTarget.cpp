// SPDX-License-Identifier: Apache-2.0
// The event body through the gate: POST /$/event of a live gallery session, its JSON as the
// input ($CSRF, $PAGE, $SEQ stand for the session's token, page generation and next sequence
// number, so that mutations get past the token and sequence checks to the event and value checks).
// An input may hold several bodies separated by a line "$NEXT", posted in turn.
//
// Beyond "no crash": a refused event ran no handler and changed no control; the answer is JSON;
// the session's own token never gets 403; nothing escapes as 500.
#include <cstring>
#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"

using kalvo::fuzz::Finding;
using nlohmann::json;

namespace {

// Between the events of one input.
constexpr const char* kSeparator = "\n$NEXT\n";

int HandlerCalls(const TGalleryForm* g) {
  int n = 0;
  for (const auto& [name, count] : g->Calls)
    if (name != "GalleryFormRender") n += count;
  return n;
}

// One event of the input: posted, then held to the gate's promises.
void PostOne(kalvo::fuzz::TGallerySession& session, const std::string& part) {
  TIWTestDriver& d = *session.Driver;
  const std::string token = d.CsrfToken();
  const std::string body = session.Substitute(part);

  TIWAppForm* activeBefore = d.ActiveForm();
  TGalleryForm* before = dynamic_cast<TGalleryForm*>(activeBefore);
  int callsBefore = before ? HandlerCalls(before) : 0;
  std::string nameBefore = before ? before->edName->Text() : "";
  bool flagBefore = before ? before->cbFlag->Checked() : false;

  TWebResponse r = d.PostRaw(body);

  if (r.Status != 200 && r.Status != 400 && r.Status != 403)
    Finding("unexpected status", std::to_string(r.Status) + " " + r.Body);
  if (r.Status == 200 && !d.LastAnswer().is_object())
    Finding("answer is not a JSON object", r.Body);
  json sent = json::parse(body, nullptr, false);
  if (r.Status == 403 && sent.is_object() && sent.contains("csrf") && sent["csrf"] == token)
    Finding("the session's own token was refused", body);
  if (d.Refused()) {
    if (d.ActiveForm() != activeBefore) Finding("a refused event changed the active form", body);
    if (before && HandlerCalls(before) != callsBefore)
      Finding("a refused event ran a handler", body);
    if (before && (before->edName->Text() != nameBefore || before->cbFlag->Checked() != flagBefore))
      Finding("a refused event applied a value", body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kalvo::fuzz::TGallerySession session;
  session.Tick();
  // Up to eight events, one after another, so that an input can build the state a later event
  // needs (type a name, then press the button it enables).
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  for (int n = 0; n < 8 && at <= input.size(); ++n) {
    std::size_t end = input.find(kSeparator, at);
    if (end == std::string::npos) end = input.size();
    PostOne(session, input.substr(at, end - at));
    at = end + std::strlen(kSeparator);
  }
  // Back to the gallery, so that the next input meets the page its seeds were made for.
  TIWTestDriver& d = *session.Driver;
  for (int n = 0; n < 8 && d.ActiveForm<TGallerySecondForm>(); ++n) d.Click("btBack");
  // A tree grown by many additions makes every later answer dearer, not more interesting.
  auto* gallery = d.ActiveForm<TGalleryForm>();
  if (!gallery || gallery->tvItems->Count() > 64) session.Renew();
  return 0;
}
