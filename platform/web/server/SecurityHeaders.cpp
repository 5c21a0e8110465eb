// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/SecurityHeaders.h>

#include <kalvo/platform/web/ServerController.h>

void IWAddSecurityHeaders(TWebResponse& r) {
  r.Headers.emplace_back("Content-Security-Policy", kIWContentSecurityPolicy);
  r.Headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.Headers.emplace_back("Referrer-Policy", "no-referrer");
}
