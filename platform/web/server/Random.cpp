// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/Random.h>

#include <sodium.h>

#include <stdexcept>

namespace {
struct TSodiumInit {
  TSodiumInit() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  }
};
}  // namespace

std::string NewRandomToken() {
  static TSodiumInit init;
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string(hex, sizeof bytes * 2);
}

bool TokensEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
