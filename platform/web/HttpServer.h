// SPDX-License-Identifier: Apache-2.0
// TIWHttpServer: HTTP/1.1 on Boost.Beast in front of a TIWServerController.
//
// Limits (all explicit): header 8 KiB, body 256 KiB (chunked bodies included; over it: 413), an
// upload's body (POST kIWUploadPath) 16 MiB instead (over it: 413 saying the limit),
// read buffer capped, every read and write has a timeout, a cap on open connections (see below).
// A request with both Transfer-Encoding and Content-Length, or a
// transfer coding other than chunked, gets 400; methods other than GET, HEAD and POST get 405.
// HEAD is handed to the handler as it is and answered with the headers the handler's answer has
// (Content-Length and Content-Encoding included) but no body.
// Connections per client address are capped too (over it: closed at once). Error answers carry
// the same security headers as pages.
// Threads: the I/O threads only read, parse and write; handlers run on a worker pool of their own,
// so a handler that waits (on a locked database, on argon2id) never holds up other connections.
// Both pools are sized from the cores this process may run on (IWAvailableCores: the CPU affinity
// mask, so a server pinned to 4 of 15 cores starts 4 I/O threads, not 15): one I/O thread per
// core (at least 2), two handler threads per core (at least 4, at most 256), unless the limits
// name a number.
// Requests the quick filter names (the controller's: GET or HEAD /files/...) are answered on the
// I/O thread at once, since they only read memory: a static file stays fast while handlers wait.
// Start() binds and returns (and tells the controller the bound port); Stop() closes the listener
// and open connections and joins the threads. RunUntilSignal() blocks until SIGINT or SIGTERM,
// then drains (TIWDrain) and stops.
//
// Slow clients: a request's header must arrive whole within HeaderTimeout of its first byte (for
// the first request, of the connection), whatever the idle keep-alive wait before it
// (KeepAliveTimeout), so a client that trickles header lines holds a connection for seconds only.
// At the cap on open connections a newcomer is not refused: the connection that is still reading
// a request (or idles between requests) and has sent the least for the longest time is closed for
// it; only when every connection is busy with an answer is the newcomer closed unanswered.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TIWServerController;
struct TWebRequest;
struct TWebResponse;
// Answers one request; called on a worker thread (or an I/O thread for quick requests), possibly
// on several at once.
using TIWRequestHandler = std::function<TWebResponse(const TWebRequest&)>;
// True for a request that is answered without waiting on anything (served on the I/O thread).
using TIWQuickRequest = std::function<bool(const TWebRequest&)>;

struct TIWHttpLimits {
  std::size_t HeaderLimit = 8 * 1024;
  std::size_t BodyLimit = 256 * 1024;
  std::size_t UploadLimit = 16 * 1024 * 1024;  // the body of a file upload
  std::size_t ReadBufferLimit = 512 * 1024;
  std::chrono::seconds HeaderTimeout{5};  // the whole header, from its first byte
  std::chrono::seconds ReadTimeout{15};   // the body
  std::chrono::seconds WriteTimeout{15};
  std::chrono::seconds KeepAliveTimeout{30};
  int MaxConnections = 512;  // at the cap the longest-waiting reader is closed for a newcomer
  // 0: no cap. Many sessions behind one address (a proxy, a load driver) need a higher one.
  int MaxConnectionsPerAddress = 64;
  int Threads = 0;  // I/O threads; 0: one per available core, at least 2
  int Workers = 0;  // handler threads; 0: two per available core, at least 4, at most 256
};

// How a server stops on a signal (TIWHttpServer::Drain): the controller is told at once (its
// /readyz answers 503), connections are still accepted for Grace so that a proxy has time to
// notice, then the listener closes (new connections are refused), idle connections close, and
// the requests in flight finish and have their answers written (for at most Limit), each answer
// closing its connection. OnDrain runs when the drain starts (a service manager is told).
struct TIWDrain {
  std::chrono::milliseconds Grace{2000};
  std::chrono::milliseconds Limit{30000};
  std::function<void()> OnDrain;
};

// The cores this process may run on: the CPU affinity mask's count (sched_getaffinity), else
// std::thread::hardware_concurrency(); at least 1.
int IWAvailableCores();

class TIWHttpServer {
 public:
  explicit TIWHttpServer(TIWServerController& controller, TIWHttpLimits limits = {});
  // Serves another handler on bindAddress:port (the benchmarks' fixed answer, for one).
  TIWHttpServer(TIWRequestHandler handler, std::string bindAddress, int port,
                TIWHttpLimits limits = {}, TIWQuickRequest quick = {});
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
  // Blocks until SIGINT/SIGTERM (or Stop from another thread), then drains and stops; a second
  // signal during the drain ends the process at once (exit status 1). Writes the drain's outcome
  // to the controller's log: "drained: <n> requests finished after the signal".
  void RunUntilSignal(const TIWDrain& drain = {});
  // Drains as described at TIWDrain and stops; answers the requests that finished meanwhile.
  long long Drain(const TIWDrain& drain);
  // Requests being handled or answered now.
  int InFlight() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
