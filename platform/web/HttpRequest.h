// Reading one HTTP request with the server's limits: the checks between Beast's header and body
// reads, and the conversion of the parsed message into a TWebRequest. TIWHttpServer's connections
// use it; it stands apart so that the fuzz targets drive the same code on bytes held in memory.
//
// Contracts: a parser gets ApplyLimits before its first byte; CheckHeader runs once the header is
// done, before the body is read; ToWebRequest runs once the whole message is done and moves the
// body out of the parser. Nothing here throws.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/web/HttpServer.h"
#include "platform/web/ServerController.h"

namespace kalvo::web {

using TRequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The header limit and the body limit (chunked bodies included).
void ApplyLimits(TRequestParser& parser, const TIWHttpLimits& limits);
// 0 when the body may be read; otherwise the status to refuse the request with: 400 for
// Transfer-Encoding together with Content-Length or a transfer coding other than chunked, 405 for
// a method other than GET, HEAD and POST.
int CheckHeader(const TRequestParser& parser);
// A read error's answer: 413 over the body limit, 431 over the header limit, 400 for any other
// framing error; 0 when the peer went away or the read timed out (closed without an answer).
int StatusOfReadError(const boost::beast::error_code& ec);
// The message as the controller takes it: header names in lower case, a repeated header joined
// ("; " for cookie, ", " for the others).
TWebRequest ToWebRequest(TRequestParser& parser);

}  // namespace kalvo::web
