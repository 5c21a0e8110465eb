// SPDX-License-Identifier: Apache-2.0
// Driver failures that the connection handles itself (retry, reconnect) before they reach a
// caller as plain EDatabaseError. Internal to platform/db.
#pragma once

#include <kalvo/platform/classes/Exceptions.h>

namespace kalvo::db {

// SQLite stayed locked by another writer beyond the busy timeout.
KALVO_EXCEPTION(EDbLocked, EDatabaseError);
// The PostgreSQL server connection is gone (terminated backend, restart, network).
KALVO_EXCEPTION(EDbConnectionLost, EDatabaseError);

// Double quotes around an identifier, inner quotes doubled.
inline std::string QuoteIdent(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace kalvo::db
