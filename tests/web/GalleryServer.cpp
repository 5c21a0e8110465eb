// The gallery served over HTTP, for the browser tests:  web_gallery [--port N] [--bind ADDR]
// Prints "Listening on <url>" once it accepts connections; stops on SIGINT/SIGTERM.
#include <cstring>
#include <iostream>

#include "platform/web/HttpServer.h"
#include "tests/web/Gallery.h"

int main(int argc, char** argv) {
  TIWServerController server;
  server.SetPort(8080);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0)
      server.SetPort(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--bind") == 0)
      server.SetBindAddress(argv[i + 1]);
  }
  RegisterGalleryFiles();
  server.SetMainFormFactory([] { return new TGalleryForm(nullptr); });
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
