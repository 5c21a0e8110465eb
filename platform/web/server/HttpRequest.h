// SPDX-License-Identifier: Apache-2.0
// Reading one HTTP request with the server's limits: the checks between Beast's header and body
// reads, and the conversion of the parsed message into a TWebRequest. TIWHttpServer's connections
// use it; it stands apart so that the fuzz targets drive the same code on bytes held in memory.
//
// Contracts: a parser gets ApplyLimits before its first byte; CheckHeader and then ApplyBodyLimit
// run once the header is done, before the body is read; ToWebRequest runs once the whole message is
// done and moves the body out of the parser. Nothing here throws.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/ServerController.h>

namespace kalvo::web {

using TRequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The header limit, and while the header is read the larger of the body and upload limits (which
// of them holds is known only from the header: ApplyBodyLimit).
void ApplyLimits(TRequestParser& parser, const TIWHttpLimits& limits);
// The body limit of this request, applied to the bytes as they are read (chunked bodies
// included): UploadLimit for a POST to kIWUploadPath, BodyLimit for any other. 413 when the
// declared Content-Length is over it already, otherwise 0.
int ApplyBodyLimit(TRequestParser& parser, const TIWHttpLimits& limits);
// Whether the request whose header the parser holds is an upload.
bool IsUpload(const TRequestParser& parser);
// The text of a 413 answer: an upload's says the limit.
std::string TooLargeText(bool upload, const TIWHttpLimits& limits);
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
