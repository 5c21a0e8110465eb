// SPDX-License-Identifier: Apache-2.0
// Saving a form's policies as a designer holds them, as one step: every policy is checked first
// (the name rule, its type, another form's policy of that name, a stored policy that someone else
// changed since the designer read it), then all are stored in one transaction.
//
// Contracts:
// - A designer reads a baseline when it opens (BaselineOf the collection TvexFormPolicy::
//   LoadPolicies filled) and hands it to CheckPolicies and SavePolicies, which refuse with
//   kChangedMessage when a stored policy the save would write differs from it: changed, deleted,
//   or (for a name the designer did not read) stored as a policy of this form since.
// - SavePolicies writes only through the core's own store calls (TvexPermissionBindary::
//   StorePolicy, TvexFormPolicy::DeletePolicy, and a rename of the permission record), so every
//   guard the manager installed on the permission dataset judges each write. Where the dataset is
//   an SQL table it runs them in one transaction of the table's connection (joining one the caller
//   opened); any refusal or error rolls all of them back. Over a dataset without transactions
//   (memory) the writes already made are undone in reverse order when a later one fails.
// - Errors of the dataset layer propagate after the rollback; refusals raise Exception with the
//   refusal text. The permission dataset is returned to its earlier open state.
#pragma once

#include <map>
#include <string>
#include <vector>

class TvexPermissionBindary;
class TvexPolicy;

namespace kalvo::core {

// A stored policy as a designer read it.
struct TStoredPolicy {
  std::string Components;  // joined by ","
  int PolicyType = 0;
  friend bool operator==(const TStoredPolicy&, const TStoredPolicy&) = default;
};
// The stored policies of one form by name.
using TPolicyBaseline = std::map<std::string, TStoredPolicy>;
TPolicyBaseline BaselineOf(const TvexPolicy* Loaded);

// One policy a designer holds.
struct TPolicyChange {
  std::string Name;  // as typed; stored trimmed by the name rule
  std::string Components;
  int PolicyType = -1;      // outside 0..3: none chosen
  std::string RenamedFrom;  // the stored policy this one renames, "" when none
};

// "Policy '<name>' was changed by someone else; nothing was saved."
std::string ChangedMessage(const std::string& PolicyName);

// The first refusal of Policies (in order), or "" when all may be stored for FormName: the name
// rule's message ("The policy name ..."), "Policy '<name>' has no type. Choose one; nothing was
// saved.", the other form's refusal (TvexPermissionBindary::PolicyRefusal), ChangedMessage.
// Moves the permission dataset.
std::string CheckPolicies(TvexPermissionBindary* Perms, const std::string& FormName,
                          const std::vector<TPolicyChange>& Policies,
                          const TPolicyBaseline& ReadAtOpen);

// Checks, then stores Policies for FormName and deletes the stored policies of FormName named in
// Removed, all or nothing (see above). Answers the names as stored, in order.
std::vector<std::string> SavePolicies(TvexPermissionBindary* Perms, const std::string& FormName,
                                      const std::vector<TPolicyChange>& Policies,
                                      const std::vector<std::string>& Removed,
                                      const TPolicyBaseline& ReadAtOpen);

}  // namespace kalvo::core
