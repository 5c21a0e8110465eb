// SPDX-License-Identifier: Apache-2.0
// What a user holds and why: every permission with its sources ("direct", "through group X"), and
// every form policy with what it does to that user's controls. TvexSecurityManager's
// EffectivePermissions answers it from the same bindings and the same rules as HasPermission, so
// that an administration page and the checks can't disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TvexPermissionSource {
  std::string Permission;
  // "direct" first when the user holds it directly, then "through group <name>" per group, in
  // name order.
  std::vector<std::string> Sources;
  // Per source, when it stops counting (Expiry.h's stored form; "" never): a grant's end time,
  // and for a group the earlier of the membership's and the group grant's. Grants and
  // memberships whose end time has passed are not listed at all.
  std::vector<std::string> Until;
  // "direct", "through group staff (until 3 Jan 12:00)", ... joined by "; ".
  std::string Chain() const;
};

struct TvexPolicyEffect {
  std::string Policy;  // the policy's permission name
  std::string FormName;
  std::uint8_t PolicyType = 0;          // 0 enable, 1 visible, 2 custom, 3 read-only
  std::vector<std::string> Components;  // as stored
  bool Allowed = false;                 // the user holds the policy's permission
  // What the policy does to the controls: "usable" when allowed, otherwise "disabled", "hidden",
  // "read-only" or "custom action" (the application decides; raised for allowed users too).
  std::string Effect;
};

namespace kalvo::core {
// Sources and their end times ("" none) as one line: "direct; through group staff (until 3 Jan
// 12:00)".
std::string SourceChain(const std::vector<std::string>& Sources,
                        const std::vector<std::string>& Until);
}  // namespace kalvo::core

struct TvexEffectiveRights {
  std::string UserName;
  bool Exists = false;
  // A disabled user holds nothing, whatever is granted; Permissions still lists the grants.
  bool Enabled = false;
  std::vector<TvexPermissionSource> Permissions;  // in name order
  std::vector<TvexPolicyEffect> Policies;         // in form and policy name order

  // Exactly HasPermission's answer for this user while signed in.
  bool Holds(const std::string& Permission) const;
  const TvexPermissionSource* Find(const std::string& Permission) const;
};
