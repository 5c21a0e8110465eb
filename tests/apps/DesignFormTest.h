// SPDX-License-Identifier: Apache-2.0
// The design tool tests' fixture: the design host registered, and a folder of the test's own
// holding a copy of the demo's main form (`form`), removed after the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/kalvo-design/DesignSession.h"

class DesignFormTest : public testing::Test {
 protected:
  // A derived SetUp calls this first and returns when HasFatalFailure().
  void SetUp() override {
    RegisterDesignHost();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("kalvo-design-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" +
           test->name());
    std::filesystem::create_directories(dir);
    const char* src = std::getenv("KALVO_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    form = dir / "TDemoMainForm.form";
    std::filesystem::copy_file(std::filesystem::path(src) / "apps/demo/forms/TDemoMainForm.form",
                               form);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir, form;
};
