// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/Operations.h>

#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>

#include <kalvo/platform/classes/Metrics.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/server/HttpRouter.h>
#include <kalvo/platform/web/server/LogEscape.h>
#include <kalvo/platform/web/server/Random.h>

namespace {

thread_local const TIWRequestContext* tCurrent = nullptr;

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// A value of a text record: bare when it is a plain word, else quoted (the text is escaped
// already, so it holds no quote that is not ours to escape).
std::string TextValue(const std::string& escaped) {
  if (!escaped.empty() && escaped.find_first_of(" \"=") == std::string::npos) return escaped;
  std::string out = "\"";
  for (char c : escaped) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

const TIWRequestContext* IWCurrentRequest() { return tCurrent; }

TIWRequestScope::TIWRequestScope(TIWRequestContext& context) : FPrevious(tCurrent) {
  tCurrent = &context;
}
TIWRequestScope::~TIWRequestScope() { tCurrent = FPrevious; }

std::string IWNewRequestId() {
  static const std::string prefix = NewRandomToken().substr(0, 8);
  static std::atomic<unsigned long long> counter{0};
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", ++counter);
  return prefix + "-" + buf;
}

std::string IWPlainRequestId(const std::string& header) {
  if (header.empty() || header.size() > 64) return "";
  for (char c : header) {
    const bool plain =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!plain) return "";
  }
  return header;
}

std::string IWRequestKind(const std::string& method, const std::string& path) {
  if (IWIsProbePath(path)) return "probe";
  if (method == "POST" && path == kIWEventPath) return "event";
  if (method == "GET" || method == "HEAD") {
    if (path == "/") return "page";
    if (StartsWith(path, "/files/") || path == "/favicon.ico") return "file";
  }
  return "other";
}

std::string IWLogLevelOf(const std::string& line) {
  if (StartsWith(line, "internal error") || StartsWith(line, "error") ||
      line.find("could not") != std::string::npos)
    return "error";
  return "info";
}

std::string IWLogRecord(TIWLogFormat format, const std::string& level, const std::string& instance,
                        const std::string& message, const TIWRequestOutcome* outcome) {
  const TIWRequestContext* request = tCurrent;
  const std::string text = IWLogEscape(message);
  if (format == TIWLogFormat::Json) {
    nlohmann::ordered_json j;
    j["time"] = UtcNow();
    j["level"] = level;
    j["instance"] = instance;
    j["request"] = request ? nlohmann::ordered_json(request->Id) : nlohmann::ordered_json();
    if (request) {
      j["client"] = request->Client;
      j["kind"] = request->Kind;
    }
    if (outcome) {
      j["method"] = outcome->Method;
      j["path"] = outcome->Path;
      j["status"] = outcome->Status;
      j["session"] = outcome->Session;
      j["ms"] = static_cast<double>(static_cast<long long>(outcome->Milliseconds * 10 + 0.5)) / 10;
    }
    j["msg"] = text;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string out = UtcNow() + " " + level;
  if (!instance.empty()) out += " instance=" + TextValue(IWLogEscape(instance, 64));
  if (request) {
    out += " request=" + TextValue(IWLogEscape(request->Id, 64));
    out += " client=" + TextValue(IWLogEscape(request->Client.empty() ? "-" : request->Client, 64));
    out += " kind=" + request->Kind;
  }
  if (outcome) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", outcome->Milliseconds);
    out +=
        " session=" + outcome->Session + " status=" + std::to_string(outcome->Status) + " ms=" + ms;
  }
  return out + " msg=" + TextValue(text);
}

bool IWIsProbePath(const std::string& path) {
  return path == "/healthz" || path == "/readyz" || path == "/metrics";
}

TWebResponse IWProbeAnswer(const std::string& method, const std::string& path, bool draining,
                           const std::function<bool()>& ready, const std::string& client,
                           const std::vector<std::string>& metricsFrom) {
  if (method != "GET" && method != "HEAD") {
    TWebResponse r = IWTextResponse(405, "Method not allowed");
    r.Headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  if (path == "/healthz") return IWTextResponse(200, "ok\n");
  if (path == "/readyz") {
    if (draining) return IWTextResponse(503, "draining\n");
    bool up = false;
    try {
      up = !ready || ready();
    } catch (...) {
      up = false;
    }
    return up ? IWTextResponse(200, "ready\n") : IWTextResponse(503, "database unavailable\n");
  }
  bool allowed = false;
  if (metricsFrom.empty())
    allowed = client == "127.0.0.1" || client == "::1";
  else
    for (const std::string& a : metricsFrom) allowed = allowed || a == client;
  if (!allowed) return IWTextResponse(404, "Not found");
  TWebResponse r = IWTextResponse(200, IWMetricsText());
  r.Headers[0].second = "text/plain; version=0.0.4; charset=utf-8";
  return r;
}
