// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/HttpRouter.h>

#include <cctype>

#include <kalvo/platform/web/server/EventGate.h>
#include <kalvo/platform/web/server/HttpCompression.h>

using nlohmann::json;

std::string IWCookieValue(const TWebRequest& r, const std::string& name) {
  const std::string cookies = r.Header("cookie");
  const std::string prefix = name + "=";
  std::size_t i = 0;
  while (i < cookies.size()) {
    std::size_t end = cookies.find(';', i);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(i, end - i);
    i = end + 1;
    auto b = part.find_first_not_of(' ');
    if (b == std::string::npos || part.compare(b, prefix.size(), prefix) != 0) continue;
    std::string v = part.substr(b + prefix.size());
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  return "";
}

TWebResponse IWTextResponse(int status, const std::string& text) {
  TWebResponse r;
  r.Status = status;
  r.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Body = text;
  return r;
}

TWebResponse IWJsonResponse(const json& j, int status) {
  TWebResponse r;
  r.Status = status;
  r.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.Headers.emplace_back("Cache-Control", "no-store");
  r.Body = j.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

std::string IWSafeFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name)
    out += (std::isalnum(c) || c == '.' || c == '_' || c == '-') ? static_cast<char>(c) : '_';
  if (out.find_first_not_of("._") == std::string::npos) return "download";
  return out;
}

TWebResponse IWDispatch(TIWGate& gate, const TWebRequest& req, const std::string& path) {
  if (req.Method != "GET" && req.Method != "HEAD" && req.Method != "POST") {
    TWebResponse r = IWTextResponse(405, "Method not allowed");
    r.Headers.emplace_back("Allow", "GET, HEAD, POST");
    return r;
  }
  // HEAD is a GET whose body the transport leaves out.
  if (req.Method == "GET" || req.Method == "HEAD") {
    // Browsers ask for a site's icon at this one fixed address, outside /files/.
    if (path.rfind("/files/", 0) == 0 || path == "/favicon.ico") {
      const TIWInternalFile* f = TIWServerController::FindInternalFile(path);
      if (!f) return IWTextResponse(404, "Not found");
      TWebResponse r;
      r.Headers.emplace_back("Content-Type", f->ContentType);
      r.Headers.emplace_back("Cache-Control", "private, max-age=3600");
      IWEncodeFile(req, r, f->Data);
      return r;
    }
    if (path == "/") return gate.Page(req);
    if (path == kIWDownloadPath) {
      const std::string& t = req.Target;
      const std::size_t q = t.find("?t=");
      return gate.Download(req, q == std::string::npos ? std::string() : t.substr(q + 3));
    }
    return IWTextResponse(404, "Not found");
  }
  if (path == kIWEventPath) return gate.Event(req);
  if (path == kIWUploadPath) return gate.Upload(req);
  return IWTextResponse(404, "Not found");
}
