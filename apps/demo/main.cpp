// SPDX-License-Identifier: Apache-2.0
// kalvo-demo: the demo web application. Prepares the database on first start and serves the
// sign-in page, the main page and the administration page until SIGINT or SIGTERM.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/demo/AuditUpkeep.h"
#include "apps/demo/DemoDatabase.h"
#include "apps/demo/DemoService.h"
#include "apps/demo/DemoSessions.h"
#include "apps/demo/DemoSettings.h"
#include "apps/demo/DemoSignInForm.h"
#include <kalvo/platform/classes/ScopeExit.h>
#include <kalvo/platform/db/ConnectionPool.h>
#include <kalvo/platform/db/SqlConnection.h>
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/ServerController.h>

namespace {

const char kUsage[] =
    "usage: kalvo-demo [--db PATH | --pg CONNINFO] [--port N] [--bind ADDRESS] [--host NAME]...\n"
    "                  [--trusted-proxy ADDRESS]... [--db-pool N] [--instance NAME]\n"
    "                  [--origin URL]... [--secure-cookies] [--max-connections-per-address N]\n"
    "                  [--max-sessions-per-address N] [--max-sessions-per-account N]\n"
    "                  [--header-timeout SECONDS] [--device-key-file PATH]\n"
    "                  [--db-sync full|normal] [--audit-retention-days N]\n"
    "                  [--accept-broken-audit-log] [--log-format text|json]\n"
    "                  [--drain-grace SECONDS] [--metrics-from ADDRESS]...\n"
    "                  [--second-factor-key-file PATH] [--require-second-factor PERMISSION]\n"
    "                  [--min-password-quality N]\n"
    "  --db PATH         SQLite database file (default var/demo.db), created on first start\n"
    "  --pg CONNINFO     PostgreSQL connection (libpq conninfo) instead of SQLite\n"
    "  --port N          port to listen on (default 8080; 0 picks a free one)\n"
    "  --bind ADDRESS    address to listen on (default 127.0.0.1)\n"
    "  --host NAME       a Host name to answer besides the bind address and localhost (behind a\n"
    "                    proxy: the public name); repeatable. Other names get 421.\n"
    "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For names the client, so that\n"
    "                    per-client limits count clients, not the proxy; repeatable\n"
    "  --db-pool N       at most N database connections for all sessions together (default:\n"
    "                    SQLite two per core, 4 to 32; PostgreSQL 10); --pg-pool N is the same\n"
    "  --instance NAME   behind a proxy: sets the cookie KALVOSRV=NAME for routing back here\n"
    "  --origin URL      a public origin the browser uses, e.g. https://example.org (repeatable)\n"
    "  --secure-cookies  marks the cookies Secure (the proxy serves HTTPS)\n"
    "  --max-connections-per-address N  open connections one client address may hold (default\n"
    "                    64; 0: no cap); further ones are closed at once\n"
    "  --max-sessions-per-address N  sessions one client address may hold (default 100; 0: no\n"
    "                    cap); behind one NAT or proxy many people share an address: raise it\n"
    "  --max-sessions-per-account N  signed-in sessions of one account (default 10; 0: no cap);\n"
    "                    a further sign-in ends the account's least recently used session\n"
    "  --header-timeout SECONDS  a request's header must arrive within it (default 5)\n"
    "  --device-key-file PATH  the key that signs the browsers' device cookies (at least 32\n"
    "                    bytes); without it one is generated and kept in the database\n"
    "  --db-sync full|normal  SQLite: sync the log at every commit (full, the default: a saved\n"
    "                    change survives a power loss) or at checkpoints only (normal: faster\n"
    "                    where syncing is slow; the last commits before a power loss may be lost)\n"
    "  --audit-retention-days N  prune audit rows older than N days, at start and every hour,\n"
    "                    through a recorded step (default 0: keep every row)\n"
    "  --accept-broken-audit-log  serve even when the audit log's hash chain is broken (the\n"
    "                    server refuses to start otherwise; the log says so at every start)\n"
    "  --log-format text|json  one record per line, as text (default) or as JSON\n"
    "  --drain-grace SECONDS   on SIGTERM: /readyz says 503 at once, new connections are still\n"
    "                    taken this long (default 2), then refused; requests in flight finish\n"
    "  --metrics-from ADDRESS  a client address that may read /metrics (repeatable; default:\n"
    "                    loopback only)\n"
    "  --second-factor-key-file PATH  the key that seals the second factors' secrets (at least\n"
    "                    32 bytes; never in the database); SQLite without it: "
    "<db>.second-factor-key\n"
    "  --require-second-factor PERMISSION  holders of PERMISSION must set up a second factor\n"
    "                    before anything else (e.g. \"Security Administration\")\n"
    "  --min-password-quality N  the least libpwquality score (0-100; 0: length only) of a new\n"
    "                    password (default 50, or KALVO_MIN_PASSWORD_QUALITY)\n"
    "Environment: KALVO_ADMIN_PASSWORD sets the first administrator's password on first start;\n"
    "KALVO_SAMPLE_PASSWORD gives the sample users a password; KALVO_SECOND_FACTOR_KEY (or\n"
    "KALVO_SECOND_FACTOR_KEY_FILE) the second factor's key.\n";

// A mistake on the command line: reported with the usage text, unlike a failure at run time.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int Number(const std::string& option, const std::string& v, long low, long high) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end || n < low || n > high)
    throw TUsageError(option + " needs a number from " + std::to_string(low) + " to " +
                      std::to_string(high));
  return static_cast<int>(n);
}

// Driver reasons may span lines (libpq adds a hint on a line of its own).
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What main passes to the server besides the demo's settings.
struct TServeOptions {
  TIWLogFormat LogFormat = TIWLogFormat::Text;
  TIWDrain Drain;
  std::vector<std::string> MetricsFrom;
};

bool ParseArgs(int argc, char** argv, TDemoSettings& s, TIWHttpLimits& limits,
               TServeOptions& serve) {
  s.ConnectionString = "var/demo.db";
  s.MinPasswordQuality = kalvo::core::MinPasswordQualitySetting();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw TUsageError(a + " needs a value");
      return argv[++i];
    };
    if (a == "--db") {
      s.Driver = "sqlite";
      s.ConnectionString = value();
    } else if (a == "--pg") {
      s.Driver = "postgresql";
      s.ConnectionString = value();
    } else if (a == "--port") {
      s.Port = Number(a, value(), 0, 65535);
    } else if (a == "--bind") {
      s.BindAddress = value();
    } else if (a == "--host") {
      s.Hosts.push_back(value());
    } else if (a == "--trusted-proxy") {
      s.TrustedProxies.push_back(value());
    } else if (a == "--db-pool" || a == "--pg-pool") {
      s.PoolSize = Number(a, value(), 1, 1000);
    } else if (a == "--instance") {
      s.Instance = value();
      // The name goes into a cookie and the proxy's map: keep it to a plain token.
      if (s.Instance.empty() || s.Instance.size() > 32 ||
          s.Instance.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789-_") != std::string::npos)
        throw TUsageError("--instance needs a name of letters, digits, '-' and '_' (at most 32)");
    } else if (a == "--origin") {
      std::string o = value();
      while (!o.empty() && o.back() == '/') o.pop_back();
      if (o.rfind("http://", 0) != 0 && o.rfind("https://", 0) != 0)
        throw TUsageError("--origin needs an origin such as https://example.org");
      s.Origins.push_back(o);
    } else if (a == "--secure-cookies") {
      s.SecureCookies = true;
    } else if (a == "--max-connections-per-address") {
      limits.MaxConnectionsPerAddress = Number(a, value(), 0, 100000);
    } else if (a == "--max-sessions-per-address") {
      s.MaxSessionsPerAddress = Number(a, value(), 0, 1000000);
    } else if (a == "--max-sessions-per-account") {
      s.MaxSessionsPerAccount = Number(a, value(), 0, 1000000);
    } else if (a == "--header-timeout") {
      limits.HeaderTimeout = std::chrono::seconds(Number(a, value(), 1, 300));
    } else if (a == "--device-key-file") {
      s.DeviceKeyFile = value();
    } else if (a == "--db-sync") {
      const std::string mode = value();
      if (mode != "full" && mode != "normal") throw TUsageError("--db-sync needs full or normal");
      SqliteSyncAtCheckpoints(mode == "normal");
    } else if (a == "--audit-retention-days") {
      s.AuditRetentionDays = Number(a, value(), 0, 100000);
    } else if (a == "--accept-broken-audit-log") {
      s.AcceptBrokenAuditLog = true;
    } else if (a == "--log-format") {
      const std::string format = value();
      if (format != "text" && format != "json")
        throw TUsageError("--log-format needs text or json");
      serve.LogFormat = format == "json" ? TIWLogFormat::Json : TIWLogFormat::Text;
    } else if (a == "--drain-grace") {
      serve.Drain.Grace = std::chrono::seconds(Number(a, value(), 0, 300));
    } else if (a == "--metrics-from") {
      serve.MetricsFrom.push_back(value());
    } else if (a == "--second-factor-key-file") {
      s.SecondFactorKeyFile = value();
    } else if (a == "--require-second-factor") {
      s.RequireSecondFactorFor = value();
    } else if (a == "--min-password-quality") {
      s.MinPasswordQuality = Number(a, value(), 0, 100);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    } else {
      throw TUsageError("unknown argument " + a);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens the database: sessions on every core use SQLite at once.
  SqliteWithoutMemoryStatistics();
  TDemoSettings& settings = DemoSettings();
  TIWHttpLimits limits;
  TServeOptions serve;
  try {
    if (!ParseArgs(argc, argv, settings, limits, serve)) return 0;
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "kalvo-demo: %s\n%s", e.what(), kUsage);
    return 2;
  }
  try {
    if (OpenDemoDatabase(settings))
      std::printf("Created the demo database (%s).\n", settings.Driver.c_str());
    CheckDemoAuditLog(settings);
    TAuditPruner pruner(settings);

    TIWServerController controller;
    controller.SetPort(settings.Port);
    controller.SetBindAddress(settings.BindAddress);
    for (const auto& host : settings.Hosts) controller.AddAllowedHost(host);
    for (const auto& proxy : settings.TrustedProxies) controller.AddTrustedProxy(proxy);
    controller.SetInstanceName(settings.Instance);
    controller.SetSecureCookies(settings.SecureCookies);
    controller.SetMaxSessionsPerAddress(settings.MaxSessionsPerAddress);
    controller.SetMaxSessionsPerAccount(settings.MaxSessionsPerAccount);
    for (const std::string& o : settings.Origins) controller.AddAllowedOrigin(o);
    controller.SetMainFormFactory([] { return new TDemoSignInForm(nullptr); });
    // A session whose server is gone is taken over here at its next page (DemoSessions.h).
    controller.SetSessionResumer(&DemoResumeSession);
    controller.SetLogFormat(serve.LogFormat);
    for (const std::string& a : serve.MetricsFrom) controller.AddMetricsAddress(a);
    // The driver's reasons (which may span lines) become records of the server's log.
    settings.Pool->SetLogSink(
        [&controller](const std::string& line) { controller.Log("error", "database: " + line); });
    // The controller goes first; the pool logs to standard error again then.
    TScopeExit logBack([pool = settings.Pool.get()] { pool->SetLogSink(nullptr); });
    TDemoReadiness readiness(settings.Driver, settings.ConnectionString);
    controller.SetReadinessCheck([&readiness] { return readiness.Ready(); });
    TIWHttpServer server(controller, limits);
    server.Start();
    std::printf("Listening on %s\n", server.URL().c_str());
    std::fflush(stdout);
    DemoNotifyReady("Listening on " + server.URL());
    serve.Drain.OnDrain = [] { DemoNotifyStopping(); };
    server.RunUntilSignal(serve.Drain);
    return 0;
  } catch (const std::exception& e) {
    // A failure at run time (database, port) is one line: the usage text would bury it.
    std::fprintf(stderr, "kalvo-demo: %s\n", OneLine(e.what()).c_str());
    return 1;
  }
}
