// SPDX-License-Identifier: Apache-2.0
// TvexDeviceCookie: the signed token a browser keeps once it has signed in to an account, so that
// the sign-in throttle can tell that account's own browsers from everyone else (SignInThrottle.h:
// a known device is held only by its own failures, never by a flood from elsewhere).
//
// Contract:
// - A token names one account and one device (a random id); it is an HMAC (BLAKE2b keyed with the
//   server key) over both and its issue time, valid for Lifetime from then. Nothing in it is
//   secret but the key; a token of another account, another key or a changed byte verifies as
//   no device. Thread-safe (immutable after construction).
// - The key comes from the operator (KeyFromText of a file's content) or is generated once and
//   kept in the database (SharedDeviceKey), so that every server on one database agrees; there is
//   no built-in key.
// - The cookie's name is per account (a keyed digest of the name, which it does not reveal), so a
//   browser keeps one token for each account it signed in to, across sign-outs.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>

class TSQLConnection;

class TvexDeviceCookie {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  using TKey = std::array<unsigned char, kKeyBytes>;
  using TClock = std::chrono::system_clock;
  using TNow = std::function<TClock::time_point()>;
  static constexpr std::chrono::seconds kDefaultLifetime{180LL * 24 * 60 * 60};

  // `now` replaces the system clock (tests move time by hand).
  explicit TvexDeviceCookie(const TKey& key, std::chrono::seconds lifetime = kDefaultLifetime,
                            TNow now = {});

  std::chrono::seconds Lifetime() const { return FLifetime; }
  // "KALVODEV_" and 24 hex digits.
  std::string CookieName(const std::string& account) const;
  // A new token for a new device of the account: "<id>.<issued>.<mac>" (hex and decimal digits).
  std::string Issue(const std::string& account) const;
  // The device's id (32 hex digits) when `token` was issued with this key for `account` and is
  // within its lifetime; "" otherwise.
  std::string Verify(const std::string& account, const std::string& token) const;

  // A key from the operator's secret text (at least kKeyBytes bytes, else Exception "The device
  // key must be at least 32 bytes long.").
  static TKey KeyFromText(const std::string& secret);
  // The key kept in the database (table kalvo_server_keys, made by the schema): made from random
  // bytes by the first server that asks, read by every later one. Database errors propagate.
  static TKey SharedDeviceKey(TSQLConnection* connection);

 private:
  std::string Mac(const std::string& account, const std::string& id,
                  const std::string& issued) const;
  TKey FKey;
  std::chrono::seconds FLifetime;
  TNow FNow;
};
