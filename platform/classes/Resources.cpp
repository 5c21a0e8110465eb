// SPDX-License-Identifier: Apache-2.0
// The table of embedded resources, keyed by lower-case name.
#include <kalvo/platform/classes/Resources.h>

#include <map>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/Mutex.h>
#include <kalvo/platform/classes/StringList.h>

namespace {
struct Entry {
  std::string name;  // as registered; TResource::Name views it (map nodes don't move)
  TResource resource;
};
struct Table {
  TMutex lock;
  std::map<std::string, Entry> byName KALVO_GUARDED_BY(lock);
};
Table& TheTable() {
  static Table t;
  return t;
}
}  // namespace

void RegisterResource(std::string_view name, std::string_view data) {
  Table& t = TheTable();
  TMutexLock guard(t.lock);
  auto [it, inserted] = t.byName.try_emplace(LowerCase(std::string(name)));
  if (!inserted) throw EComponentError("Duplicate resource " + std::string(name));
  it->second.name = std::string(name);
  it->second.resource = TResource{it->second.name, data};
}

const TResource* FindResource(std::string_view name) {
  Table& t = TheTable();
  TMutexLock guard(t.lock);
  auto it = t.byName.find(LowerCase(std::string(name)));
  return it == t.byName.end() ? nullptr : &it->second.resource;
}

const TResource& GetResource(std::string_view name) {
  if (const TResource* r = FindResource(name)) return *r;
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

std::vector<const TResource*> AllResources() {
  Table& t = TheTable();
  TMutexLock guard(t.lock);
  std::vector<const TResource*> out;
  for (const auto& [key, entry] : t.byName) out.push_back(&entry.resource);
  return out;
}
