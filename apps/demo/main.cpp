// kalvo-demo: the demo web application. Prepares the database on first start and serves the
// sign-in page, the main page and the administration page until SIGINT or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "apps/demo/DemoDatabase.h"
#include "apps/demo/DemoSettings.h"
#include "apps/demo/DemoSignInForm.h"
#include "platform/db/SqlConnection.h"
#include "platform/web/HttpServer.h"
#include "platform/web/ServerController.h"

namespace {

const char kUsage[] =
    "usage: kalvo-demo [--db PATH | --pg CONNINFO] [--port N] [--bind ADDRESS] [--host NAME]...\n"
    "                  [--trusted-proxy ADDRESS]...\n"
    "  --db PATH       SQLite database file (default var/demo.db), created on first start\n"
    "  --pg CONNINFO   PostgreSQL connection (libpq conninfo) instead of SQLite\n"
    "  --port N        port to listen on (default 8080; 0 picks a free one)\n"
    "  --bind ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --host NAME     a Host name to answer besides the bind address and localhost (behind a\n"
    "                  proxy: the public name); repeatable. Other names get 421.\n"
    "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For names the client, so that\n"
    "                  per-client limits count clients, not the proxy; repeatable\n"
    "Environment: KALVO_ADMIN_PASSWORD sets the first administrator's password on first start;\n"
    "KALVO_SAMPLE_PASSWORD gives the sample users a password.\n";

bool ParseArgs(int argc, char** argv, TDemoSettings& s) {
  s.ConnectionString = "var/demo.db";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--db") {
      s.Driver = "sqlite";
      s.ConnectionString = value();
    } else if (a == "--pg") {
      s.Driver = "postgresql";
      s.ConnectionString = value();
    } else if (a == "--port") {
      std::string v = value();
      char* end = nullptr;
      long port = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || port < 0 || port > 65535)
        throw std::runtime_error("--port needs a number from 0 to 65535");
      s.Port = static_cast<int>(port);
    } else if (a == "--bind") {
      s.BindAddress = value();
    } else if (a == "--host") {
      s.Hosts.push_back(value());
    } else if (a == "--trusted-proxy") {
      s.TrustedProxies.push_back(value());
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    } else {
      throw std::runtime_error("unknown argument " + a);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TDemoSettings& settings = DemoSettings();
    if (!ParseArgs(argc, argv, settings)) return 0;

    {
      std::unique_ptr<TSQLConnection> connection(new TSQLConnection(nullptr));
      connection->SetDriver(settings.Driver);
      connection->SetConnectionString(settings.ConnectionString);
      connection->Open();
      if (PrepareDemoDatabase(connection.get()))
        std::printf("Created the demo database (%s).\n", settings.Driver.c_str());
    }

    TIWServerController controller;
    controller.SetPort(settings.Port);
    controller.SetBindAddress(settings.BindAddress);
    for (const auto& host : settings.Hosts) controller.AddAllowedHost(host);
    for (const auto& proxy : settings.TrustedProxies) controller.AddTrustedProxy(proxy);
    controller.SetMainFormFactory([] { return new TDemoSignInForm(nullptr); });
    TIWHttpServer server(controller);
    server.Start();
    std::printf("Listening on %s\n", server.URL().c_str());
    std::fflush(stdout);
    server.RunUntilSignal();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvo-demo: %s\n%s", e.what(), kUsage);
    return 1;
  }
}
