// SPDX-License-Identifier: Apache-2.0
// The operator's side of a server: the log record every line becomes (text or JSON, one line
// each), the request each line belongs to, and the answers of /healthz, /readyz and /metrics.
//
// Contracts:
// - A record is always one line: every text in it is escaped (IWLogEscape; JSON strings also by
//   the JSON writer), so a driver's reason with line breaks of its own stays inside its record.
// - The request context is the calling thread's: TIWRequestScope sets it for the time one request
//   is handled (a handler runs on one thread), so lines written meanwhile name the request.
// - The probe answers create no session, read no session and run no page code; /metrics answers
//   only the addresses allowed (its setting; loopback by default) and 404 to any other, as if it
//   did not exist.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct TWebRequest;
struct TWebResponse;

enum class TIWLogFormat { Text, Json };

// What a line written while a request is handled says about it.
struct TIWRequestContext {
  std::string Id;      // the request id: the proxy's X-Request-Id when trusted, else our own
  std::string Client;  // the client's address (IWClientAddress)
  std::string Kind;    // "page", "event", "file", "probe", "other"
};

// The current thread's request, nullptr outside a request.
const TIWRequestContext* IWCurrentRequest();
class TIWRequestScope {
 public:
  explicit TIWRequestScope(TIWRequestContext& context);
  ~TIWRequestScope();
  TIWRequestScope(const TIWRequestScope&) = delete;
  TIWRequestScope& operator=(const TIWRequestScope&) = delete;

 private:
  const TIWRequestContext* FPrevious;
};

// A request id of this process: 8 random hex digits fixed per process, '-', a counter.
std::string IWNewRequestId();
// A request id as a proxy sent it, when it is a plain token (letters, digits, '-', at most 64);
// "" otherwise.
std::string IWPlainRequestId(const std::string& header);

// The kind of a request by method and path, for the metrics and the log.
std::string IWRequestKind(const std::string& method, const std::string& path);

// One record: UTC time with milliseconds, level ("info", "warn", "error"), instance ("" none),
// the current request's fields when there is one, then the message. The fields of a finished
// request (status, session kind, milliseconds) are passed by the request line only.
struct TIWRequestOutcome {
  int Status = 0;
  std::string Session;  // "none", "anonymous", "signed-in"
  double Milliseconds = 0;
  std::string Method;
  std::string Path;
};
std::string IWLogRecord(TIWLogFormat format, const std::string& level, const std::string& instance,
                        const std::string& message, const TIWRequestOutcome* outcome = nullptr);
// The level a free-form line gets: "error" for internal errors and failed database work, else
// "info".
std::string IWLogLevelOf(const std::string& line);

// True for the probe paths (answered by IWProbeAnswer before the Host check and every session).
bool IWIsProbePath(const std::string& path);
// The answer to GET/HEAD /healthz, /readyz or /metrics. `ready` is asked only for /readyz when
// not draining. `client` is the request's client address; `metricsFrom` the addresses that may
// read /metrics (none: loopback only).
TWebResponse IWProbeAnswer(const std::string& method, const std::string& path, bool draining,
                           const std::function<bool()>& ready, const std::string& client,
                           const std::vector<std::string>& metricsFrom);
