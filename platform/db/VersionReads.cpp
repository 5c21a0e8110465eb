// SPDX-License-Identifier: Apache-2.0
// TVersionReadScope and the counts it keeps for its thread.
#include <kalvo/platform/db/VersionReads.h>

#include <unordered_map>

#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/db/internal/TableSnapshots.h>

namespace kalvo::db {

namespace {

struct TScopeCounts {
  int Depth = 0;
  // Per database: every table's count, as one statement read them.
  std::unordered_map<std::string, std::unordered_map<std::string, long long>> Read;
};

thread_local TScopeCounts gScope;

long long Whole(const TValue& v) {
  if (v.IsInteger()) return v.Integer();
  if (v.IsFloat()) return static_cast<long long>(v.Float());
  if (v.IsString()) return std::stoll(v.String());
  return -1;
}

}  // namespace

TVersionReadScope::TVersionReadScope() : FOuter(gScope.Depth++ == 0) {}

TVersionReadScope::~TVersionReadScope() {
  --gScope.Depth;
  if (FOuter) gScope.Read.clear();
}

long long CurrentTableVersion(TSqlDriver& driver, const std::string& database,
                              const std::string& name) {
  if (gScope.Depth == 0) return ReadTableVersion(driver, name);
  auto at = gScope.Read.find(database);
  if (at == gScope.Read.end()) {
    std::unordered_map<std::string, long long> counts;
    TTableSnapshots::Process().CountVersionRead();
    for (const TSqlRow& r :
         driver.Execute("SELECT table_name, version FROM kalvo_table_versions", {}, nullptr))
      if (r.size() == 2 && r[0].IsString() && !r[1].IsNull())
        counts.emplace(r[0].String(), Whole(r[1]));
    at = gScope.Read.emplace(database, std::move(counts)).first;
  }
  auto count = at->second.find(name);
  return count == at->second.end() ? -1 : count->second;
}

void VersionsWritten() { gScope.Read.clear(); }

}  // namespace kalvo::db
