// TIWHttpServer: HTTP/1.1 on Boost.Beast in front of a TIWServerController.
//
// Limits (all explicit): header 8 KiB, body 256 KiB (chunked bodies included; over it: 413),
// read buffer capped, every read and write has a timeout, a cap on open connections (further
// connections are closed at once). A request with both Transfer-Encoding and Content-Length, or a
// transfer coding other than chunked, gets 400; methods other than GET and POST get 405.
// Start() binds and returns; Stop() closes the listener and open connections and joins the I/O
// threads. RunUntilSignal() blocks until SIGINT or SIGTERM, then stops.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TIWServerController;
struct TWebRequest;
struct TWebResponse;
// Answers one request; called on an I/O thread, possibly on several at once.
using TIWRequestHandler = std::function<TWebResponse(const TWebRequest&)>;

struct TIWHttpLimits {
  std::size_t HeaderLimit = 8 * 1024;
  std::size_t BodyLimit = 256 * 1024;
  std::size_t ReadBufferLimit = 512 * 1024;
  std::chrono::seconds ReadTimeout{15};
  std::chrono::seconds WriteTimeout{15};
  std::chrono::seconds KeepAliveTimeout{30};
  int MaxConnections = 512;
  int Threads = 0;  // I/O threads; 0: one per core, at most 8
};

class TIWHttpServer {
 public:
  explicit TIWHttpServer(TIWServerController& controller, TIWHttpLimits limits = {});
  // Serves another handler on bindAddress:port (the benchmarks' fixed answer, for one).
  TIWHttpServer(TIWRequestHandler handler, std::string bindAddress, int port,
                TIWHttpLimits limits = {});
  ~TIWHttpServer();  // stops
  TIWHttpServer(const TIWHttpServer&) = delete;
  TIWHttpServer& operator=(const TIWHttpServer&) = delete;

  // Binds controller.BindAddress():controller.Port() (0: a free port) and starts serving.
  // Returns the bound port. Raises Exception "Can't listen on <addr>:<port>: <reason>".
  int Start();
  void Stop();
  int BoundPort() const;
  // "http://127.0.0.1:PORT/"
  std::string URL() const;
  // Blocks until SIGINT/SIGTERM (or Stop from another thread), then stops.
  void RunUntilSignal();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
