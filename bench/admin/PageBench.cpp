// SPDX-License-Identifier: Apache-2.0
#include "bench/admin/PageBench.h"

#include <utility>
#include <vector>

#include "bench/admin/ModelData.h"
#include <kalvo/platform/web/TreeView.h>

namespace kalvo::bench {

TBrowser::TBrowser() {
  Server.SetLogSink([](const std::string&) {});
  Server.SetMainFormFactory([] { return new TIWAppForm(nullptr); });
  Driver.Start();
}

void ReadRows(benchmark::State& state, const std::string& path) {
  TSession s(path);
  const std::pair<TSQLTable*, std::vector<const char*>> reads[] = {
      {s.Tables.Users, {"user_name"}},
      {s.Tables.UserPermissions, {"user_name", "permission_name"}},
      {s.Tables.Permissions, {"permission_name"}},
      {s.Tables.Groups, {"group_name"}},
      {s.Tables.GroupPermissions, {"group_name", "permission_name"}},
      {s.Tables.GroupMembers, {"user_name", "group_name"}}};
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& [table, fields] : reads) {
      std::vector<TField*> f;
      for (const char* name : fields) f.push_back(table->FieldByName(name));
      for (table->First(); !table->Eof(); table->Next())
        for (TField* field : f) bytes += field->AsString().size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void ExecuteAndRender(benchmark::State& state, const std::string& path) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  for (auto _ : state) {
    driver.Run([&] { s.Dialog->Execute(); });
    driver.Render();
    benchmark::DoNotOptimize(driver.Html().size());
    state.PauseTiming();
    driver.Run([&] { driver.ActiveForm()->Release(); });
    state.ResumeTiming();
  }
}

TWebRequest EventRequest(const TIWTestDriver& driver) {
  TWebRequest r;
  r.Method = "POST";
  r.Target = kIWEventPath;
  r.Headers["host"] = "127.0.0.1:8080";
  r.Headers["origin"] = "http://127.0.0.1:8080";
  r.Headers["content-type"] = "application/json";
  r.Headers["cookie"] = std::string(kIWSessionCookie) + "=" + driver.SessionId();
  return r;
}

bool Accepted(const TWebResponse& answer) {
  return answer.Status == 200 && answer.Body.find("\"refused\"") == std::string::npos;
}

std::size_t ClickTreeItems(benchmark::State& state, const std::string& path,
                           const std::string& acceptEncoding) {
  TSession s(path);
  TBrowser b;
  TIWTestDriver& driver = b.Driver;
  driver.Run([&] { s.Dialog->Execute(); });
  driver.Render();
  auto* tree = driver.Control<TIWTreeView>("tvUsers");
  const std::string items[] = {tree->Items(0)->Name(), tree->Items(1)->Name()};
  TWebRequest r = EventRequest(driver);
  if (!acceptEncoding.empty()) r.Headers["accept-encoding"] = acceptEncoding;
  nlohmann::json body = driver.NextEventBody("tvUsers", "itemclick", items[0]);
  int turn = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    body["ev"]["item"] = items[turn ^= 1];
    r.Body = body.dump();
    const TWebResponse answer = b.Server.Handle(r);
    bytes = answer.Body.size();
    if (!Accepted(answer)) {
      state.SkipWithError("the click was not answered");
      break;
    }
    body["seq"] = body["seq"].get<long long>() + 1;
  }
  return bytes;
}

}  // namespace kalvo::bench
