// SPDX-License-Identifier: Apache-2.0
// Who holds a permission and why, and what one control of a form is to each user and which
// policy decides it: the answers behind the Who Has Access page. TvexSecurityManager's
// WhoHasPermission and ControlStates read the same bindings by the same rules as HasPermission
// and EnforcePolicies (end times included), so that the page and the checks can't disagree.
#pragma once

#include <string>
#include <vector>

struct TvexAccessHolder {
  std::string UserName;
  // As TvexPermissionSource: "direct" first, then "through group <name>" in name order, each with
  // its end time ("" never) in Until.
  std::vector<std::string> Sources;
  std::vector<std::string> Until;
  // "direct; through group staff (until 3 Jan 12:00)".
  std::string Chain() const;
};

struct TvexControlState {
  std::string UserName;
  bool Visible = true;
  bool Enabled = true;
  bool ReadOnly = false;
  // The strongest of what the policies do: "hidden", "disabled", "read-only", else "enabled".
  std::string State = "enabled";
  // The policy (its permission name) that decides State: of those that do it, the first in name
  // order; "" when no policy holds the control back.
  std::string Policy;
};
