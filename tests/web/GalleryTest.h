// SPDX-License-Identifier: Apache-2.0
// A test fixture of one browser session on the gallery, driven in-process, with the server's log
// kept for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/TestDriver.h>

class TGalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetLogSink([this](const std::string& l) { log.push_back(l); });
    server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
    driver.Start();
  }
  TGalleryForm* Gallery() { return driver.ActiveForm<TGalleryForm>(); }
  TIWServerController server;
  TIWTestDriver driver{server};
  std::vector<std::string> log;
};
