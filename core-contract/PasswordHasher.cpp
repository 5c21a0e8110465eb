// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/PasswordHasher.h>

#include <sodium.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/ScopeExit.h>

namespace {

void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Exception("The cryptography library could not be initialised.");
}

// A counting semaphore whose limit can change at run time (std::counting_semaphore fixes its
// maximum at compile time).
class THashGate {
 public:
  void Enter() {
    std::unique_lock lock(FMutex);
    FFree.wait(lock, [this] { return FRunning < FLimit; });
    ++FRunning;
  }
  void Leave() {
    {
      std::lock_guard lock(FMutex);
      --FRunning;
    }
    FFree.notify_one();
  }
  void SetLimit(int value) {
    {
      std::lock_guard lock(FMutex);
      FLimit = value < 1 ? 1 : value;
    }
    FFree.notify_all();
  }
  int Limit() {
    std::lock_guard lock(FMutex);
    return FLimit;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FFree;
  int FLimit = 4;
  int FRunning = 0;
};

THashGate& Gate() {
  static THashGate gate;
  return gate;
}

// A place at the gate for the scope that holds the answer: `auto ticket = EnterGate();`.
auto EnterGate() {
  Gate().Enter();
  return TScopeExit([] { Gate().Leave(); });
}

// libsodium wants a pointer even for an empty password; an empty string_view may hold none.
const char* Bytes(std::string_view s) { return s.empty() ? "" : s.data(); }

std::string RawHash(std::string_view clear, unsigned long long ops, std::size_t mem) {
  char out[crypto_pwhash_STRBYTES];
  int rc;
  {
    auto ticket = EnterGate();
    rc = crypto_pwhash_str_alg(out, Bytes(clear), clear.size(), ops, mem,
                               crypto_pwhash_ALG_ARGON2ID13);
  }
  if (rc != 0) throw Exception("The password could not be hashed (out of memory).");
  return std::string(out);
}

// One hash per parameter pair, of a random secret nobody knows, to verify against when there is
// nothing real to verify.
const std::string& DecoyHash(unsigned long long ops, std::size_t mem) {
  static std::mutex mutex;
  static std::map<std::pair<unsigned long long, std::size_t>, std::string> decoys;
  std::lock_guard lock(mutex);
  auto& slot = decoys[{ops, mem}];
  if (slot.empty()) {
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    slot =
        RawHash(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret), ops, mem);
    sodium_memzero(secret, sizeof secret);
  }
  return slot;
}

}  // namespace

TvexPasswordHasher::TvexPasswordHasher(unsigned long long opsLimit, std::size_t memLimit)
    : FOpsLimit(opsLimit < crypto_pwhash_argon2id_OPSLIMIT_MIN ? crypto_pwhash_argon2id_OPSLIMIT_MIN
                                                               : opsLimit),
      FMemLimit(memLimit < crypto_pwhash_argon2id_MEMLIMIT_MIN ? crypto_pwhash_argon2id_MEMLIMIT_MIN
                                                               : memLimit) {}

std::string TvexPasswordHasher::Hash(std::string_view clear) const {
  EnsureSodium();
  return RawHash(clear, FOpsLimit, FMemLimit);
}

std::string TvexPasswordHasher::Generate() {
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (int i = 0; i < 20; ++i) out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

bool TvexPasswordHasher::LooksLikeHash(std::string_view stored) {
  return stored.starts_with("$argon2id$") && stored.size() < crypto_pwhash_STRBYTES;
}

bool TvexPasswordHasher::Verify(const std::string& stored, std::string_view clear) const {
  EnsureSodium();
  if (!LooksLikeHash(stored)) return VerifyNothing(clear);
  auto ticket = EnterGate();
  return crypto_pwhash_str_verify(stored.c_str(), Bytes(clear), clear.size()) == 0;
}

bool TvexPasswordHasher::VerifyNothing(std::string_view clear) const {
  EnsureSodium();
  const std::string& decoy = DecoyHash(FOpsLimit, FMemLimit);
  auto ticket = EnterGate();
  // The answer is known (false); only the work counts.
  [[maybe_unused]] const int rc =
      crypto_pwhash_str_verify(decoy.c_str(), Bytes(clear), clear.size());
  return false;
}

bool TvexPasswordHasher::NeedsRehash(const std::string& stored) const {
  EnsureSodium();
  if (!LooksLikeHash(stored)) return true;
  return crypto_pwhash_str_needs_rehash(stored.c_str(), FOpsLimit, FMemLimit) != 0;
}

void TvexPasswordHasher::SetMaxConcurrent(int value) { Gate().SetLimit(value); }
int TvexPasswordHasher::MaxConcurrent() { return Gate().Limit(); }
