// SPDX-License-Identifier: Apache-2.0
// The form-file reader: the input read into a TFuzzForm (a page class registered with the
// run-time type information) inside a live web application, as a page's constructor does.
//
// Beyond "no crash": the reader fails only with the project's exceptions; a file it accepts
// renders (or fails with the project's exception), and what the writer makes of it reads back into
// a fresh form and writes the same text again (the writer's output is the reader's fixed point).
#include "fuzz/FuzzForm.h"
#include "fuzz/FuzzSupport.h"
#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/classes/FormFile.h>
#include <kalvo/platform/web/server/RenderContext.h>

using kalvo::fuzz::Finding;

namespace {

struct TPageHost {
  TPageHost() {
    Server.SetLogSink([](const std::string&) {});
    Server.SetMainFormFactory([] { return new TFuzzForm(nullptr); });
    Driver.Start();
  }
  TIWServerController Server;
  TIWTestDriver Driver{Server};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TPageHost host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host.Driver.Run([&] {
    auto* form = new TFuzzForm(nullptr);
    bool read = false;
    try {
      ReadComponentFromText(form, text, "fuzz.form");
      read = true;
    } catch (const Exception&) {
    }
    if (read) {
      try {
        TIWRenderContext ctx(form);
        form->RenderBody(ctx);
      } catch (const Exception&) {
        // The gate shows such a page's message instead; what matters here is the way there.
      }
      std::string written = WriteComponentToText(form);
      auto* again = new TFuzzForm(nullptr);
      try {
        ReadComponentFromText(again, written, "written.form");
      } catch (const Exception& e) {
        Finding("the writer's output does not read back", e.Message() + "\n" + written);
      }
      if (WriteComponentToText(again) != written)
        Finding("the writer's output is not a fixed point", written);
      again->Release();
    }
    form->Release();
  });
  return 0;
}
