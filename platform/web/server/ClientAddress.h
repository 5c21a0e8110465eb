// SPDX-License-Identifier: Apache-2.0
// IWClientAddress: the address a request comes from, for per-client limits (sessions, sign-in
// throttling, audit lines).
//
// Contract: the transport's peer address, unless that peer is one of the trusted proxies: then the
// last address the proxy appended to X-Forwarded-For (the one entry the proxy vouches for; the
// ones before it are whatever the client sent). A value that is not an IP address is ignored and
// the peer kept. No trusted proxies (the default): X-Forwarded-For is never read.
#pragma once

#include <string>
#include <vector>

struct TWebRequest;

std::string IWClientAddress(const TWebRequest& request,
                            const std::vector<std::string>& trustedProxies);
