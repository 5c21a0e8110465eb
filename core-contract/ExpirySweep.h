// SPDX-License-Identifier: Apache-2.0
// The expiry sweep: removes the grants and memberships of the default schema whose end time has
// passed, so that the tables hold only what counts. The audit trail records each removal with the
// actor "system" and the action "expired" (the schema's triggers tell it from a revoke).
//
// Contract: runs on the caller's connection (which must not be in a transaction) in one
// transaction of its own, queued behind the writes the last-administrator guard judges. Safe to
// run from several servers at the same moment: each row goes once, with one audit row. Rows stop
// counting at their end time whether or not a sweep has run (Expiry.h); the sweep only tidies.
// Errors of the database propagate, with nothing removed.
#pragma once

class TSQLConnection;

namespace kalvo::core {

struct TExpirySweepResult {
  long long UserGrants = 0, GroupGrants = 0, Memberships = 0;
  long long Total() const { return UserGrants + GroupGrants + Memberships; }
};

// Removes the rows whose end time is at or before the expiry clock's now.
TExpirySweepResult SweepExpired(TSQLConnection* Connection);

}  // namespace kalvo::core
