// SPDX-License-Identifier: Apache-2.0
// TIWHostNames: which Host header values a server answers (against DNS rebinding: a page of
// another site whose name resolves to this server's address must not reach it).
//
// Contract: a Host value "name" or "name:port" is accepted when
// - name is one of the added names (any port, or none: an operator's proxy decides the port), or
// - name is the bind address or "localhost" (case-insensitive) and the port is the server's, or
// - the server listens on every address (0.0.0.0 or ::) and name is an IP address literal with
//   the server's port: an address typed by a user can't be a rebound name.
// A missing, empty or malformed value is refused. Not thread-safe for writing: add names before
// serving; reading is safe from many threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TIWHostNames {
 public:
  void Add(const std::string& name);  // "example.org"; a port given with it is ignored
  bool Accepts(std::string_view host, const std::string& bindAddress, int port) const;
  const std::vector<std::string>& Names() const { return FNames; }

 private:
  std::vector<std::string> FNames;  // lower case
};
