// SPDX-License-Identifier: Apache-2.0
// The HTTP layer's reading of a request: Beast's parser with the server's limits, the checks the
// server makes between header and body, the conversion into a TWebRequest, and the gate behind it
// ($SID stands for the live session's id; the page is the gallery's small second form, since most
// inputs start a fresh session). The bytes are in memory, so a parser that
// wants more than the input holds meets the end of the stream, as a peer that closes would.
//
// The limits are the server's own kinds at a smaller size (1 KiB header, 4 KiB body), so that
// inputs of a few KiB reach both.
//
// Beyond "no crash": every refusal is one the server answers with (400, 405, 413, 431, or a
// quiet close); an accepted request is GET, HEAD or POST with a body within the limit and
// lower-case header names, and the gate answers it without 405 or 500.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "fuzz/FuzzSupport.h"
#include <kalvo/platform/web/server/HttpRequest.h>

using kalvo::fuzz::Finding;
namespace http = boost::beast::http;

namespace {

// Feeds the parser from `bytes` until `done` holds, an error comes, or the bytes run out.
template <class Done>
void Feed(kalvo::web::TRequestParser& p, std::string_view bytes, std::size_t& used,
          boost::beast::error_code& ec, Done done) {
  while (!done()) {
    if (used == bytes.size()) return p.put_eof(ec);
    std::size_t n = p.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    used += n;
    if (ec == http::error::need_more) {
      ec = {};
      if (n == 0) return p.put_eof(ec);
      continue;
    }
    if (ec) return;
  }
}

void CheckRefusal(int status, const char* where) {
  if (status != 0 && status != 400 && status != 413 && status != 431)
    Finding(where, std::to_string(status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kalvo::fuzz::TGallerySession session(kalvo::fuzz::TGallerySession::pgSmall);
  session.Tick();
  TIWHttpLimits limits;
  limits.HeaderLimit = 1024;
  limits.BodyLimit = 4096;
  const std::string bytes =
      session.Substitute(std::string(reinterpret_cast<const char*>(data), size));

  kalvo::web::TRequestParser p;
  kalvo::web::ApplyLimits(p, limits);
  boost::beast::error_code ec;
  std::size_t used = 0;
  Feed(p, bytes, used, ec, [&] { return p.is_header_done(); });
  if (ec) {
    CheckRefusal(kalvo::web::StatusOfReadError(ec), "a header read error answered");
    return 0;
  }
  if (int status = kalvo::web::CheckHeader(p)) {
    if (status != 400 && status != 405)
      Finding("the header check answered", std::to_string(status));
    return 0;
  }
  Feed(p, bytes, used, ec, [&] { return p.is_done(); });
  if (ec) {
    CheckRefusal(kalvo::web::StatusOfReadError(ec), "a body read error answered");
    return 0;
  }
  TWebRequest req = kalvo::web::ToWebRequest(p);
  if (req.Method != "GET" && req.Method != "HEAD" && req.Method != "POST")
    Finding("method passed the check", req.Method);
  if (req.Body.size() > limits.BodyLimit) Finding("body beyond the limit");
  for (const auto& [name, value] : req.Headers)
    for (char ch : name)
      if (ch >= 'A' && ch <= 'Z') Finding("header name not in lower case", name);
  TWebResponse a = session.Server->Handle(req);
  // The operator's probes answer other methods with 405, and /readyz may say 503; everything
  // else that passed the header check is the gate's to answer, never with 405 or a 5xx.
  const bool probe = IWIsProbePath(req.Target.substr(0, req.Target.find('?')));
  if (!probe && (a.Status == 405 || a.Status >= 500))
    Finding("the gate answered", std::to_string(a.Status));
  if (a.Status == 200 && req.Method == "POST") session.Driver->Render();
  return 0;
}
