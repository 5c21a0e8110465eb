// SPDX-License-Identifier: Apache-2.0
// The HTTP side of the server controller: which request goes where (the methods answered,
// internal files under /files/ and the site icon, the page at /, the event, upload and download
// endpoints), the plain answers every part gives, and the one cookie reader.
//
// Contract: IWDispatch touches no session for an internal file; pages and events go to the gate
// (EventGate.h). HEAD is answered as GET (the transport leaves the body out). Every answer here is
// "no-store" but internal files ("private, max-age=3600"), which come in the coding the request
// accepts, compressed once and kept (HttpCompression.h).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include <kalvo/platform/web/ServerController.h>

class TIWGate;

// The value of a cookie of the request; "" when it has none of that name (the first one counts).
std::string IWCookieValue(const TWebRequest& r, const std::string& name);
// A plain-text answer.
TWebResponse IWTextResponse(int status, const std::string& text);
// A JSON answer (invalid UTF-8 replaced).
TWebResponse IWJsonResponse(const nlohmann::json& j, int status = 200);
// `name` reduced to letters, digits and "._-" (others become "_"), for a Content-Disposition
// filename; "download" when nothing is left.
std::string IWSafeFileName(const std::string& name);
// Answers one request whose Host has been accepted; `path` is the target without its query.
TWebResponse IWDispatch(TIWGate& gate, const TWebRequest& req, const std::string& path);
