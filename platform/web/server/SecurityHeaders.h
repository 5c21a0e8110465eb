// SPDX-License-Identifier: Apache-2.0
// IWAddSecurityHeaders: the headers every answer of the web layer carries, pages and error answers
// of the HTTP server alike (content security policy, no sniffing, no referrer).
#pragma once

struct TWebResponse;

// Every kind of resource is stated: nothing at all unless named (default-src), scripts, styles,
// images and the event requests from the page's own origin only, no form posts elsewhere, no
// plugins, no <base>, no framing. Styles also allow the style attributes the controls are
// positioned with (only the package's own markup carries them; text is always escaped).
inline constexpr const char* kIWContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'; "
    "connect-src 'self'; form-action 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Appends the headers; Cache-Control is left to the caller (files may be cached, pages not).
void IWAddSecurityHeaders(TWebResponse& response);
