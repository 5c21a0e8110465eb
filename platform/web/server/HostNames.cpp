// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/HostNames.h>

#include <boost/asio/ip/address.hpp>

#include <kalvo/platform/classes/StringList.h>

namespace {

// Splits "name:port" / "[v6]:port" / "name"; false when malformed.
bool SplitHost(std::string_view host, std::string& name, std::string& port) {
  if (host.empty()) return false;
  for (char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
      return false;
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = std::string(host.substr(1, close - 1));
    std::string_view rest = host.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = std::string(rest.substr(1));
  } else {
    auto colon = host.find(':');
    name = std::string(host.substr(0, colon));
    if (colon != std::string_view::npos) port = std::string(host.substr(colon + 1));
    if (port.find(':') != std::string::npos) return false;
  }
  if (name.empty()) return false;
  if (!port.empty() && port.find_first_not_of("0123456789") != std::string::npos) return false;
  return true;
}

bool IsAddress(const std::string& name) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(name, ec);
  return !ec;
}

}  // namespace

void TIWHostNames::Add(const std::string& name) {
  std::string n, port;
  if (!SplitHost(name, n, port)) return;
  FNames.push_back(LowerCase(n));
}

bool TIWHostNames::Accepts(std::string_view host, const std::string& bindAddress, int port) const {
  std::string name, hostPort;
  if (!SplitHost(host, name, hostPort)) return false;
  name = LowerCase(name);
  for (const auto& n : FNames)
    if (n == name) return true;
  const std::string ownPort = std::to_string(port);
  const bool portMatches = hostPort == ownPort || (hostPort.empty() && port == 80);
  if (!portMatches) return false;
  if (name == "localhost" || name == LowerCase(bindAddress)) return true;
  const bool wildcard = bindAddress == "0.0.0.0" || bindAddress == "::";
  return wildcard && IsAddress(name);
}
