// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/HttpRequest.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

#include <kalvo/platform/classes/StringList.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace kalvo::web {

void ApplyLimits(TRequestParser& parser, const TIWHttpLimits& limits) {
  parser.header_limit(static_cast<std::uint32_t>(limits.HeaderLimit));
  parser.body_limit(std::max(limits.BodyLimit, limits.UploadLimit));
}

bool IsUpload(const TRequestParser& parser) {
  const auto& req = parser.get();
  const std::string_view target(req.target().data(), req.target().size());
  return req.method() == http::verb::post && target.substr(0, target.find('?')) == kIWUploadPath;
}

int ApplyBodyLimit(TRequestParser& parser, const TIWHttpLimits& limits) {
  const std::size_t limit = IsUpload(parser) ? limits.UploadLimit : limits.BodyLimit;
  if (auto length = parser.content_length(); length && *length > limit) return 413;
  parser.body_limit(limit);
  return 0;
}

std::string TooLargeText(bool upload, const TIWHttpLimits& limits) {
  if (!upload) return "Payload too large";
  const std::size_t mib = limits.UploadLimit / (1024 * 1024);
  return "The upload is too large: the limit is " +
         (mib > 0 && limits.UploadLimit % (1024 * 1024) == 0
              ? std::to_string(mib) + " MiB"
              : std::to_string(limits.UploadLimit) + " bytes") +
         ".";
}

int CheckHeader(const TRequestParser& parser) {
  const auto& req = parser.get();
  bool hasTE = req.find(http::field::transfer_encoding) != req.end();
  bool hasCL = req.find(http::field::content_length) != req.end();
  // Two framings at once is how requests get smuggled past a proxy that reads the other one.
  if (hasTE && hasCL) return 400;
  if (hasTE && LowerCase(std::string(req[http::field::transfer_encoding])) != "chunked") return 400;
  if (req.method() != http::verb::get && req.method() != http::verb::head &&
      req.method() != http::verb::post)
    return 405;
  return 0;
}

int StatusOfReadError(const beast::error_code& ec) {
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::header_limit) return 431;
  if (ec == beast::error::timeout || ec == asio::error::operation_aborted ||
      ec == http::error::end_of_stream || ec == asio::error::eof ||
      ec == asio::error::connection_reset)
    return 0;
  return 400;
}

TWebRequest ToWebRequest(TRequestParser& parser) {
  auto& req = parser.get();
  TWebRequest wr;
  wr.Method = std::string(req.method_string());
  wr.Target = std::string(req.target());
  for (const auto& f : req) {
    std::string name = LowerCase(std::string(f.name_string()));
    auto [it, inserted] = wr.Headers.emplace(name, std::string(f.value()));
    if (!inserted) it->second += (name == "cookie" ? "; " : ", ") + std::string(f.value());
  }
  wr.Body = std::move(req.body());
  return wr;
}

}  // namespace kalvo::web
