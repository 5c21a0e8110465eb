// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/SecondFactor.h>

#include <liboath/oath.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace {

constexpr std::size_t kSecretBytes = 20;  // 160 bits, as RFC 4226 recommends for SHA-1
constexpr char kKdfContext[] = "kalvo2fa";

void InitOath() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (oath_init() != OATH_OK) throw Exception("liboath could not be initialised.");
  });
}

std::string Hex(const unsigned char* data, std::size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

std::string Base32(const std::string& raw) {
  char* out = nullptr;
  std::size_t length = 0;
  if (oath_base32_encode(raw.data(), raw.size(), &out, &length) != OATH_OK)
    throw Exception("The secret could not be encoded.");
  std::string text(out, length);
  std::free(out);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::string UriEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Uri(const std::string& user, const std::string& secret) {
  const std::string issuer = UriEncode(TvexSecondFactor::kIssuer);
  return "otpauth://totp/" + issuer + ":" + UriEncode(user) + "?secret=" + secret +
         "&issuer=" + issuer + "&algorithm=SHA1&digits=6&period=30";
}

// What a user types, without the spaces and dashes that make it readable, ASCII letters lowered.
std::string Normalise(const std::string& code) {
  std::string out;
  for (unsigned char c : code) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

// Ten characters of an alphabet without look-alikes (no 0/o, 1/l/i): 50 bits, grouped as
// "xxxxx-xxxxx".
std::string NewRecoveryCode() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";  // 31 characters
  std::string code;
  for (int i = 0; i < 10; ++i) {
    if (i == 5) code += '-';
    code += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  }
  return code;
}

long long AsLong(const TValue& v) { return std::stoll(v.ToString()); }

}  // namespace

TvexSecondFactor::TvexSecondFactor(TvexSecurityManager* Manager, const TKey& Key, TNow Now)
    : FManager(Manager), FNow(std::move(Now)) {
  InitOath();
  crypto_kdf_derive_from_key(FSecretKey.data(), FSecretKey.size(), 1, kKdfContext, Key.data());
  crypto_kdf_derive_from_key(FRecoveryKey.data(), FRecoveryKey.size(), 2, kKdfContext, Key.data());
}

TvexSecondFactor::TKey TvexSecondFactor::KeyFromText(const std::string& Text) {
  std::string text = Text;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.size() < kKeyBytes)
    throw Exception("The second factor key must be at least 32 bytes long.");
  TKey key;
  static constexpr unsigned char kDomain[] = "kalvo second factor key";
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), kDomain, sizeof kDomain - 1);
  sodium_memzero(text.data(), text.size());
  return key;
}

TvexSecondFactor::TKey TvexSecondFactor::LoadKey(const std::string& File,
                                                 const std::string& DefaultFile) {
  if (const char* text = std::getenv("KALVO_SECOND_FACTOR_KEY"); text && *text)
    return KeyFromText(text);
  std::string path = File;
  if (path.empty())
    if (const char* named = std::getenv("KALVO_SECOND_FACTOR_KEY_FILE"); named) path = named;
  if (path.empty() && !DefaultFile.empty()) {
    path = DefaultFile;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      // A key of its own for a database that has none yet, readable by its owner only; it never
      // goes into the database, so a copy of the database alone opens no secret.
      unsigned char raw[kKeyBytes];
      randombytes_buf(raw, sizeof raw);
      const mode_t before = umask(077);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << Hex(raw, sizeof raw) << "\n";
      out.close();
      umask(before);
      sodium_memzero(raw, sizeof raw);
      if (!out) throw Exception("Can't write the second factor key file " + path + ".");
    }
  }
  if (path.empty()) throw Exception(kNoKeyMessage);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Can't read the second factor key file " + path + ".");
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  const TKey key = KeyFromText(content);
  sodium_memzero(content.data(), content.size());
  return key;
}

long long TvexSecondFactor::Now() const {
  if (FNow) return FNow();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TSQLConnection* TvexSecondFactor::Connection() const {
  TSQLConnection* c = kalvo::core::SecurityConnection(FManager);
  if (!c) throw Exception("The second factor needs the security tables in an SQL database.");
  return c;
}

std::string TvexSecondFactor::Seal(const std::string& User, const std::string& Raw) const {
  std::string box(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + Raw.size() +
                      crypto_aead_xchacha20poly1305_ietf_ABYTES,
                  '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
      reinterpret_cast<const unsigned char*>(Raw.data()), Raw.size(),
      reinterpret_cast<const unsigned char*>(User.data()), User.size(), nullptr, nonce,
      FSecretKey.data());
  return Hex(nonce, box.size());
}

std::string TvexSecondFactor::Open(const std::string& User, const std::string& Box) const {
  std::string bytes(Box.size() / 2, '\0');
  std::size_t length = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), Box.data(),
                     Box.size(), nullptr, &length, nullptr) != 0 ||
      length <
          crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES)
    throw Exception("The stored second factor of " + User + " is damaged.");
  const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t sealed = length - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string raw(sealed - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long rawLength = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(raw.data()), &rawLength, nullptr,
          nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, sealed,
          reinterpret_cast<const unsigned char*>(User.data()), User.size(), nonce,
          FSecretKey.data()) != 0)
    // Another server key, or a box copied from another account.
    throw Exception("The stored second factor of " + User +
                    " can't be opened with this server's key.");
  raw.resize(rawLength);
  return raw;
}

std::string TvexSecondFactor::RecoveryDigest(const std::string& User,
                                             const std::string& Code) const {
  const std::string message = User + '\0' + Normalise(Code);
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), FRecoveryKey.data(), FRecoveryKey.size());
  return Hex(digest, sizeof digest);
}

bool TvexSecondFactor::Load(const std::string& User, bool Confirmed, std::string& Raw,
                            long long& LastStep) {
  const auto rows = Connection()->Select(
      "SELECT secret_box, last_step FROM second_factors WHERE user_name = ? AND confirmed = ?",
      {TValue(User), TValue(Confirmed ? 1 : 0)});
  if (rows.empty()) return false;
  Raw = Open(User, rows[0][0].ToString());
  LastStep = AsLong(rows[0][1]);
  return true;
}

bool TvexSecondFactor::Enrolled(const std::string& User) {
  return !Connection()
              ->Select("SELECT 1 FROM second_factors WHERE user_name = ? AND confirmed = 1",
                       {TValue(User)})
              .empty();
}

std::string TvexSecondFactor::Stamp(const std::string& User) {
  const auto rows = Connection()->Select(
      "SELECT stamp, confirmed FROM second_factors WHERE user_name = ?", {TValue(User)});
  if (rows.empty()) return {};
  return rows[0][0].ToString() + "." + rows[0][1].ToString();
}

std::string TvexSecondFactor::StoreNew(const std::string& User, bool Confirmed) {
  TSQLConnection* c = Connection();
  if (c->Select("SELECT 1 FROM users WHERE user_name = ?", {TValue(User)}).empty())
    throw Exception("The user " + User + " does not exist.");
  std::string raw(kSecretBytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  unsigned char stamp[16];
  randombytes_buf(stamp, sizeof stamp);
  const std::string box = Seal(User, raw);
  // An unconfirmed one is replaced; a confirmed one only by a tool (Confirmed).
  const long long changed = c->ExecSQL(
      std::string("INSERT INTO second_factors (user_name, secret_box, confirmed, last_step, stamp) "
                  "VALUES (?, ?, ?, -1, ?) ON CONFLICT (user_name) DO UPDATE SET "
                  "secret_box = excluded.secret_box, confirmed = excluded.confirmed, "
                  "last_step = -1, stamp = excluded.stamp") +
          (Confirmed ? "" : " WHERE second_factors.confirmed = 0"),
      {TValue(User), TValue(box), TValue(Confirmed ? 1 : 0), TValue(Hex(stamp, sizeof stamp))});
  if (changed == 0) throw Exception(User + " already has a second factor.");
  const std::string secret = Base32(raw);
  sodium_memzero(raw.data(), raw.size());
  return secret;
}

TvexSecondFactor::TEnrolment TvexSecondFactor::Begin(const std::string& User) {
  const std::string secret = StoreNew(User, false);
  return {secret, Uri(User, secret)};
}

TvexSecondFactor::TEnrolment TvexSecondFactor::EnrollConfirmed(const std::string& User) {
  TSQLConnection* c = Connection();
  std::string secret;
  c->RunWrite([&] {
    c->ExecSQL("DELETE FROM recovery_codes WHERE user_name = ?", {TValue(User)});
    secret = StoreNew(User, true);
  });
  Audit(kalvo::core::kAuditSecondFactorEnrolled, User, "{}");
  return {secret, Uri(User, secret)};
}

std::vector<std::string> TvexSecondFactor::Confirm(const std::string& User,
                                                   const std::string& Code) {
  std::string raw;
  long long last = -1;
  if (!Load(User, false, raw, last))
    throw Exception("No second factor is being set up for " + User + ".");
  const std::string typed = Normalise(Code);
  int position = 0;
  uint64_t step = 0;
  const bool valid = typed.size() == kDigits && AllDigits(typed) &&
                     oath_totp_validate4(raw.data(), raw.size(), Now(), kStepSeconds, 0, kSkewSteps,
                                         &position, &step, 0, typed.c_str()) >= 0;
  sodium_memzero(raw.data(), raw.size());
  if (!valid) throw Exception(kWrongCodeMessage);
  std::vector<std::string> codes;
  for (int i = 0; i < kRecoveryCodes; ++i) codes.push_back(NewRecoveryCode());
  TSQLConnection* c = Connection();
  c->RunWrite([&] {
    if (c->ExecSQL("UPDATE second_factors SET confirmed = 1, last_step = ? WHERE user_name = ? "
                   "AND confirmed = 0",
                   {TValue(static_cast<long long>(step)), TValue(User)}) != 1)
      throw Exception("No second factor is being set up for " + User + ".");
    c->ExecSQL("DELETE FROM recovery_codes WHERE user_name = ?", {TValue(User)});
    for (const std::string& code : codes)
      c->ExecSQL("INSERT INTO recovery_codes (user_name, code_digest) VALUES (?, ?)",
                 {TValue(User), TValue(RecoveryDigest(User, code))});
  });
  Audit(kalvo::core::kAuditSecondFactorEnrolled, User, "{}");
  return codes;
}

std::string TvexSecondFactor::ThrottleAccount(const std::string& User) {
  // A user name never holds a control character (NameRule.h): no account's own key is this one.
  return User + "\x1f(second factor)";
}

TvexSecondFactor::TCheck TvexSecondFactor::Check(const std::string& User, const std::string& Code,
                                                 const std::string& Address) {
  TvexSignInThrottle* throttle = FManager->LoginThrottle();
  const TvexSignInThrottle::TAttempt attempt{ThrottleAccount(User), Address, "", true};
  nlohmann::json details{{"address", Address}};
  if (throttle && throttle->Refuses(attempt)) {
    Audit(kalvo::core::kAuditSecondFactorThrottled, User, details.dump());
    return TCheck::Throttled;
  }
  const std::string typed = Normalise(Code);
  bool accepted = false;
  TSQLConnection* c = Connection();
  if (typed.size() == kDigits && AllDigits(typed)) {
    std::string raw;
    long long last = -1;
    if (Load(User, true, raw, last)) {
      int position = 0;
      uint64_t step = 0;
      const bool valid = oath_totp_validate4(raw.data(), raw.size(), Now(), kStepSeconds, 0,
                                             kSkewSteps, &position, &step, 0, typed.c_str()) >= 0;
      sodium_memzero(raw.data(), raw.size());
      const auto s = static_cast<long long>(step);
      // Conditional, so that of two sessions presenting the same code at once only one passes.
      accepted = valid && s > last &&
                 c->ExecSQL(
                     "UPDATE second_factors SET last_step = ? WHERE user_name = ? AND "
                     "confirmed = 1 AND last_step < ?",
                     {TValue(s), TValue(User), TValue(s)}) == 1;
      if (accepted) details["step"] = s;
    }
  } else if (!typed.empty() && Enrolled(User)) {
    accepted = c->ExecSQL("DELETE FROM recovery_codes WHERE user_name = ? AND code_digest = ?",
                          {TValue(User), TValue(RecoveryDigest(User, typed))}) == 1;
    if (accepted) details["recovery_codes_left"] = RecoveryCodesLeft(User);
  }
  if (!accepted) {
    if (throttle) {
      TvexSignInThrottle::TSettings settings;
      settings.MaxFailures = FManager->MaxFailedLogins();
      settings.Window = std::chrono::seconds(FManager->FailureWindowSeconds());
      settings.Lockout = std::chrono::seconds(FManager->LockoutSeconds());
      settings.MaxAddressFailures = FManager->MaxAddressFailures();
      settings.MaxBackoff = std::chrono::seconds(FManager->MaxBackoffSeconds());
      settings.MaxGlobalFailures = FManager->MaxGlobalFailures();
      throttle->RecordFailure(attempt, settings);
    }
    Audit(kalvo::core::kAuditSecondFactorRefused, User, details.dump());
    return TCheck::Refused;
  }
  if (throttle) throttle->RecordSuccess(attempt.Account, Address);
  Audit(details.contains("step") ? kalvo::core::kAuditSecondFactorAccepted
                                 : kalvo::core::kAuditRecoveryCodeUsed,
        User, details.dump());
  return TCheck::Accepted;
}

int TvexSecondFactor::RecoveryCodesLeft(const std::string& User) {
  const auto rows = Connection()->Select("SELECT count(*) FROM recovery_codes WHERE user_name = ?",
                                         {TValue(User)});
  return rows.empty() ? 0 : static_cast<int>(AsLong(rows[0][0]));
}

bool TvexSecondFactor::Reset(const std::string& User) {
  TSQLConnection* c = Connection();
  long long removed = 0;
  c->RunWrite([&] {
    c->ExecSQL("DELETE FROM recovery_codes WHERE user_name = ?", {TValue(User)});
    removed = c->ExecSQL("DELETE FROM second_factors WHERE user_name = ?", {TValue(User)});
    // Whoever reset it fears someone else has it: the sessions signed in with it end on every
    // server (their next look at their record finds none).
    if (removed) c->ExecSQL("DELETE FROM session_records WHERE user_name = ?", {TValue(User)});
  });
  if (removed) Audit(kalvo::core::kAuditSecondFactorReset, User, "{}");
  return removed != 0;
}

std::string TvexSecondFactor::CodeAt(const std::string& Secret, long long UnixTime) {
  InitOath();
  char* raw = nullptr;
  std::size_t length = 0;
  if (oath_base32_decode(Secret.data(), Secret.size(), &raw, &length) != OATH_OK)
    throw Exception("The secret is not base32.");
  char code[kDigits + 1] = {};
  const int rc = oath_totp_generate(raw, length, UnixTime, kStepSeconds, 0, kDigits, code);
  sodium_memzero(raw, length);
  std::free(raw);
  if (rc != OATH_OK) throw Exception("The code could not be computed.");
  return code;
}

void TvexSecondFactor::Audit(const std::string& Action, const std::string& User,
                             const std::string& Details) {
  kalvo::core::AuditManagerEvent(FManager, Action, User, Details);
}
