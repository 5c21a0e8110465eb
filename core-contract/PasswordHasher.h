// SPDX-License-Identifier: Apache-2.0
// Argon2id password hashing (libsodium's crypto_pwhash_str) with a process-wide bound on how many
// hashes run at once, so that a burst of sign-ins cannot exhaust memory.
//
// Contract: clear text passed in is never stored, logged or returned; only the encoded hash
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash") leaves this unit. Hash raises Exception when
// libsodium cannot allocate the memory the parameters ask for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TvexPasswordHasher {
 public:
  // OWASP's floor for argon2id: 19 MiB of memory, two passes.
  static constexpr unsigned long long kDefaultOpsLimit = 2;
  static constexpr std::size_t kDefaultMemLimit = 19u * 1024u * 1024u;

  TvexPasswordHasher() = default;
  TvexPasswordHasher(unsigned long long opsLimit, std::size_t memLimit);

  unsigned long long OpsLimit() const { return FOpsLimit; }
  std::size_t MemLimit() const { return FMemLimit; }

  // A fresh salted hash of `clear` with this hasher's parameters.
  std::string Hash(std::string_view clear) const;
  // True when `stored` is an argon2id hash of `clear`. A stored value that is no hash at all
  // (empty, clear text left by an older system) answers false after the same work as a real check.
  bool Verify(const std::string& stored, std::string_view clear) const;
  // True when `stored` was made with other parameters than this hasher's (or is no hash).
  bool NeedsRehash(const std::string& stored) const;
  // Does the work of one Verify against a hash of these parameters and answers false; used where
  // there is no stored hash to check, so that the answer takes about as long as a real one.
  bool VerifyNothing(std::string_view clear) const;

  static bool LooksLikeHash(std::string_view stored);
  // A random password of 20 characters from an alphabet without look-alikes (about 115 bits), for
  // first administrators and accounts nobody is meant to sign in to yet.
  static std::string Generate();

  // The process-wide number of hashes or verifications that may run at once (default 4, at least
  // 1). Callers beyond it wait.
  static void SetMaxConcurrent(int value);
  static int MaxConcurrent();

 private:
  unsigned long long FOpsLimit = kDefaultOpsLimit;
  std::size_t FMemLimit = kDefaultMemLimit;
};
