// SPDX-License-Identifier: Apache-2.0
#include <kalvo/core-contract/ExpirySweep.h>

#include <string>

#include <kalvo/core-contract/Expiry.h>
#include <kalvo/core-contract/Schema.h>
#include <kalvo/platform/db/Guards.h>
#include <kalvo/platform/db/SqlConnection.h>

namespace kalvo::core {

namespace {

// Puts the connection's audit actor back however the sweep ends.
class TActorGuard {
 public:
  TActorGuard(TSQLConnection* Connection, const std::string& Actor)
      : FConnection(Connection), FBefore(Connection->AuditActor()) {
    FConnection->SetAuditActor(Actor);
  }
  ~TActorGuard() { FConnection->SetAuditActor(FBefore); }
  TActorGuard(const TActorGuard&) = delete;
  TActorGuard& operator=(const TActorGuard&) = delete;

 private:
  TSQLConnection* FConnection;
  std::string FBefore;
};

}  // namespace

TExpirySweepResult SweepExpired(TSQLConnection* Connection) {
  TExpirySweepResult r;
  const std::string now = ExpiryNowText();
  // The actor the triggers know the sweep by; set before the transaction, so that a pooled
  // connection carries it into the statements.
  TActorGuard actor(Connection, "system");
  TTransactionGuard transaction(Connection);
  TakeAdministrationLock(Connection);
  // Only rows in the stored form compare in time order; anything else counts nowhere already and
  // is left for an operator to see.
  const char* kWhere =
      " WHERE valid_until IS NOT NULL AND valid_until <= ? AND valid_until LIKE "
      "'____-__-__T__:__:__Z'";
  r.UserGrants =
      Connection->ExecSQL(std::string("DELETE FROM user_permissions") + kWhere, {TValue(now)});
  r.GroupGrants =
      Connection->ExecSQL(std::string("DELETE FROM group_permissions") + kWhere, {TValue(now)});
  r.Memberships =
      Connection->ExecSQL(std::string("DELETE FROM group_members") + kWhere, {TValue(now)});
  transaction.Commit();
  return r;
}

}  // namespace kalvo::core
