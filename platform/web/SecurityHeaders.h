// IWAddSecurityHeaders: the headers every answer of the web layer carries, pages and error answers
// of the HTTP server alike (content security policy, no sniffing, no referrer).
#pragma once

struct TWebResponse;

// Appends the headers; Cache-Control is left to the caller (files may be cached, pages not).
void IWAddSecurityHeaders(TWebResponse& response);
