// SPDX-License-Identifier: Apache-2.0
// Scope guards for the dataset layer's two-step operations: a transaction that rolls back and a
// record edit that is cancelled unless the code reached its commit or post.
//
// Contracts:
// - TTransactionGuard(connection) starts a transaction (StartTransaction's errors propagate);
//   Commit() commits it; leaving the scope without a successful Commit rolls it back. A failure of
//   that Rollback is dropped, so that the error that left the scope is the one reported.
// - TJoinedTransactionGuard(connection) is the same for a step that may run inside a caller's
//   transaction: it starts one only when none is running, and commits or rolls back only the one
//   it started (a caller's transaction stays for its owner to end).
// - TEditGuard(dataset) takes a dataset that was just put into Edit or Append/Insert state;
//   Post() posts the record; leaving the scope without a successful Post cancels it. A failure
//   of that Cancel is dropped, so that the error that left the scope is the one reported.
#pragma once

#include <kalvo/platform/db/DataSet.h>
#include <kalvo/platform/db/SqlConnection.h>

class TTransactionGuard {
 public:
  explicit TTransactionGuard(TSQLConnection* Connection) : FConnection(Connection) {
    FConnection->StartTransaction();
  }
  TTransactionGuard(const TTransactionGuard&) = delete;
  TTransactionGuard& operator=(const TTransactionGuard&) = delete;
  ~TTransactionGuard() {
    // A Commit that failed has ended the transaction already.
    if (FDone || !FConnection->InTransaction()) return;
    try {
      FConnection->Rollback();
    } catch (...) {
    }
  }
  void Commit() {
    FConnection->Commit();
    FDone = true;
  }

 private:
  TSQLConnection* FConnection;
  bool FDone = false;
};

class TJoinedTransactionGuard {
 public:
  explicit TJoinedTransactionGuard(TSQLConnection* Connection)
      : FConnection(Connection), FOwn(!Connection->InTransaction()) {
    if (FOwn) FConnection->StartTransaction();
  }
  TJoinedTransactionGuard(const TJoinedTransactionGuard&) = delete;
  TJoinedTransactionGuard& operator=(const TJoinedTransactionGuard&) = delete;
  ~TJoinedTransactionGuard() {
    if (!FOwn || FDone || !FConnection->InTransaction()) return;
    try {
      FConnection->Rollback();
    } catch (...) {
    }
  }
  void Commit() {
    if (FOwn) FConnection->Commit();
    FDone = true;
  }

 private:
  TSQLConnection* FConnection;
  bool FOwn;
  bool FDone = false;
};

class TEditGuard {
 public:
  explicit TEditGuard(TDataSet* DataSet) : FDataSet(DataSet) {}
  TEditGuard(const TEditGuard&) = delete;
  TEditGuard& operator=(const TEditGuard&) = delete;
  ~TEditGuard() {
    if (FDone) return;
    try {
      FDataSet->Cancel();
    } catch (...) {
    }
  }
  void Post() {
    FDataSet->Post();
    FDone = true;
  }

 private:
  TDataSet* FDataSet;
  bool FDone = false;
};
