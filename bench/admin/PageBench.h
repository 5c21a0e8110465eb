// SPDX-License-Identifier: Apache-2.0
// What the administration benchmarks share beyond the model: an in-process browser session, the
// row-reading floor, and a raw event request through the gate.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/TestDriver.h>

namespace kalvo::bench {

// A browser session on an empty main page, driven in-process.
struct TBrowser {
  TBrowser();
  TIWServerController Server;
  TIWTestDriver Driver{Server};
};

// Every row of the six tables the trees show, the fields the page reads: the floor under any
// first render of the page over the model at `path`.
void ReadRows(benchmark::State& state, const std::string& path);

// Execute of the model's administration dialog and the page's first render, as a browser
// request would see it (the page is released outside the timing).
void ExecuteAndRender(benchmark::State& state, const std::string& path);

// Clicks on the first two items of the users tree of the model at `path`, taking turns so that
// every click moves the highlight, each through the gate and answered; `acceptEncoding` (when not
// empty) is sent as the browser's Accept-Encoding. Returns the last answer's size in bytes.
std::size_t ClickTreeItems(benchmark::State& state, const std::string& path,
                           const std::string& acceptEncoding = "");

// An event POST of the driver's session as its browser sends it (host, origin, cookie); the
// caller fills the body.
TWebRequest EventRequest(const TIWTestDriver& driver);
// Whether the gate answered an event and did not refuse it.
bool Accepted(const TWebResponse& answer);

}  // namespace kalvo::bench
