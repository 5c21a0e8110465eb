// SPDX-License-Identifier: Apache-2.0
// The cost of enforcing a form's policies at a request, on a SQLite security model of 500
// permissions with 50 policies on one form: when nothing changed (the common case; goal <= 20 us),
// after another session changed one of the user's grants, and after it changed a policy.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <kalvo/core-contract/FormPolicy.h>
#include <kalvo/core-contract/GroupBindary.h>
#include <kalvo/core-contract/PermissionBindary.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/core-contract/SecurityManager.h>
#include <kalvo/core-contract/UserBindary.h>
#include <kalvo/platform/classes/Publish.h>
#include <kalvo/platform/db/SqlConnection.h>

// A control as far as enforcement sees one: Enabled and Visible.
class TBenchControl : public TComponent {
  KALVO_CLASS(TBenchControl, TComponent)
  explicit TBenchControl(TComponent* AOwner) : TComponent(AOwner) {}
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }

 private:
  bool FVisible = true, FEnabled = true;
};
KALVO_PUBLISH(TBenchControl) {
  c.Property("Visible", &TBenchControl::Visible, &TBenchControl::SetVisible, true);
  c.Property("Enabled", &TBenchControl::Enabled, &TBenchControl::SetEnabled, true);
}

namespace {

constexpr int kPermissions = 500, kPolicies = 50;
const char* const kForm = "BenchForm";

std::string Permission(int i) { return "Permission " + std::to_string(i); }

// One session: a connection, the six tables, a signed-in manager, a form of 50 controls.
struct TSession {
  std::unique_ptr<TComponent> Owner{new TComponent(nullptr)};
  TvexSecurityManager* Manager = nullptr;
  TComponent* Form = nullptr;
  TvexFormPolicy* Policy = nullptr;

  explicit TSession(const std::string& file) {
    auto* connection = new TSQLConnection(Owner.get());
    connection->SetConnectionString(file);
    Manager = new TvexSecurityManager(Owner.get());
    Manager->SetPasswordOpsLimit(1);
    Manager->SetPasswordMemLimitKiB(8);
    kalvo::core::WireSecurityManager(Manager, connection, Owner.get());
    Form = new TComponent(Owner.get());
    for (int i = 0; i < kPolicies; ++i)
      (new TBenchControl(Form))->SetName("control" + std::to_string(i));
    Policy = new TvexFormPolicy(Form);
    Policy->SetSecurityManager(Manager);
  }
};

// The model: 500 permissions, the first 50 of them policies on the form (show/hide and
// enable/disable in turn), a user who holds every fourth through a group and every fourth
// directly, and 40 other users with grants of their own.
std::string MakeDatabase() {
  std::string path =
      (std::filesystem::temp_directory_path() / "kalvo-bench-enforcement.db").string();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  {
    TSQLConnection c(nullptr);
    c.SetConnectionString(path);
    kalvo::core::CreateSecuritySchema(&c);
  }
  TSession s(path);
  TvexSecurityManager* m = s.Manager;
  kalvo::core::AddUser(m, "bench", "Bench User", "bench password");
  for (int u = 0; u < 40; ++u) kalvo::core::AddUser(m, "user" + std::to_string(u), "", "password");
  kalvo::core::AddGroupRecord(m, "Bench Group", "");
  for (int i = 0; i < kPermissions; ++i) kalvo::core::AddPermissionRecord(m, Permission(i));
  for (int i = 0; i < kPolicies; ++i)
    m->PermissionBindary()->StorePolicy(Permission(i), "control" + std::to_string(i), kForm,
                                        i % 2 ? ptVisible : ptEnable);
  m->GroupBindary()->GroupMembershipBindary()->AddMember("bench", "Bench Group");
  for (int i = 0; i < kPermissions; i += 4) {
    m->GroupBindary()->GroupPermissions()->AddPermission("Bench Group", Permission(i));
    m->UserBindary()->UserPermissions()->AddPermission("bench", Permission(i + 1));
  }
  for (int u = 0; u < 40; ++u)
    for (int k = 0; k < 5; ++k)
      m->UserBindary()->UserPermissions()->AddPermission("user" + std::to_string(u),
                                                         Permission(u * 7 + k));
  return path;
}

const std::string& Database() {
  static const std::string path = MakeDatabase();
  return path;
}

void BM_EnforceNothingChanged(benchmark::State& state) {
  TSession s(Database());
  if (!s.Manager->Login("bench", "bench password")) state.SkipWithError("sign-in failed");
  s.Policy->EnforceCurrent(kForm, s.Form);
  int enforced = 0;
  for (auto _ : state) enforced += s.Policy->EnforceCurrent(kForm, s.Form);
  if (enforced) state.SkipWithError("enforced although nothing changed");
  if (s.Policy->Policies()->Count() != kPolicies) state.SkipWithError("policies not loaded");
}
BENCHMARK(BM_EnforceNothingChanged)->Unit(benchmark::kMicrosecond);

// What the demo's request hook does when nothing changed: is the user still active with the same
// password, then the enforcement.
void BM_RequestHookNothingChanged(benchmark::State& state) {
  TSession s(Database());
  if (!s.Manager->Login("bench", "bench password")) state.SkipWithError("sign-in failed");
  s.Policy->EnforceCurrent(kForm, s.Form);
  for (auto _ : state) {
    if (!s.Manager->SessionEndReason().empty()) state.SkipWithError("session ended");
    benchmark::DoNotOptimize(s.Policy->EnforceCurrent(kForm, s.Form));
  }
}
BENCHMARK(BM_RequestHookNothingChanged)->Unit(benchmark::kMicrosecond);

// Another session grants or revokes one of the form's permissions before each request.
void BM_EnforceAfterAGrantChanged(benchmark::State& state) {
  TSession s(Database());
  TSession other(Database());
  if (!s.Manager->Login("bench", "bench password")) state.SkipWithError("sign-in failed");
  s.Policy->EnforceCurrent(kForm, s.Form);
  TvexUserAccessBindary* grants = other.Manager->UserBindary()->UserPermissions();
  bool granted = false;
  for (auto _ : state) {
    state.PauseTiming();
    granted ? grants->RemovePermission("bench", Permission(2))
            : grants->AddPermission("bench", Permission(2));
    granted = !granted;
    state.ResumeTiming();
    if (!s.Policy->EnforceCurrent(kForm, s.Form)) state.SkipWithError("change not seen");
  }
  if (granted) grants->RemovePermission("bench", Permission(2));
}
BENCHMARK(BM_EnforceAfterAGrantChanged)->Unit(benchmark::kMicrosecond);

// Another session changes which control a policy governs before each request.
void BM_EnforceAfterAPolicyChanged(benchmark::State& state) {
  TSession s(Database());
  TSession other(Database());
  if (!s.Manager->Login("bench", "bench password")) state.SkipWithError("sign-in failed");
  s.Policy->EnforceCurrent(kForm, s.Form);
  bool moved = false;
  for (auto _ : state) {
    state.PauseTiming();
    other.Manager->PermissionBindary()->StorePolicy(Permission(3), moved ? "control3" : "control4",
                                                    kForm, ptVisible);
    moved = !moved;
    state.ResumeTiming();
    if (!s.Policy->EnforceCurrent(kForm, s.Form)) state.SkipWithError("change not seen");
  }
  other.Manager->PermissionBindary()->StorePolicy(Permission(3), "control3", kForm, ptVisible);
}
BENCHMARK(BM_EnforceAfterAPolicyChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("Goal: enforcing when nothing changed <= 20 us (BM_EnforceNothingChanged).\n");
  std::printf("Goal: each delegated check <= 50 us at 10,000 users (BM_Delegated*).\n");
  std::printf(
      "Goal: who holds a permission of 5,000 holders at 10,000 users <= 50 ms "
      "(BM_WhoHasPermission*).\n");
  return 0;
}
