// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/ClientAddress.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include <kalvo/platform/web/ServerController.h>

std::string IWClientAddress(const TWebRequest& request,
                            const std::vector<std::string>& trustedProxies) {
  const std::string& peer = request.PeerAddress;
  if (peer.empty() ||
      std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end())
    return peer;
  const std::string forwarded = request.Header("x-forwarded-for");
  const auto comma = forwarded.rfind(',');
  std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
  const auto b = last.find_first_not_of(" \t");
  const auto e = last.find_last_not_of(" \t");
  last = b == std::string::npos ? std::string() : last.substr(b, e - b + 1);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(last, ec);
  return ec ? peer : address.to_string();
}
