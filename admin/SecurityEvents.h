// SPDX-License-Identifier: Apache-2.0
// TvexSecurityEvents: the six events of the security administration (a user or group added,
// deleted or edited), shared by the dialog component and its page, which hands them on to it.
//
// Contract: each event is called with the sender and the name of the user or group concerned,
// after the change was stored; an empty handler is not called.
#pragma once

#include <utility>

#include <kalvo/admin/uIWEditGroupForm.h>
#include <kalvo/admin/uIWEditUserForm.h>

class TvexSecurityEvents {
 public:
  const TvexUserEvent& OnUserAdded() const { return FOnUserAdded; }
  void SetOnUserAdded(TvexUserEvent v) { FOnUserAdded = std::move(v); }
  const TvexUserEvent& OnUserDeleted() const { return FOnUserDeleted; }
  void SetOnUserDeleted(TvexUserEvent v) { FOnUserDeleted = std::move(v); }
  const TvexUserEvent& OnUserEdited() const { return FOnUserEdited; }
  void SetOnUserEdited(TvexUserEvent v) { FOnUserEdited = std::move(v); }
  const TvexGroupEvent& OnGroupAdded() const { return FOnGroupAdded; }
  void SetOnGroupAdded(TvexGroupEvent v) { FOnGroupAdded = std::move(v); }
  const TvexGroupEvent& OnGroupDeleted() const { return FOnGroupDeleted; }
  void SetOnGroupDeleted(TvexGroupEvent v) { FOnGroupDeleted = std::move(v); }
  const TvexGroupEvent& OnGroupEdited() const { return FOnGroupEdited; }
  void SetOnGroupEdited(TvexGroupEvent v) { FOnGroupEdited = std::move(v); }

 protected:
  ~TvexSecurityEvents() = default;  // a part of its owner, never deleted on its own

  TvexUserEvent FOnUserAdded, FOnUserDeleted, FOnUserEdited;
  TvexGroupEvent FOnGroupAdded, FOnGroupDeleted, FOnGroupEdited;
};
