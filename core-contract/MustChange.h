// SPDX-License-Identifier: Apache-2.0
// "Must change the password at next sign-in": the flag on a user record, the schema step that
// adds its column to older databases, and the reads and writes the tools and pages make of it.
//
// Contract: the flag lives in the field the user binding names as MustChangePasswordField (the
// default schema's column must_change_password). A binding that names no such field, or a
// dataset without it, has no flagged users: every read answers false, and a write that would set
// the flag raises EDatabaseError rather than pretend it took. Null reads as false. Writes go
// through the user binding, so the audit triggers record them under the connection's actor.
// Errors of the dataset layer propagate.
#pragma once

#include <string>

class TSQLConnection;
class TvexSecurityManager;

namespace kalvo::core {

// The default schema's column.
inline constexpr const char* kMustChangePasswordColumn = "must_change_password";

// Adds the column (and, on SQLite, the audit trigger that records its changes) where the users
// table lacks it; does nothing where it is there. Runs inside the caller's schema transaction.
void EnsureMustChangePasswordColumn(TSQLConnection* Connection);

// Whether UserName's record carries the flag; false when the user does not exist. Reads the record
// by key where the store can (the dataset neither moves nor reads its rows), else locates it.
bool UserMustChangePassword(TvexSecurityManager* Manager, const std::string& UserName);

// Sets or clears the flag of UserName's record. Raises Exception "The user '<name>' does not
// exist." for an unknown user. Writes nothing when the record holds the value already.
void SetUserMustChangePassword(TvexSecurityManager* Manager, const std::string& UserName,
                               bool Value);

}  // namespace kalvo::core
