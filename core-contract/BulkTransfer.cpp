// SPDX-License-Identifier: Apache-2.0
// Bulk export and import of the security model as CSV files (see BulkTransfer.h).
#include <kalvo/core-contract/BulkTransfer.h>

#include <csv.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <kalvo/core-contract/AuditTrail.h>
#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/NameRule.h>
#include <kalvo/core-contract/PasswordHasher.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/classes/Utf8.h>
#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsersFile = "users.csv";
constexpr const char* kGroupsFile = "groups.csv";
constexpr const char* kMembersFile = "memberships.csv";
constexpr const char* kUserGrantsFile = "user_grants.csv";
constexpr const char* kGroupGrantsFile = "group_grants.csv";
const char* const kFiles[] = {kUsersFile, kGroupsFile, kMembersFile, kUserGrantsFile,
                              kGroupGrantsFile};

using TPair = std::pair<std::string, std::string>;
using TPairs = std::set<TPair>;

// --- CSV out -------------------------------------------------------------------------------------

// A CSV file written to "<path>.tmp" (mode 0600) and renamed over <path> once complete, so that a
// failed export never leaves a half file under the real name. The temporary file is made afresh
// (O_EXCL, O_NOFOLLOW): one planted under that name, or a link there, would otherwise receive the
// export, hashes and all.
class TCsvWriter {
 public:
  explicit TCsvWriter(fs::path path) : FPath(std::move(path)), FTemp(FPath.string() + ".tmp") {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(FTemp.c_str(), kFlags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlink(FTemp.c_str()) == 0)  // left by a failed run
      fd = ::open(FTemp.c_str(), kFlags, 0600);
    if (fd < 0 || !(FFile = ::fdopen(fd, "wb"))) {
      if (fd >= 0) ::close(fd);
      Fail();
    }
  }
  ~TCsvWriter() {
    if (FFile) {
      std::fclose(FFile);
      ::unlink(FTemp.c_str());
    }
  }
  TCsvWriter(const TCsvWriter&) = delete;
  TCsvWriter& operator=(const TCsvWriter&) = delete;

  void Row(const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i && std::fputc(',', FFile) == EOF) Fail();
      if (csv_fwrite(FFile, fields[i].data(), fields[i].size()) != 0) Fail();
    }
    if (std::fputs("\r\n", FFile) == EOF) Fail();
  }
  void Finish() {
    const bool ok = std::fflush(FFile) == 0 && ::fsync(::fileno(FFile)) == 0;
    const int closed = std::fclose(FFile);
    FFile = nullptr;
    if (!ok || closed != 0 || std::rename(FTemp.c_str(), FPath.c_str()) != 0) {
      const int e = errno;
      ::unlink(FTemp.c_str());
      errno = e;
      Fail();
    }
  }

 private:
  [[noreturn]] void Fail() const {
    throw Exception("Can't write " + FPath.string() + ": " + std::strerror(errno));
  }
  fs::path FPath;
  std::string FTemp;
  FILE* FFile = nullptr;
};

// --- CSV in --------------------------------------------------------------------------------------

struct TCsvTable {
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;  // Rows[i] is record i + 2 (the header is 1)
};

struct TCsvReadState {
  TCsvTable* Table;
  std::vector<std::string> Current;
  bool HaveHeader = false;
};

void OnField(void* data, std::size_t len, void* state) {
  auto* s = static_cast<TCsvReadState*>(state);
  s->Current.emplace_back(static_cast<const char*>(data), len);
}

void OnRowEnd(int, void* state) {
  auto* s = static_cast<TCsvReadState*>(state);
  if (!s->HaveHeader) {
    s->Table->Header = std::move(s->Current);
    s->HaveHeader = true;
  } else {
    s->Table->Rows.push_back(std::move(s->Current));
  }
  s->Current.clear();
}

// The whole file, or Exception "<file>: <libcsv's reason> (row N)." when it is no valid CSV.
TCsvTable ReadCsv(const fs::path& path) {
  TCsvTable table;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Exception("Can't read " + path.string() + ": " + std::strerror(errno));
  csv_parser p;
  csv_init(&p, CSV_STRICT | CSV_STRICT_FINI);
  TCsvReadState state{&table, {}, false};
  char buf[1 << 16];
  bool failed = false;
  std::size_t n;
  while (!failed && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    failed = csv_parse(&p, buf, n, OnField, OnRowEnd, &state) != n;
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (!failed && !readError) failed = csv_fini(&p, OnField, OnRowEnd, &state) != 0;
  const int error = csv_error(&p);
  csv_free(&p);
  if (readError) throw Exception("Can't read " + path.string());
  if (failed)
    throw Exception(path.filename().string() + ": " + csv_strerror(error) + " (row " +
                    std::to_string(table.Rows.size() + (state.HaveHeader ? 2 : 1)) + ").");
  // A byte order mark some spreadsheets write is not part of the first column's name.
  if (!table.Header.empty() && table.Header[0].starts_with("\xEF\xBB\xBF"))
    table.Header[0].erase(0, 3);
  return table;
}

// --- The database's side -------------------------------------------------------------------------

struct TUserRecord {
  std::string FullName;  // null reads as ""
  bool Enabled = false;
  std::string Hash;
};

struct TModelState {
  std::unordered_map<std::string, TUserRecord> Users;
  std::unordered_map<std::string, std::string> Groups;  // name -> description
  std::unordered_set<std::string> Permissions;
  TPairs Members, UserGrants, GroupGrants;
  // By link file, the end times of the rows that have one (Expiry.h's stored form).
  std::map<std::string, std::map<TPair, std::string>> Ends;
  std::string EndOf(const std::string& file, const TPair& p) const {
    auto f = Ends.find(file);
    if (f == Ends.end()) return "";
    auto e = f->second.find(p);
    return e == f->second.end() ? "" : e->second;
  }
};

std::string Text(const TValue& v) { return v.IsNull() ? std::string() : v.ToString(); }

// The (a, b) rows of a link table, and into ends those that have an end time (the third column).
TPairs ReadPairs(TSQLConnection* c, const std::string& sql, std::map<TPair, std::string>& ends) {
  TPairs out;
  for (const TSqlRow& r : c->Select(sql)) {
    auto at = out.emplace(Text(r[0]), Text(r[1])).first;
    if (r.size() > 2 && !Text(r[2]).empty()) ends[*at] = Text(r[2]);
  }
  return out;
}

TModelState ReadState(TSQLConnection* c, bool hashes) {
  TModelState s;
  for (const TSqlRow& r :
       c->Select(hashes ? "SELECT user_name, full_name, enabled, password_hash FROM users"
                        : "SELECT user_name, full_name, enabled FROM users"))
    s.Users[Text(r[0])] =
        TUserRecord{Text(r[1]), ValueFlag(r[2], ftBoolean), hashes ? Text(r[3]) : std::string()};
  for (const TSqlRow& r : c->Select("SELECT group_name, description FROM usergroups"))
    s.Groups[Text(r[0])] = Text(r[1]);
  for (const TSqlRow& r : c->Select("SELECT permission_name FROM permissions"))
    s.Permissions.insert(Text(r[0]));
  s.Members = ReadPairs(c, "SELECT user_name, group_name, valid_until FROM group_members",
                        s.Ends[kMembersFile]);
  s.UserGrants =
      ReadPairs(c, "SELECT user_name, permission_name, valid_until FROM user_permissions",
                s.Ends[kUserGrantsFile]);
  s.GroupGrants =
      ReadPairs(c, "SELECT group_name, permission_name, valid_until FROM group_permissions",
                s.Ends[kGroupGrantsFile]);
  return s;
}

// Whether an enabled user holds Permission directly or through a group, in a model whose links
// name only users and groups that exist in it.
bool SomeoneHolds(const std::unordered_map<std::string, bool>& enabled, const TPairs& members,
                  const TPairs& userGrants, const TPairs& groupGrants, const std::string& perm) {
  const auto on = [&](const std::string& u) {
    auto it = enabled.find(u);
    return it != enabled.end() && it->second;
  };
  for (const auto& [u, p] : userGrants)
    if (p == perm && on(u)) return true;
  std::unordered_set<std::string> groups;
  for (const auto& [g, p] : groupGrants)
    if (p == perm) groups.insert(g);
  if (groups.empty()) return false;
  for (const auto& [u, g] : members)
    if (groups.count(g) && on(u)) return true;
  return false;
}

// --- Planning ------------------------------------------------------------------------------------

struct TUserChange {
  std::string Name;
  std::optional<std::string> FullName;
  std::optional<bool> Enabled;
  std::optional<std::string> Hash;
};

struct TChanges {
  std::vector<TUserChange> AddUsers, EditUsers;
  std::vector<std::string> RemoveUsers;
  std::vector<TPair> AddGroups, EditGroups;  // name, description
  std::vector<std::string> RemoveGroups;
  std::vector<TPair> AddMembers, RemoveMembers, AddUserGrants, RemoveUserGrants, AddGroupGrants,
      RemoveGroupGrants;
  // By link file: the end times of added rows that have one, and stored rows given another.
  std::map<std::string, std::map<TPair, std::string>> AddEnds;
  std::map<std::string, std::vector<std::pair<TPair, std::string>>> NewEnds;
};

// A column of a file: its header name, how its values are checked, and whether it must be there.
enum class TKind { Name, Description, Flag, Hash, EndTime };
struct TColumn {
  const char* Header;
  TKind Kind;
  const char* What;  // "user name", "full name", for the core's messages
  bool Required;
};

const std::vector<TColumn>& ColumnsOf(const std::string& file) {
  static const std::map<std::string, std::vector<TColumn>> kColumns = {
      {kUsersFile,
       {{"user_name", TKind::Name, "user name", true},
        {"full_name", TKind::Description, "full name", false},
        {"enabled", TKind::Flag, "enabled value", false},
        {"password_hash", TKind::Hash, "password hash", false}}},
      {kGroupsFile,
       {{"group_name", TKind::Name, "group name", true},
        {"description", TKind::Description, "group description", false}}},
      {kMembersFile,
       {{"user_name", TKind::Name, "user name", true},
        {"group_name", TKind::Name, "group name", true},
        {"valid_until", TKind::EndTime, "end time", false}}},
      {kUserGrantsFile,
       {{"user_name", TKind::Name, "user name", true},
        {"permission_name", TKind::Name, "permission name", true},
        {"valid_until", TKind::EndTime, "end time", false}}},
      {kGroupGrantsFile,
       {{"group_name", TKind::Name, "group name", true},
        {"permission_name", TKind::Name, "permission name", true},
        {"valid_until", TKind::EndTime, "end time", false}}},
  };
  return kColumns.at(file);
}

// One row of a file after the checks of its own values: the values by column, or the first fault.
// Kept small (the file's own field vector, moved), as a large import holds hundreds of thousands.
struct TCheckedRow {
  std::vector<std::string> Values;  // by ColumnsOf index; "" for a column the file lacks
  unsigned Present = 0;             // bit i: the file has column i
  std::string Fault;
  std::optional<std::string> Get(std::size_t i) const {
    if (!(Present & (1u << i))) return std::nullopt;
    return Values[i];
  }
};

class TPlanner {
 public:
  TPlanner(TSQLConnection* c, const fs::path& dir, const TImportOptions& o)
      : FConnection(c), FDir(dir), FOptions(o) {}

  TImportPlan Run(TChanges& changes) {
    TImportPlan plan;
    std::vector<std::string> files;
    for (const char* name : kFiles)
      if (fs::exists(FDir / name)) files.push_back(name);
    if (files.empty())
      throw Exception("The folder " + FDir.string() + " holds none of " + kUsersFile + ", " +
                      kGroupsFile + ", " + kMembersFile + ", " + kUserGrantsFile + ", " +
                      kGroupGrantsFile + ".");
    FState = ReadState(FConnection, true);
    // One file's text at a time: it is gone once its rows are checked.
    for (const std::string& name : files) {
      plan.Counts[name];
      Check(name, ReadCsv(FDir / name), plan);
    }
    // Sized once: growing these by doubling would hold the old and the new block at once.
    std::size_t rows = 0;
    for (const auto& [name, checked] : FChecked) rows += checked.size();
    plan.Rows.reserve(rows + 16);
    const auto sized = [&](const char* file, std::vector<TPair>& v) {
      if (auto it = FChecked.find(file); it != FChecked.end()) v.reserve(it->second.size());
    };
    sized(kMembersFile, changes.AddMembers);
    sized(kUserGrantsFile, changes.AddUserGrants);
    sized(kGroupGrantsFile, changes.AddGroupGrants);
    if (auto it = FChecked.find(kUsersFile); it != FChecked.end())
      changes.AddUsers.reserve(it->second.size());
    NoteAdministrationGroups();
    PlanUsers(plan, changes);
    FChecked.erase(kUsersFile);
    PlanGroups(plan, changes);
    FChecked.erase(kGroupsFile);
    PlanLinks(kMembersFile, FState.Members, plan, changes.AddMembers, changes.RemoveMembers,
              changes);
    FChecked.erase(kMembersFile);
    PlanLinks(kUserGrantsFile, FState.UserGrants, plan, changes.AddUserGrants,
              changes.RemoveUserGrants, changes);
    FChecked.erase(kUserGrantsFile);
    PlanLinks(kGroupGrantsFile, FState.GroupGrants, plan, changes.AddGroupGrants,
              changes.RemoveGroupGrants, changes);
    FChecked.erase(kGroupGrantsFile);
    // Links were judged as they were planned; a user or group record is judged by its name.
    for (TImportRow& r : plan.Rows)
      if ((r.File == kUsersFile || r.File == kGroupsFile) &&
          (r.Outcome == "added" || r.Outcome == "changed" || r.Outcome == "removed"))
        if (std::string why = Judged(r.File, r.Key, ""); !why.empty()) {
          r.Outcome = "refused";
          r.Message = why;
        }
    CheckAdministrator(plan);
    for (const TImportRow& r : plan.Rows) {
      if (r.File.empty()) continue;
      TImportCounts& n = plan.Counts[r.File];
      if (r.Outcome == "added") ++n.Added;
      if (r.Outcome == "changed") ++n.Changed;
      if (r.Outcome == "unchanged") ++n.Unchanged;
      if (r.Outcome == "removed") ++n.Removed;
      if (r.Outcome == "refused") ++n.Refused;
    }
    return plan;
  }

 private:
  // A file's header and rows checked against its columns; the rows' results go to FChecked.
  void Check(const std::string& file, TCsvTable table, TImportPlan& plan) {
    const std::vector<TColumn>& columns = ColumnsOf(file);
    std::vector<int> columnOf(table.Header.size(), -1);  // header position -> ColumnsOf index
    std::vector<bool> seen(columns.size(), false);
    bool headerOk = true;
    const auto fault = [&](const std::string& message) {
      plan.Rows.push_back({file, 1, "", "refused", message});
      headerOk = false;
    };
    for (std::size_t h = 0; h < table.Header.size(); ++h) {
      const std::string& title = table.Header[h];
      auto c = std::find_if(columns.begin(), columns.end(),
                            [&](const TColumn& col) { return title == col.Header; });
      if (c == columns.end()) {
        fault("The column \"" + title + "\" is not one of this file's.");
        continue;
      }
      const std::size_t index = static_cast<std::size_t>(c - columns.begin());
      if (seen[index]) fault("The column \"" + title + "\" appears twice.");
      seen[index] = true;
      columnOf[h] = static_cast<int>(index);
    }
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c].Required && !seen[c])
        fault(std::string("The column \"") + columns[c].Header + "\" is missing.");
    std::vector<TCheckedRow>& out = FChecked[file];
    if (!headerOk) return;
    unsigned present = 0;
    bool inOrder = table.Header.size() == columns.size();
    for (std::size_t h = 0; h < table.Header.size(); ++h) {
      present |= 1u << columnOf[h];
      inOrder = inOrder && columnOf[h] == static_cast<int>(h);
    }
    out.reserve(table.Rows.size());
    for (std::vector<std::string>& fields : table.Rows) {
      TCheckedRow row;
      row.Present = present;
      if (fields.size() != table.Header.size()) {
        row.Values.resize(columns.size());
        row.Fault = "The row holds " + std::to_string(fields.size()) +
                    " values where the header names " + std::to_string(table.Header.size()) +
                    " columns.";
        out.push_back(std::move(row));
        continue;
      }
      for (std::size_t h = 0; h < fields.size() && row.Fault.empty(); ++h) {
        const TColumn& col = columns[static_cast<std::size_t>(columnOf[h])];
        std::string& value = fields[h];
        try {
          switch (col.Kind) {
            case TKind::Name:
              value = CheckedName(value, col.What);
              break;
            case TKind::Description:
              if (!IsValidUtf8(value))
                throw Exception(std::string("The ") + col.What + " is not valid text.");
              CheckDescription(value, col.What);
              break;
            case TKind::Flag:
              if (!value.empty() && FlagTextLike(value, true).empty())
                throw Exception("The enabled value \"" + value + "\" is neither true nor false.");
              break;
            case TKind::Hash:
              if (!value.empty() && !TvexPasswordHasher::LooksLikeHash(value))
                throw Exception("The password hash is not an argon2id hash.");
              break;
            case TKind::EndTime:
              if (!value.empty()) {
                const std::optional<std::string> end = ParseEndTime(value);
                if (!end) throw Exception(BadEndTimeMessage(value));
                value = *end;
              }
              break;
          }
        } catch (const Exception& e) {
          row.Fault = e.Message();
        }
      }
      if (inOrder) {
        row.Values = std::move(fields);
      } else {
        row.Values.resize(columns.size());
        for (std::size_t h = 0; h < fields.size(); ++h)
          row.Values[static_cast<std::size_t>(columnOf[h])] = std::move(fields[h]);
      }
      out.push_back(std::move(row));
    }
  }

  static std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

  // Hands each row of a users or groups file (what: "user" or "group") to plan(number, row) with
  // its line number (the header is line 1), unless the row failed its own checks or names a
  // record an earlier row named: those are planned as refused here.
  template <typename Plan>
  static void EachRecordRow(const char* file, const char* what,
                            const std::vector<TCheckedRow>& rows, TImportPlan& plan, Plan each) {
    std::unordered_map<std::string, long long> rowOf;
    long long number = 1;
    for (const TCheckedRow& row : rows) {
      ++number;
      const std::string& name = row.Values[0];
      if (!row.Fault.empty()) {
        plan.Rows.push_back({file, number, name, "refused", row.Fault});
        continue;
      }
      auto [dup, fresh] = rowOf.emplace(name, number);
      if (!fresh) {
        plan.Rows.push_back({file, number, name, "refused",
                             std::string("The ") + what + " " + Quoted(name) +
                                 " is already on row " + std::to_string(dup->second) + "."});
        continue;
      }
      each(number, row);
    }
  }

  // The stored records the file's final set lacks, in name order, each planned as removed; the
  // names to remove are the answer.
  template <typename Stored, typename Final>
  static std::vector<std::string> PlanRemovals(const char* file, const Stored& stored,
                                               const Final& final, TImportPlan& plan) {
    std::vector<std::string> gone;
    for (const auto& entry : stored)
      if (!final.count(entry.first)) gone.push_back(entry.first);
    std::sort(gone.begin(), gone.end());
    for (const std::string& name : gone) plan.Rows.push_back({file, 0, name, "removed", ""});
    return gone;
  }

  void PlanUsers(TImportPlan& plan, TChanges& changes) {
    auto it = FChecked.find(kUsersFile);
    for (const auto& [name, rec] : FState.Users) FFinalUsers[name] = rec.Enabled;
    if (it == FChecked.end()) return;
    if (FOptions.RemoveMissing) FFinalUsers.clear();
    EachRecordRow(
        kUsersFile, "user", it->second, plan,
        [&](long long number, const TCheckedRow& row) { PlanUser(number, row, plan, changes); });
    if (FOptions.RemoveMissing)
      changes.RemoveUsers = PlanRemovals(kUsersFile, FState.Users, FFinalUsers, plan);
  }

  void PlanGroups(TImportPlan& plan, TChanges& changes) {
    auto it = FChecked.find(kGroupsFile);
    for (const auto& [name, d] : FState.Groups) FFinalGroups.insert(name);
    if (it == FChecked.end()) return;
    if (FOptions.RemoveMissing) FFinalGroups.clear();
    EachRecordRow(
        kGroupsFile, "group", it->second, plan,
        [&](long long number, const TCheckedRow& row) { PlanGroup(number, row, plan, changes); });
    if (FOptions.RemoveMissing)
      changes.RemoveGroups = PlanRemovals(kGroupsFile, FState.Groups, FFinalGroups, plan);
  }

  // One row of the users file (line number): added, changed or unchanged.
  void PlanUser(long long number, const TCheckedRow& row, TImportPlan& plan, TChanges& changes) {
    const std::string& name = row.Values[0];
    TUserChange change{name, row.Get(1), std::nullopt, std::nullopt};
    if (!row.Values[2].empty()) change.Enabled = ValueFlag(TValue(row.Values[2]), ftString);
    if (!row.Values[3].empty()) change.Hash = row.Values[3];
    auto stored = FState.Users.find(name);
    if (stored == FState.Users.end()) {
      if (!change.Enabled) change.Enabled = true;
      FFinalUsers[name] = *change.Enabled;
      std::string note;
      if (!change.Hash) {
        note = "no password";
        plan.UsersWithoutPassword.push_back(name);
      }
      plan.Rows.push_back({kUsersFile, number, name, "added", note});
      changes.AddUsers.push_back(std::move(change));
      return;
    }
    const TUserRecord& was = stored->second;
    std::vector<std::string> fields;
    if (change.FullName && *change.FullName != was.FullName)
      fields.push_back("full_name");
    else
      change.FullName.reset();
    if (change.Enabled && *change.Enabled != was.Enabled)
      fields.push_back("enabled");
    else
      change.Enabled.reset();
    if (change.Hash && *change.Hash != was.Hash)
      fields.push_back("password_hash");
    else
      change.Hash.reset();
    FFinalUsers[name] = change.Enabled.value_or(was.Enabled);
    if (fields.empty()) {
      plan.Rows.push_back({kUsersFile, number, name, "unchanged", ""});
      return;
    }
    std::string note;
    for (const std::string& f : fields) note += (note.empty() ? "" : ", ") + f;
    plan.Rows.push_back({kUsersFile, number, name, "changed", note});
    changes.EditUsers.push_back(std::move(change));
  }

  // One row of the groups file (line number): added, changed or unchanged.
  void PlanGroup(long long number, const TCheckedRow& row, TImportPlan& plan, TChanges& changes) {
    const std::string& name = row.Values[0];
    FFinalGroups.insert(name);
    auto stored = FState.Groups.find(name);
    const std::string& description = row.Values[1];
    if (stored == FState.Groups.end()) {
      plan.Rows.push_back({kGroupsFile, number, name, "added", ""});
      changes.AddGroups.emplace_back(name, description);
    } else if (row.Get(1) && description != stored->second) {
      plan.Rows.push_back({kGroupsFile, number, name, "changed", "description"});
      changes.EditGroups.emplace_back(name, description);
    } else {
      plan.Rows.push_back({kGroupsFile, number, name, "unchanged", ""});
    }
  }

  // The final links of one table that bear on the administration permission go to FFinal[file]
  // (only those: the whole tables would double a large import's memory); links of removed users
  // and groups go with them (the schema cascades), unlisted.
  void PlanLinks(const std::string& file, const TPairs& stored, TImportPlan& plan,
                 std::vector<TPair>& add, std::vector<TPair>& remove, TChanges& changes) {
    const bool firstIsUser = file != kGroupGrantsFile;
    const bool secondIsGroup = file == kMembersFile;
    const auto known = [&](const TPair& p) {
      const bool a = firstIsUser ? FFinalUsers.count(p.first) > 0 : FFinalGroups.count(p.first) > 0;
      const bool b =
          secondIsGroup ? FFinalGroups.count(p.second) > 0 : FState.Permissions.count(p.second) > 0;
      return a && b;
    };
    const std::string& admin = FOptions.AdministrationPermission;
    const auto bears = [&](const TPair& p) {
      return !admin.empty() &&
             (secondIsGroup ? FAdministrationGroups.count(p.second) > 0 : p.second == admin);
    };
    TPairs& final = FFinal[file];
    auto it = FChecked.find(file);
    // A row with an end time never keeps the model administered (as in the core's guard).
    if (it == FChecked.end() || !FOptions.RemoveMissing)
      for (const TPair& p : stored)
        if (bears(p) && known(p) && FState.EndOf(file, p).empty()) final.insert(p);
    if (it == FChecked.end()) return;
    const char* kind = secondIsGroup ? "membership" : "grant";
    const std::vector<TCheckedRow>& rows = it->second;
    // The rows in name order as indices (a map of a large file's pairs would cost as much again as
    // the rows themselves): equal pairs are neighbours, the earliest row first.
    const auto pairOf = [&](std::uint32_t i) {
      return std::tie(rows[i].Values[0], rows[i].Values[1]);
    };
    std::vector<std::uint32_t> order;
    order.reserve(rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i)
      if (rows[i].Fault.empty()) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return pairOf(a) < pairOf(b); });
    constexpr std::uint32_t kFirst = UINT32_MAX;
    std::vector<std::uint32_t> firstOf(rows.size(), kFirst);  // a repeated row: the first's index
    for (std::size_t k = 1; k < order.size(); ++k)
      if (pairOf(order[k - 1]) == pairOf(order[k]))
        firstOf[order[k]] = firstOf[order[k - 1]] != kFirst ? firstOf[order[k - 1]] : order[k - 1];
    const auto inFile = [&](const TPair& p) {
      auto at = std::lower_bound(
          order.begin(), order.end(), p,
          [&](std::uint32_t a, const TPair& q) { return pairOf(a) < std::tie(q.first, q.second); });
      return at != order.end() && pairOf(*at) == std::tie(p.first, p.second);
    };
    long long number = 1;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      const TCheckedRow& row = rows[i];
      ++number;
      const TPair p{row.Values[0], row.Values[1]};
      const std::string key = p.first + " / " + p.second;
      std::string fault = row.Fault;
      if (fault.empty()) {
        if (firstIsUser ? !FFinalUsers.count(p.first) : !FFinalGroups.count(p.first))
          fault = std::string("There is no ") + (firstIsUser ? "user " : "group ") +
                  Quoted(p.first) + ".";
        else if (secondIsGroup ? !FFinalGroups.count(p.second)
                               : !FState.Permissions.count(p.second))
          fault = std::string("There is no ") + (secondIsGroup ? "group " : "permission ") +
                  Quoted(p.second) + ".";
      }
      if (fault.empty() && firstOf[i] != kFirst)
        fault = std::string("The ") + kind + " " + Quoted(key) + " is already on row " +
                std::to_string(firstOf[i] + 2) + ".";
      if (!fault.empty()) {
        plan.Rows.push_back({file, number, key, "refused", fault});
        continue;
      }
      // Without the column the stored end time stays.
      const std::optional<std::string> given = row.Get(2);
      const std::string storedEnd = FState.EndOf(file, p);
      const std::string end = given ? *given : storedEnd;
      if (bears(p) && end.empty()) final.insert(p);
      if (bears(p) && !end.empty()) final.erase(p);
      if (stored.count(p) && end == storedEnd) {
        plan.Rows.push_back({file, number, key, "unchanged", ""});
      } else if (std::string why = Judged(file, p.first, p.second); !why.empty()) {
        plan.Rows.push_back({file, number, key, "refused", why});
      } else if (stored.count(p)) {
        plan.Rows.push_back({file, number, key, "changed", ""});
        changes.NewEnds[file].emplace_back(p, end);
      } else {
        plan.Rows.push_back({file, number, key, "added", ""});
        add.push_back(p);
        if (!end.empty()) changes.AddEnds[file][p] = end;
      }
    }
    if (!FOptions.RemoveMissing) return;
    for (const TPair& p : stored)
      if (known(p) && !inFile(p)) {
        if (std::string why = Judged(file, p.first, p.second); !why.empty()) {
          plan.Rows.push_back({file, 0, p.first + " / " + p.second, "refused", why});
          continue;
        }
        plan.Rows.push_back({file, 0, p.first + " / " + p.second, "removed", ""});
        remove.push_back(p);
      }
  }

  std::string Judged(const std::string& file, const std::string& first,
                     const std::string& second) const {
    return FOptions.Judge ? FOptions.Judge(file, first, second) : std::string();
  }

  // The groups that hold the administration permission now or may after the import.
  void NoteAdministrationGroups() {
    const std::string& admin = FOptions.AdministrationPermission;
    for (const auto& [g, p] : FState.GroupGrants)
      if (p == admin) FAdministrationGroups.insert(g);
    auto it = FChecked.find(kGroupGrantsFile);
    if (it != FChecked.end())
      for (const TCheckedRow& row : it->second)
        if (row.Values.size() > 1 && row.Values[1] == admin)
          FAdministrationGroups.insert(row.Values[0]);
  }

  void CheckAdministrator(TImportPlan& plan) {
    const std::string& admin = FOptions.AdministrationPermission;
    if (admin.empty()) return;
    std::unordered_map<std::string, bool> before;
    for (const auto& [name, rec] : FState.Users) before[name] = rec.Enabled;
    const auto lasting = [&](const char* file, const TPairs& rows) {
      TPairs out;
      for (const TPair& p : rows)
        if (FState.EndOf(file, p).empty()) out.insert(p);
      return out;
    };
    if (!SomeoneHolds(before, lasting(kMembersFile, FState.Members),
                      lasting(kUserGrantsFile, FState.UserGrants),
                      lasting(kGroupGrantsFile, FState.GroupGrants), admin))
      return;  // nobody holds it now for good: nothing to keep
    if (SomeoneHolds(FFinalUsers, FFinal[kMembersFile], FFinal[kUserGrantsFile],
                     FFinal[kGroupGrantsFile], admin))
      return;
    TvexSecurityManager manager(nullptr);
    manager.SetAdministrationPermission(admin);
    plan.Rows.push_back({"", 0, "", "refused", manager.LastAdministratorMessage()});
  }

  TSQLConnection* FConnection;
  fs::path FDir;
  const TImportOptions& FOptions;
  TModelState FState;
  std::map<std::string, std::vector<TCheckedRow>> FChecked;
  std::unordered_map<std::string, bool> FFinalUsers;  // name -> enabled
  std::unordered_set<std::string> FFinalGroups;
  std::map<std::string, TPairs> FFinal;  // by link file, what bears on the administrators
  std::unordered_set<std::string> FAdministrationGroups;
};

// --- Applying ------------------------------------------------------------------------------------

// Inserts rows of Width values each, many to a statement: one statement per row would spend most
// of a large import preparing statements.
// How far Apply has come, for TImportOptions::Progress.
struct TApplyProgress {
  const std::function<void(long long, long long)>& Report;
  long long Done = 0;
  long long Total = 0;
  void Add(long long rows) {
    Done += rows;
    if (Report) Report(Done, Total);
  }
};

void InsertMany(TSQLConnection* c, const std::string& head, const std::string& tuple,
                std::size_t width, const std::vector<TValue>& values, TApplyProgress& progress) {
  constexpr std::size_t kRowsPerStatement = 200;
  const std::size_t rows = values.size() / width;
  for (std::size_t first = 0; first < rows; first += kRowsPerStatement) {
    const std::size_t n = std::min(kRowsPerStatement, rows - first);
    std::string sql = head;
    for (std::size_t i = 0; i < n; ++i) sql += (i ? ", " : " ") + tuple;
    std::vector<TValue> params(values.begin() + static_cast<std::ptrdiff_t>(first * width),
                               values.begin() + static_cast<std::ptrdiff_t>((first + n) * width));
    c->ExecSQL(sql, params);
    progress.Add(static_cast<long long>(n));
  }
}

void InsertPairs(TSQLConnection* c, const std::string& table, const std::string& a,
                 const std::string& b, const std::vector<TPair>& pairs,
                 const std::map<TPair, std::string>& ends, TApplyProgress& progress) {
  std::vector<TValue> values;
  values.reserve(pairs.size() * 3);
  for (const TPair& p : pairs) {
    values.emplace_back(p.first);
    values.emplace_back(p.second);
    auto e = ends.find(p);
    values.push_back(e == ends.end() ? TValue() : TValue(e->second));
  }
  InsertMany(c, "INSERT INTO " + table + " (" + a + ", " + b + ", valid_until) VALUES", "(?, ?, ?)",
             3, values, progress);
}

void UpdateEnds(TSQLConnection* c, const std::string& table, const std::string& a,
                const std::string& b, const std::vector<std::pair<TPair, std::string>>& ends,
                TApplyProgress& progress) {
  const std::string sql =
      "UPDATE " + table + " SET valid_until = ? WHERE " + a + " = ? AND " + b + " = ?";
  for (const auto& [p, end] : ends) {
    c->ExecSQL(sql, {end.empty() ? TValue() : TValue(end), TValue(p.first), TValue(p.second)});
    progress.Add(1);
  }
}

void DeletePairs(TSQLConnection* c, const std::string& table, const std::string& a,
                 const std::string& b, const std::vector<TPair>& pairs, TApplyProgress& progress) {
  const std::string sql = "DELETE FROM " + table + " WHERE " + a + " = ? AND " + b + " = ?";
  for (const TPair& p : pairs) {
    c->ExecSQL(sql, {TValue(p.first), TValue(p.second)});
    progress.Add(1);
  }
}

std::size_t EndsToChange(const TChanges& ch) {
  std::size_t n = 0;
  for (const auto& [file, ends] : ch.NewEnds) n += ends.size();
  return n;
}

long long RowsToWrite(const TChanges& ch) {
  return static_cast<long long>(
      ch.AddUsers.size() + ch.EditUsers.size() + ch.RemoveUsers.size() + ch.AddGroups.size() +
      ch.EditGroups.size() + ch.RemoveGroups.size() + ch.AddMembers.size() +
      ch.RemoveMembers.size() + ch.AddUserGrants.size() + ch.RemoveUserGrants.size() +
      ch.AddGroupGrants.size() + ch.RemoveGroupGrants.size() + EndsToChange(ch));
}

void Apply(TSQLConnection* c, const TChanges& ch,
           const std::function<void(long long, long long)>& report) {
  TApplyProgress progress{report, 0, RowsToWrite(ch)};
  progress.Add(0);
  DeletePairs(c, "group_members", "user_name", "group_name", ch.RemoveMembers, progress);
  DeletePairs(c, "user_permissions", "user_name", "permission_name", ch.RemoveUserGrants, progress);
  DeletePairs(c, "group_permissions", "group_name", "permission_name", ch.RemoveGroupGrants,
              progress);
  for (const std::string& u : ch.RemoveUsers) {
    c->ExecSQL("DELETE FROM users WHERE user_name = ?", {TValue(u)});
    progress.Add(1);
  }
  for (const std::string& g : ch.RemoveGroups) {
    c->ExecSQL("DELETE FROM usergroups WHERE group_name = ?", {TValue(g)});
    progress.Add(1);
  }

  const bool pg = c->Driver() != "sqlite";
  const std::string now = pg ? "CURRENT_DATE, LOCALTIME(0)"
                             : "date('now', 'localtime'), "
                               "time('now', 'localtime')";
  std::vector<TValue> users;
  users.reserve(ch.AddUsers.size() * 4);
  for (const TUserChange& u : ch.AddUsers) {
    users.emplace_back(u.Name);
    users.push_back(u.FullName ? TValue(*u.FullName) : TValue());
    users.push_back(u.Hash ? TValue(*u.Hash) : TValue());
    users.emplace_back(u.Enabled.value_or(true));
  }
  InsertMany(c,
             "INSERT INTO users (user_name, full_name, password_hash, enabled, access_count, "
             "created_date, created_time) VALUES",
             "(?, ?, ?, ?, 0, " + now + ")", 4, users, progress);
  for (const TUserChange& u : ch.EditUsers) {
    if (u.FullName)
      c->ExecSQL("UPDATE users SET full_name = ? WHERE user_name = ?", {*u.FullName, u.Name});
    if (u.Enabled)
      c->ExecSQL("UPDATE users SET enabled = ? WHERE user_name = ?", {*u.Enabled, u.Name});
    if (u.Hash)
      c->ExecSQL("UPDATE users SET password_hash = ? WHERE user_name = ?", {*u.Hash, u.Name});
    progress.Add(1);
  }
  std::vector<TValue> groups;
  for (const TPair& g : ch.AddGroups) {
    groups.emplace_back(g.first);
    groups.emplace_back(g.second);
  }
  InsertMany(c, "INSERT INTO usergroups (group_name, description) VALUES", "(?, ?)", 2, groups,
             progress);
  for (const TPair& g : ch.EditGroups) {
    c->ExecSQL("UPDATE usergroups SET description = ? WHERE group_name = ?", {g.second, g.first});
    progress.Add(1);
  }

  const auto ends = [&](const char* file) -> const std::map<TPair, std::string>& {
    static const std::map<TPair, std::string> kNone;
    auto it = ch.AddEnds.find(file);
    return it == ch.AddEnds.end() ? kNone : it->second;
  };
  InsertPairs(c, "group_members", "user_name", "group_name", ch.AddMembers, ends(kMembersFile),
              progress);
  InsertPairs(c, "user_permissions", "user_name", "permission_name", ch.AddUserGrants,
              ends(kUserGrantsFile), progress);
  InsertPairs(c, "group_permissions", "group_name", "permission_name", ch.AddGroupGrants,
              ends(kGroupGrantsFile), progress);
  const std::pair<const char*, std::array<const char*, 3>> tables[] = {
      {kMembersFile, {"group_members", "user_name", "group_name"}},
      {kUserGrantsFile, {"user_permissions", "user_name", "permission_name"}},
      {kGroupGrantsFile, {"group_permissions", "group_name", "permission_name"}}};
  for (const auto& [file, t] : tables)
    if (auto it = ch.NewEnds.find(file); it != ch.NewEnds.end())
      UpdateEnds(c, t[0], t[1], t[2], it->second, progress);
}

std::string NewBatchId() {
  if (sodium_init() < 0) throw Exception("The random number generator is not available.");
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Text for a terminal: control characters (C0, DEL, C1) as \xNN, so that a name in a file can't
// move the cursor or retitle the operator's window.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      const unsigned value = c1 ? static_cast<unsigned char>(text[++i]) : c;
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", value);
      out += hex;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

bool TImportPlan::Refused() const {
  return std::any_of(Rows.begin(), Rows.end(),
                     [](const TImportRow& r) { return r.Outcome == "refused"; });
}

TExportCounts ExportSecurityCsv(TSQLConnection* Connection, const std::string& Dir,
                                const TExportOptions& Options) {
  std::error_code ec;
  fs::create_directories(Dir, ec);
  if (ec) throw Exception("Can't write " + Dir + ": " + ec.message());
  TModelState s = ReadState(Connection, Options.WithHashes);
  TExportCounts counts;
  const fs::path dir(Dir);
  {
    std::vector<std::string> names;
    names.reserve(s.Users.size());
    for (const auto& [name, rec] : s.Users) names.push_back(name);
    TCsvWriter out(dir / kUsersFile);
    if (Options.WithHashes)
      out.Row({"user_name", "full_name", "enabled", "password_hash"});
    else
      out.Row({"user_name", "full_name", "enabled"});
    for (const std::string& name : Sorted(std::move(names))) {
      const TUserRecord& r = s.Users.at(name);
      if (Options.WithHashes)
        out.Row({name, r.FullName, r.Enabled ? "true" : "false", r.Hash});
      else
        out.Row({name, r.FullName, r.Enabled ? "true" : "false"});
    }
    out.Finish();
    counts[kUsersFile] = static_cast<long long>(s.Users.size());
  }
  {
    std::vector<std::string> names;
    for (const auto& [name, d] : s.Groups) names.push_back(name);
    TCsvWriter out(dir / kGroupsFile);
    out.Row({"group_name", "description"});
    for (const std::string& name : Sorted(std::move(names))) out.Row({name, s.Groups.at(name)});
    out.Finish();
    counts[kGroupsFile] = static_cast<long long>(s.Groups.size());
  }
  const auto pairs = [&](const char* file, const char* a, const char* b, const TPairs& rows) {
    TCsvWriter out(dir / file);
    // The end time column only where some row has one, so that a model without end times
    // exports as it always did.
    const bool ends = !s.Ends[file].empty();
    if (ends)
      out.Row({a, b, "valid_until"});
    else
      out.Row({a, b});
    for (const TPair& p : rows)  // a std::set: sorted already
      if (ends)
        out.Row({p.first, p.second, s.EndOf(file, p)});
      else
        out.Row({p.first, p.second});
    out.Finish();
    counts[file] = static_cast<long long>(rows.size());
  };
  pairs(kMembersFile, "user_name", "group_name", s.Members);
  pairs(kUserGrantsFile, "user_name", "permission_name", s.UserGrants);
  pairs(kGroupGrantsFile, "group_name", "permission_name", s.GroupGrants);
  return counts;
}

TImportPlan ImportSecurityCsv(TSQLConnection* Connection, const std::string& Dir,
                              const TImportOptions& Options, bool DryRun) {
  TChanges changes;
  if (DryRun) return TPlanner(Connection, Dir, Options).Run(changes);
  // SQLite cascades removals into the link tables only with foreign keys on, which can't be
  // switched inside a transaction.
  if (Connection->Driver() == "sqlite") Connection->ExecSQL("PRAGMA foreign_keys = ON");
  const std::string batch = NewBatchId();
  const std::string actor = Connection->AuditActor();
  Connection->SetAuditActor(Options.Actor + " (import " + batch + ")");
  // Left in reverse: the transaction ends (rolled back unless committed), then the actor is back.
  TScopeExit actorBack([Connection, &actor] {
    try {
      Connection->SetAuditActor(actor);
    } catch (...) {  // the import's own outcome is what the caller hears of
    }
  });
  TTransactionGuard transaction(Connection);
  // The plan judges the last administrator on what the database holds now; no guarded write of
  // another server may slip in between that judgement and the commit.
  TakeAdministrationLock(Connection);
  TImportPlan plan = TPlanner(Connection, Dir, Options).Run(changes);
  if (plan.Refused()) return plan;
  Apply(Connection, changes, Options.Progress);
  if (HasAuditTrail(Connection)) {
    nlohmann::json details = nlohmann::json::object();
    details["batch"] = batch;
    for (const auto& [file, n] : plan.Counts)
      details[file] = {{"added", n.Added}, {"changed", n.Changed}, {"removed", n.Removed}};
    WriteAuditEntry(Connection, kAuditImportApplied, batch, details.dump());
  }
  transaction.Commit();
  plan.BatchId = batch;
  plan.Applied = true;
  return plan;
}

void DescribeImport(const TImportPlan& Plan, std::ostream& Out) {
  for (const auto& [file, n] : Plan.Counts)
    Out << file << ": " << n.Added << " added, " << n.Changed << " changed, " << n.Removed
        << " removed, " << n.Unchanged << " unchanged, " << n.Refused << " refused\n";
  std::string line;
  for (const TImportRow& r : Plan.Rows) {
    if (r.Outcome == "unchanged") continue;
    if (r.File.empty()) {
      Out << Printable(r.Message) << "\n";
      continue;
    }
    line = r.File + (r.Row ? " row " + std::to_string(r.Row) : std::string()) + ": " + r.Outcome;
    if (!r.Key.empty()) line += " \"" + r.Key + "\"";
    if (!r.Message.empty()) line += " (" + r.Message + ")";
    Out << Printable(line) << "\n";
  }
}

std::string DescribeImport(const TImportPlan& Plan) {
  std::ostringstream out;
  DescribeImport(Plan, out);
  return out.str();
}

void WriteImportReport(const TImportPlan& Plan, const std::string& File) {
  TCsvWriter out{fs::path(File)};
  out.Row({"file", "row", "key", "outcome", "message"});
  for (const TImportRow& r : Plan.Rows)
    out.Row({r.File, r.Row ? std::to_string(r.Row) : std::string(), r.Key, r.Outcome, r.Message});
  out.Finish();
}

}  // namespace kalvo::core
