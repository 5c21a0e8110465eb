// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/PasswordQuality.h>

#include <pwquality.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <kalvo/platform/classes/Exceptions.h>

namespace kalvo::core {

namespace {
std::mutex& CheckMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::string PasswordQualityRefusal(const std::string& Password, int MinQuality,
                                   const std::string& UserName) {
  if (MinQuality <= 0) return {};
  std::unique_ptr<pwquality_settings_t, decltype(&pwquality_free_settings)> settings(
      pwquality_default_settings(), &pwquality_free_settings);
  if (!settings) throw Exception("libpwquality could not be initialised.");
  // The manager's own rule judges the length, with its own message; pwquality's lowest minimum
  // keeps it from refusing what that rule allows for length alone. The machine's pwquality.conf
  // is not read, so that every server of one database judges alike.
  pwquality_set_int_value(settings.get(), PWQ_SETTING_MIN_LENGTH, 6);
  void* aux = nullptr;
  int score = 0;
  char reason[PWQ_MAX_ERROR_MESSAGE_LEN] = {};
  {
    std::lock_guard<std::mutex> lock(CheckMutex());
    score = pwquality_check(settings.get(), Password.c_str(), nullptr,
                            UserName.empty() ? nullptr : UserName.c_str(), &aux);
    if (score < 0) {
      const char* text = pwquality_strerror(reason, sizeof reason, score, aux);
      return std::string(text ? text : "The password is not acceptable") + ".";
    }
  }
  if (score < MinQuality)
    return "The password is too weak (quality " + std::to_string(score) + ", at least " +
           std::to_string(MinQuality) + " is needed).";
  return {};
}

int MinPasswordQualitySetting(int Default) {
  const char* text = std::getenv("KALVO_MIN_PASSWORD_QUALITY");
  if (!text || !*text) return Default;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end || value < 0 || value > 100)
    throw Exception("KALVO_MIN_PASSWORD_QUALITY must be a number from 0 to 100.");
  return static_cast<int>(value);
}

}  // namespace kalvo::core
