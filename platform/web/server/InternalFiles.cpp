// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/server/InternalFiles.h>

#include <map>
#include <shared_mutex>

#include <kalvo/platform/classes/Resources.h>
#include <kalvo/platform/classes/StringList.h>
#include <kalvo/platform/web/ServerController.h>

namespace {
struct TFileTable {
  std::shared_mutex Mutex;
  std::map<std::string, TIWInternalFile, std::less<>> ByUrl;
};
TFileTable& Files() {
  static TFileTable table;
  return table;
}
}  // namespace

std::string IWContentTypeOf(const std::string& url) {
  auto dot = url.rfind('.');
  std::string ext = dot == std::string::npos ? "" : LowerCase(url.substr(dot + 1));
  if (ext == "gif") return "image/gif";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "bmp") return "image/bmp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

void TIWServerController::AddInternalFile(const std::string& resourceName, const std::string& url) {
  const TResource& res = GetResource(resourceName);  // raises EResNotFound
  TFileTable& t = Files();
  std::unique_lock lock(t.Mutex);
  if (t.ByUrl.count(url)) return;
  t.ByUrl.emplace(url, TIWInternalFile{url, std::string(res.Name), IWContentTypeOf(url), res.Data});
}

std::string TIWServerController::ImageResourceURL(const std::string& resourceName) {
  std::string stem = resourceName;
  if (stem.size() > 7 && SameText(stem.substr(0, 7), "IW_GFX_")) stem = stem.substr(7);
  return "/files/" + stem + ".gif";
}

void TIWServerController::AddImageResource(const std::string& resourceName) {
  AddInternalFile(resourceName, ImageResourceURL(resourceName));
}

const TIWInternalFile* TIWServerController::FindInternalFile(std::string_view url) {
  TFileTable& t = Files();
  std::shared_lock lock(t.Mutex);
  auto it = t.ByUrl.find(url);
  return it == t.ByUrl.end() ? nullptr : &it->second;
}
