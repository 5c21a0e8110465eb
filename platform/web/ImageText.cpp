// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/ImageText.h>

#include <map>
#include <mutex>
#include <shared_mutex>

namespace {
struct TImageTexts {
  std::shared_mutex Lock;
  std::map<std::string, std::string, std::less<>> Texts;
};
TImageTexts& Table() {
  static TImageTexts table;
  return table;
}
}  // namespace

void SetImageDescription(const std::string& url, const std::string& text) {
  TImageTexts& t = Table();
  std::unique_lock guard(t.Lock);
  if (text.empty())
    t.Texts.erase(url);
  else
    t.Texts[url] = text;
}

std::string ImageDescription(std::string_view url) {
  TImageTexts& t = Table();
  std::shared_lock guard(t.Lock);
  auto it = t.Texts.find(url);
  return it == t.Texts.end() ? std::string() : it->second;
}
