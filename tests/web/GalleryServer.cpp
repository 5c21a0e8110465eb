// SPDX-License-Identifier: Apache-2.0
// The gallery served over HTTP, for the browser tests:
//   web_gallery [--port N] [--bind ADDR] [--groups N]
// --groups N adds N groups of ten items each to the tree (a large tree for the browser's rows).
// Prints "Listening on <url>" once it accepts connections; stops on SIGINT/SIGTERM.
#include <cstring>
#include <iostream>
#include <string>

#include "tests/web/Gallery.h"
#include <kalvo/platform/web/HttpServer.h>
#include <kalvo/platform/web/TreeView.h>

int main(int argc, char** argv) {
  TIWServerController server;
  server.SetPort(8080);
  int groups = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0)
      server.SetPort(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--bind") == 0)
      server.SetBindAddress(argv[i + 1]);
    else if (std::strcmp(argv[i], "--groups") == 0)
      groups = std::atoi(argv[i + 1]);
  }
  RegisterGalleryFiles();
  server.SetMainFormFactory([groups] {
    auto* form = new TGalleryForm(nullptr);
    for (int g = 0; g < groups; ++g) {
      TIWTreeViewItem* group = form->tvItems->Add(nullptr);
      const std::string name = "Group " + std::to_string(g);
      group->SetCaption(name);
      group->Data()->Add(name);
      group->SetImages("/files/gallery.gif");
      for (int k = 0; k < 9; ++k) {
        TIWTreeViewItem* item = form->tvItems->Add(group);
        const std::string text = name + "." + std::to_string(k);
        item->SetCaption(text);
        item->Data()->Add(text);
        item->Font()->SetColor(clBlue);
      }
    }
    return form;
  });
  try {
    TIWHttpServer http(server);
    http.Start();
    std::cout << "Listening on " << http.URL() << std::endl;
    http.RunUntilSignal();
  } catch (const std::exception& e) {
    std::cerr << "web_gallery: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
