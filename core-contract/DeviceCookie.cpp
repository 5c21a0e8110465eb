// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/DeviceCookie.h>

#include <sodium.h>

#include <cstdint>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

std::string Hex(const unsigned char* data, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

void Update(crypto_generichash_state& st, const std::string& part) {
  const std::uint64_t length = part.size();  // keeps ("ab", "c") apart from ("a", "bc")
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&length), sizeof length);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(part.data()), part.size());
}

bool Digits(const std::string& s, const char* set) {
  return !s.empty() && s.find_first_not_of(set) == std::string::npos;
}

}  // namespace

TvexDeviceCookie::TvexDeviceCookie(const TKey& key, std::chrono::seconds lifetime, TNow now)
    : FKey(key), FLifetime(lifetime), FNow(std::move(now)) {
  if (sodium_init() < 0) std::abort();
}

std::string TvexDeviceCookie::Mac(const std::string& account, const std::string& id,
                                  const std::string& issued) const {
  crypto_generichash_state st;
  crypto_generichash_init(&st, FKey.data(), FKey.size(), 32);
  Update(st, "kalvo device cookie");
  Update(st, account);
  Update(st, id);
  Update(st, issued);
  unsigned char mac[32];
  crypto_generichash_final(&st, mac, sizeof mac);
  return Hex(mac, sizeof mac);
}

std::string TvexDeviceCookie::CookieName(const std::string& account) const {
  crypto_generichash_state st;
  crypto_generichash_init(&st, FKey.data(), FKey.size(), 12);
  Update(st, "kalvo device cookie name");
  Update(st, account);
  unsigned char digest[12];
  crypto_generichash_final(&st, digest, sizeof digest);
  return "KALVODEV_" + Hex(digest, sizeof digest);
}

std::string TvexDeviceCookie::Issue(const std::string& account) const {
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  const std::string id = Hex(raw, sizeof raw);
  const auto now = FNow ? FNow() : TClock::now();
  const std::string issued = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  return id + "." + issued + "." + Mac(account, id, issued);
}

std::string TvexDeviceCookie::Verify(const std::string& account, const std::string& token) const {
  const std::size_t a = token.find('.');
  const std::size_t b = a == std::string::npos ? a : token.find('.', a + 1);
  if (b == std::string::npos || token.size() > 160) return "";
  const std::string id = token.substr(0, a), issued = token.substr(a + 1, b - a - 1),
                    mac = token.substr(b + 1);
  if (id.size() != 32 || !Digits(id, "0123456789abcdef") || issued.size() > 12 ||
      !Digits(issued, "0123456789") || mac.size() != 64)
    return "";
  const std::string want = Mac(account, id, issued);
  if (sodium_memcmp(want.data(), mac.data(), want.size()) != 0) return "";
  const auto now = FNow ? FNow() : TClock::now();
  const long long at = std::stoll(issued);
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (at > seconds + 60 || seconds - at > FLifetime.count()) return "";
  return id;
}

TvexDeviceCookie::TKey TvexDeviceCookie::KeyFromText(const std::string& secret) {
  if (secret.size() < kKeyBytes) throw Exception("The device key must be at least 32 bytes long.");
  if (sodium_init() < 0) std::abort();
  TKey key;
  static constexpr unsigned char kDomain[] = "kalvo device key";
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(secret.data()),
                     secret.size(), kDomain, sizeof kDomain);
  return key;
}

TvexDeviceCookie::TKey TvexDeviceCookie::SharedDeviceKey(TSQLConnection* connection) {
  if (sodium_init() < 0) std::abort();
  TKey fresh;
  randombytes_buf(fresh.data(), fresh.size());
  // The first server's key stays: a later one's insert does nothing, and all read the same row.
  connection->ExecSQL(
      "INSERT INTO kalvo_server_keys (name, key_hex) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
      {std::string("device cookies"), Hex(fresh.data(), fresh.size())});
  const auto rows = connection->Select("SELECT key_hex FROM kalvo_server_keys WHERE name = ?",
                                       {std::string("device cookies")});
  const std::string hex = rows.empty() || rows[0].empty() ? "" : rows[0][0].ToString();
  TKey key;
  std::size_t length = 0;
  if (hex.size() != 2 * kKeyBytes ||
      sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, nullptr) !=
          0 ||
      length != kKeyBytes)
    throw EDatabaseError("The stored device key is not valid.");
  return key;
}
