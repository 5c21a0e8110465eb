// SPDX-License-Identifier: Apache-2.0
// The process-wide table of internal files behind TIWServerController::AddInternalFile and
// FindInternalFile (both defined in InternalFiles.cpp), and the content types they are served with.
//
// Contract: the table is thread-safe; entries are never removed, so a found TIWInternalFile stays
// valid for the life of the process.
#pragma once

#include <string>

// The Content-Type of an internal file by the extension of its URL (any case);
// "application/octet-stream" for an unknown one.
std::string IWContentTypeOf(const std::string& url);
