// SPDX-License-Identifier: Apache-2.0
#include <kalvo/platform/web/HttpServer.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <kalvo/platform/classes/Exceptions.h>
#include <kalvo/platform/web/ServerController.h>
#include <kalvo/platform/web/server/HttpRequest.h>
#include <kalvo/platform/web/server/SecurityHeaders.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class TConnection;

long long Ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Counts the bytes a connection's stream reads (Beast's rate-policy hook), so that the accept
// loop can tell which reader has sent the least; never limits anything.
class TCountingPolicy {
 public:
  std::atomic<std::uint64_t>* Counter = nullptr;

 private:
  friend class beast::rate_policy_access;
  std::size_t available_read_bytes() const noexcept {
    return (std::numeric_limits<std::size_t>::max)();
  }
  std::size_t available_write_bytes() const noexcept {
    return (std::numeric_limits<std::size_t>::max)();
  }
  void transfer_read_bytes(std::size_t n) noexcept {
    if (Counter) Counter->fetch_add(n, std::memory_order_relaxed);
  }
  void transfer_write_bytes(std::size_t) noexcept {}
  void on_timer() noexcept {}
};
using TStream = beast::basic_stream<tcp, asio::any_io_executor, TCountingPolicy>;

int Workers(const TIWHttpLimits& l) {
  if (l.Workers > 0) return l.Workers;
  return std::clamp(IWAvailableCores() * 2, 4, 256);
}

int IoThreads(const TIWHttpLimits& l) {
  if (l.Threads > 0) return l.Threads;
  return std::max(IWAvailableCores(), 2);
}

struct TShared {
  TShared(TIWRequestHandler h, std::function<void(const std::string&)> log, TIWHttpLimits l,
          TIWQuickRequest quick)
      : Handler(std::move(h)),
        Log(std::move(log)),
        Limits(l),
        Quick(std::move(quick)),
        Pool(static_cast<std::size_t>(Workers(l))) {}
  TIWRequestHandler Handler;
  std::function<void(const std::string&)> Log;
  TIWHttpLimits Limits;
  TIWQuickRequest Quick;
  asio::thread_pool Pool;
  std::atomic<int> Open{0};
  std::atomic<int> Evicting{0};  // closed for a newcomer, not yet gone (still in Open)
  std::mutex Mutex;
  std::list<std::weak_ptr<TConnection>> Connections;
  std::map<std::string, int> PerAddress;  // open connections by client address, under Mutex
  bool Stopping = false;
  // Requests read (at least their header) whose answer is not written yet.
  std::atomic<int> InFlight{0};
  // Set when a drain starts: every answer closes its connection, and requests that end count.
  std::atomic<bool> Draining{false};
  std::atomic<long long> FinishedWhileDraining{0};
  // Connections taken in whose first request has not been read yet: a proxy has most likely sent
  // it already (it connects to send one), so a drain lets them be read and answered.
  std::atomic<int> AwaitingFirst{0};

  // Counts a connection from `address`; false when that address is at its cap.
  bool Admit(const std::string& address) {
    std::lock_guard lock(Mutex);
    int& n = PerAddress[address];
    if (Limits.MaxConnectionsPerAddress > 0 && n >= Limits.MaxConnectionsPerAddress) {
      if (n == 0) PerAddress.erase(address);
      return false;
    }
    ++n;
    return true;
  }
  void Leave(const std::string& address) {
    std::lock_guard lock(Mutex);
    auto it = PerAddress.find(address);
    if (it != PerAddress.end() && --it->second <= 0) PerAddress.erase(it);
  }
  // At the cap: closes the reader that has sent the least for the longest time; false when every
  // connection is busy with an answer (or already on its way out).
  bool EvictOne();
};

TWebResponse Answer(const TShared& shared, const TWebRequest& request) {
  try {
    return shared.Handler(request);
  } catch (const std::exception& e) {
    shared.Log(std::string("internal error: ") + e.what());
  }
  TWebResponse r;
  r.Status = 500;
  r.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.Body = "Internal error";
  IWAddSecurityHeaders(r);
  return r;
}

class TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  TConnection(tcp::socket socket, TShared& shared, std::string address)
      : FStream(std::move(socket)),
        FShared(shared),
        FBuffer(shared.Limits.ReadBufferLimit),
        FAddress(std::move(address)) {
    FStream.rate_policy().Counter = &FReceived;
    ++FShared.AwaitingFirst;
  }
  ~TConnection() {
    FirstArrived();
    EndRequest();
    FShared.Leave(FAddress);
    if (FEvicted.load()) --FShared.Evicting;
    --FShared.Open;
  }

  void Start() { ReadHeader(); }

  // How strongly this connection is a candidate for closing at the cap (0: not one): while it
  // waits for a request, the milliseconds it has waited divided by what it sent meanwhile (in
  // half-KiB steps), so that a trickling or idle client goes before one that just connected or
  // sent its request at once. Called from the accept loop, hence atomics only.
  double EvictionScore(long long now) const {
    if (!FWaiting.load() || FEvicted.load()) return 0;
    const double waitedMs = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::duration(now - FWaitingSince.load()))
                                .count();
    const double sent = static_cast<double>(FReceived.load() - FReceivedBefore.load());
    return (waitedMs + 1) / (1 + sent / 512);
  }
  // Marks the connection as closed for a newcomer (once) and closes it; false when it already was.
  bool Evict() {
    if (FEvicted.exchange(true)) return false;
    ++FShared.Evicting;
    Close();
    return true;
  }

  // Draining: a connection between requests is closed now; one in a request closes after its
  // answer (Send clears keep-alive then), and so does one still reading its first request: closed
  // under a request the proxy sent, it would be reset, and a proxy never sends an event it may
  // have delivered to another server.
  void CloseIfIdle() {
    asio::post(FStream.get_executor(), [self = shared_from_this()] {
      if (self->FInRequest || self->FFirst) return;
      beast::error_code ec;
      self->FStream.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->FStream.close();
    });
  }
  void Close() {
    asio::post(FStream.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->FStream.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->FStream.close();
    });
  }

 private:
  void ReadHeader() {
    FParser.emplace();
    FUpload = false;
    kalvo::web::ApplyLimits(*FParser, FShared.Limits);
    FReceivedBefore = FReceived.load();
    FWaitingSince = Ticks();
    FWaiting = true;
    if (FFirst || FBuffer.size() > 0) return ReadWholeHeader();
    // Idle between requests: the keep-alive wait lasts until the next request's first byte, and
    // its header then has the header timeout like the first one.
    FStream.expires_after(FShared.Limits.KeepAliveTimeout);
    FStream.async_read_some(FBuffer.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->FBuffer.commit(n);
                              if (ec) return self->Fail(ec);
                              self->ReadWholeHeader();
                            });
  }

  void ReadWholeHeader() {
    FStream.expires_after(FShared.Limits.HeaderTimeout);
    http::async_read_header(
        FStream, FBuffer, *FParser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  // A request counts as in flight from its header to the end of its answer's write.
  void StartRequest() {
    if (FInRequest) return;
    FInRequest = true;
    ++FShared.InFlight;
  }
  void EndRequest() {
    if (!FInRequest) return;
    FInRequest = false;
    if (FShared.Draining.load()) ++FShared.FinishedWhileDraining;
    --FShared.InFlight;
  }

  void OnHeader(beast::error_code ec) {
    FFirst = false;
    FirstArrived();
    if (ec) return Fail(ec);
    StartRequest();
    if (int status = kalvo::web::CheckHeader(*FParser))
      return Error(status, status == 405 ? "Method not allowed" : "Bad request");
    FUpload = kalvo::web::IsUpload(*FParser);
    if (kalvo::web::ApplyBodyLimit(*FParser, FShared.Limits))
      return Error(413, kalvo::web::TooLargeText(FUpload, FShared.Limits));
    FStream.expires_after(FShared.Limits.ReadTimeout);
    http::async_read(
        FStream, FBuffer, *FParser,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
  }

  void OnBody(beast::error_code ec) {
    if (ec) return Fail(ec);
    FWaiting = false;  // busy with its answer: never closed for a newcomer
    bool keepAlive = FParser->get().keep_alive();
    FHead = FParser->get().method() == http::verb::head;
    TWebRequest wr = kalvo::web::ToWebRequest(*FParser);
    wr.PeerAddress = FAddress;
    if (FShared.Quick && FShared.Quick(wr)) return Send(Answer(FShared, wr), keepAlive);
    // The handler runs on the pool; the answer is written from this connection's strand again.
    asio::post(FShared.Pool, [self = shared_from_this(), wr = std::move(wr), keepAlive] {
      auto r = std::make_shared<TWebResponse>(Answer(self->FShared, wr));
      asio::post(self->FStream.get_executor(), [self, r, keepAlive] { self->Send(*r, keepAlive); });
    });
  }

  void Fail(beast::error_code ec) {
    switch (kalvo::web::StatusOfReadError(ec)) {
      case 0:
        return Shutdown();
      case 413:
        // A Content-Length over every limit is refused while the header is read: the request
        // line is known by then.
        return Error(413, kalvo::web::TooLargeText(FUpload || kalvo::web::IsUpload(*FParser),
                                                   FShared.Limits));
      case 431:
        return Error(431, "Request header fields too large");
      default:
        return Error(400, "Bad request");
    }
  }

  // Answers and closes: after a framing error the rest of the stream can't be trusted.
  void Error(int status, const std::string& text) {
    TWebResponse r;
    r.Status = status;
    r.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.Headers.emplace_back("Cache-Control", "no-store");
    IWAddSecurityHeaders(r);
    if (status == 405) r.Headers.emplace_back("Allow", "GET, HEAD, POST");
    r.Body = text;
    FHead = false;  // an error answer carries its text; the connection closes after it
    std::string method = FParser && FParser->is_header_done()
                             ? std::string(FParser->get().method_string())
                             : std::string("-");
    std::string target = FParser && FParser->is_header_done() ? std::string(FParser->get().target())
                                                              : std::string("-");
    target = target.substr(0, target.find('?')).substr(0, 64);
    for (char& ch : target)
      if (ch < 0x20 || ch >= 0x7F) ch = '?';
    for (char& ch : method)
      if (ch < 0x20 || ch >= 0x7F) ch = '?';
    FShared.Log(method.substr(0, 16) + " " + target + " " + std::to_string(status));
    Send(r, false);
  }

  void Send(const TWebResponse& r, bool keepAlive) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(r.Status));
    for (const auto& [k, v] : r.Headers) res->insert(k, v);
    res->set(http::field::server, "Kalvo");
    // A draining server lets every connection go after its answer, so that the proxy opens its
    // next ones elsewhere instead of finding them closed under a request.
    if (FShared.Draining.load()) keepAlive = false;
    res->keep_alive(keepAlive);
    if (FHead) {
      // The length the body would have; none follows.
      res->content_length(r.Body.size());
    } else {
      res->body() = r.Body;
      res->prepare_payload();
    }
    FStream.expires_after(FShared.Limits.WriteTimeout);
    http::async_write(
        FStream, *res,
        [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
          self->EndRequest();
          if (ec || !keepAlive) return self->Shutdown();
          self->FBuffer.consume(0);
          self->ReadHeader();
        });
  }

  void FirstArrived() {
    if (FCountedFirst) --FShared.AwaitingFirst;
    FCountedFirst = false;
  }

  void Shutdown() {
    EndRequest();
    beast::error_code ec;
    FStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    FStream.close();
  }

  static constexpr std::size_t kFirstRead = 1024;

  TStream FStream;
  TShared& FShared;
  beast::flat_buffer FBuffer;
  std::optional<http::request_parser<http::string_body>> FParser;
  bool FFirst = true;
  bool FCountedFirst = true;  // still counted in AwaitingFirst (this connection's strand only)
  bool FUpload = false;       // the request being read is an upload (its 413 says the limit)
  bool FHead = false;         // the request being answered is a HEAD
  bool FInRequest = false;    // on this connection's strand only
  std::string FAddress;
  // For the accept loop's choice at the cap (EvictionScore).
  std::atomic<std::uint64_t> FReceived{0};        // every byte read
  std::atomic<std::uint64_t> FReceivedBefore{0};  // FReceived when the wait began
  std::atomic<long long> FWaitingSince{0};        // steady ticks
  std::atomic<bool> FWaiting{false};              // reading a request or idle between requests
  std::atomic<bool> FEvicted{false};
};

bool TShared::EvictOne() {
  std::shared_ptr<TConnection> victim;
  {
    std::lock_guard lock(Mutex);
    const long long now = Ticks();
    double best = 0;
    for (auto& w : Connections)
      if (auto c = w.lock()) {
        const double score = c->EvictionScore(now);
        if (score > best) {
          best = score;
          victim = std::move(c);
        }
      }
  }
  return victim && victim->Evict();
}

}  // namespace

struct TIWHttpServer::TImpl {
  TShared Shared;
  asio::io_context Io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> Work;
  tcp::acceptor Acceptor{Io};
  std::vector<std::thread> Threads;
  int Port = 0;
  std::string Address;
  std::mutex StopMutex;
  std::condition_variable Stopped;
  bool Running = false;

  TImpl(TIWRequestHandler h, std::function<void(const std::string&)> log, std::string bind,
        int port, TIWHttpLimits l, TIWQuickRequest quick)
      : Shared(std::move(h), std::move(log), l, std::move(quick)),
        Address(std::move(bind)),
        WantedPort(port) {}
  int WantedPort = 0;
  TIWServerController* Controller = nullptr;  // its address and port are read at Start
  // Set by the accept loop when it saw the listener closed: a connection it accepted just before
  // is counted (and will be answered) by then.
  std::atomic<bool> AcceptEnded{false};

  void Accept() {
    Acceptor.async_accept(asio::make_strand(Io), [this](beast::error_code ec, tcp::socket s) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !Acceptor.is_open()) {
          AcceptEnded = true;
          return;
        }
        return Accept();
      }
      Adopt(std::move(s));
      Accept();
    });
  }

  // Closes the listener, first taking in the connections the kernel has completed that nobody
  // accepted yet: closing the listener resets them, with the request the proxy sent on them.
  void CloseListener() {
    beast::error_code ec;
    Acceptor.non_blocking(true, ec);
    for (int i = 0; !ec && i < 4096; ++i) {
      tcp::socket s(asio::make_strand(Io));
      Acceptor.accept(s, ec);
      if (!ec) Adopt(std::move(s));
    }
    Acceptor.close(ec);
  }

  // A connection accepted: counted against the caps and served, or closed unanswered.
  void Adopt(tcp::socket s) {
    beast::error_code ignored;
    const auto peer = s.remote_endpoint(ignored);
    const std::string address = ignored ? std::string() : peer.address().to_string();
    // At the global cap a waiting reader makes room; it leaves once its close has run, so the
    // cap is exceeded by the connections on their way out only.
    const bool full = Shared.Open.load() - Shared.Evicting.load() >= Shared.Limits.MaxConnections;
    if (!Shared.Admit(address)) {
      s.close(ignored);  // over a cap: no answer at all costs the least
    } else if (full && !Shared.EvictOne()) {
      Shared.Leave(address);
      s.close(ignored);
    } else {
      ++Shared.Open;
      auto conn = std::make_shared<TConnection>(std::move(s), Shared, address);
      {
        std::lock_guard lock(Shared.Mutex);
        Shared.Connections.remove_if(
            [](const std::weak_ptr<TConnection>& w) { return w.expired(); });
        Shared.Connections.push_back(conn);
      }
      conn->Start();
    }
  }
};

int IWAvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

TIWHttpServer::TIWHttpServer(TIWServerController& controller, TIWHttpLimits limits)
    : FImpl(std::make_unique<TImpl>(
          [&controller](const TWebRequest& r) { return controller.Handle(r); },
          [&controller](const std::string& line) { controller.Log(line); },
          controller.BindAddress(), controller.Port(), limits,
          // Internal files come from memory without a session lock (compressed once, kept).
          [](const TWebRequest& r) {
            return (r.Method == "GET" || r.Method == "HEAD") && r.Target.rfind("/files/", 0) == 0;
          })) {
  FImpl->Controller = &controller;
}

TIWHttpServer::TIWHttpServer(TIWRequestHandler handler, std::string bindAddress, int port,
                             TIWHttpLimits limits, TIWQuickRequest quick)
    : FImpl(std::make_unique<TImpl>(
          std::move(handler), [](const std::string&) {}, std::move(bindAddress), port, limits,
          std::move(quick))) {}

TIWHttpServer::~TIWHttpServer() { Stop(); }

int TIWHttpServer::Start() {
  if (FImpl->Controller) {
    FImpl->Address = FImpl->Controller->BindAddress();
    FImpl->WantedPort = FImpl->Controller->Port();
  }
  const std::string where = FImpl->Address + ":" + std::to_string(FImpl->WantedPort);
  beast::error_code ec;
  auto addr = asio::ip::make_address(FImpl->Address, ec);
  if (ec) throw Exception("Can't listen on " + where + ": " + ec.message());
  tcp::endpoint ep(addr, static_cast<unsigned short>(FImpl->WantedPort));
  auto fail = [&](const beast::error_code& e) {
    throw Exception("Can't listen on " + where + ": " + e.message());
  };
  FImpl->Acceptor.open(ep.protocol(), ec);
  if (ec) fail(ec);
  FImpl->Acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  FImpl->Acceptor.bind(ep, ec);
  if (ec) fail(ec);
  FImpl->Acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail(ec);
  FImpl->Port = FImpl->Acceptor.local_endpoint().port();
  FImpl->Address = addr.to_string();
  // The Host check compares with the port actually bound (port 0 picks one).
  if (FImpl->Controller) FImpl->Controller->SetPort(FImpl->Port);
  FImpl->Work.emplace(FImpl->Io.get_executor());
  FImpl->Accept();
  const int n = IoThreads(FImpl->Shared.Limits);
  for (int i = 0; i < n; ++i) FImpl->Threads.emplace_back([this] { FImpl->Io.run(); });
  {
    std::lock_guard lock(FImpl->StopMutex);
    FImpl->Running = true;
  }
  return FImpl->Port;
}

void TIWHttpServer::Stop() {
  if (FImpl->Threads.empty()) return;
  asio::post(FImpl->Io, [this] {
    beast::error_code ec;
    FImpl->Acceptor.close(ec);
  });
  // The connections are taken out under the lock and closed after it: the last owner of a
  // connection may be this loop (its I/O ended meanwhile), and a connection that ends leaves its
  // address's count under the same lock.
  std::vector<std::shared_ptr<TConnection>> open;
  {
    std::lock_guard lock(FImpl->Shared.Mutex);
    for (auto& w : FImpl->Shared.Connections)
      if (auto c = w.lock()) open.push_back(std::move(c));
    FImpl->Shared.Connections.clear();
  }
  for (auto& c : open) c->Close();
  open.clear();
  FImpl->Work.reset();
  // Give connections a moment to finish their answers, then stop whatever is left.
  for (int i = 0; i < 50 && FImpl->Shared.Open.load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  FImpl->Io.stop();
  for (auto& t : FImpl->Threads)
    if (t.joinable()) t.join();
  FImpl->Threads.clear();
  // Handlers still running finish; what they post to the stopped I/O context is dropped.
  FImpl->Shared.Pool.join();
  {
    std::lock_guard lock(FImpl->StopMutex);
    FImpl->Running = false;
  }
  FImpl->Stopped.notify_all();
}

int TIWHttpServer::BoundPort() const { return FImpl->Port; }

std::string TIWHttpServer::URL() const {
  return "http://" + FImpl->Address + ":" + std::to_string(FImpl->Port) + "/";
}

int TIWHttpServer::InFlight() const { return FImpl->Shared.InFlight.load(); }

long long TIWHttpServer::Drain(const TIWDrain& drain) {
  if (FImpl->Threads.empty()) return 0;
  TShared& shared = FImpl->Shared;
  shared.FinishedWhileDraining = 0;
  shared.Draining = true;
  if (FImpl->Controller) FImpl->Controller->SetDraining(true);
  if (drain.OnDrain) drain.OnDrain();
  // Still accepting: a proxy that routes by readiness moves away meanwhile, and answers given now
  // close their connections, so the proxy's kept connections go one by one after an answer.
  std::this_thread::sleep_for(drain.Grace);
  {
    std::promise<void> closed;
    asio::post(FImpl->Io, [this, &closed] {
      FImpl->CloseListener();
      closed.set_value();
    });
    closed.get_future().wait();
  }
  // A connection the accept loop took just before the close may still be on its way to being
  // counted; waiting for the loop to end keeps the drain from ending (and resetting it) first.
  for (int i = 0; i < 200 && !FImpl->AcceptEnded.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<std::shared_ptr<TConnection>> open;
  {
    std::lock_guard lock(shared.Mutex);
    for (auto& w : shared.Connections)
      if (auto c = w.lock()) open.push_back(std::move(c));
  }
  for (auto& c : open) c->CloseIfIdle();
  open.clear();
  const auto now = std::chrono::steady_clock::now();
  const auto until = now + drain.Limit;
  // A connection that sends no request at all is not waited for long.
  const auto firstUntil =
      now + std::min<std::chrono::steady_clock::duration>(drain.Limit, std::chrono::seconds(1));
  auto waiting = [&] {
    const auto t = std::chrono::steady_clock::now();
    if (t >= until) return false;
    return shared.InFlight.load() > 0 || (shared.AwaitingFirst.load() > 0 && t < firstUntil);
  };
  while (waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const long long finished = shared.FinishedWhileDraining.load();
  Stop();
  return finished;
}

void TIWHttpServer::RunUntilSignal(const TIWDrain& drain) {
  asio::io_context sig;
  asio::signal_set signals(sig, SIGINT, SIGTERM);
  std::atomic<bool> signalled{false};
  // The first signal starts the drain; a second one, while it runs, ends the process now.
  std::function<void(beast::error_code, int)> onSignal = [&](beast::error_code ec, int) {
    if (ec) return;
    if (signalled.exchange(true)) {
      static const char line[] = "kalvo: a second signal: stopping at once\n";
      (void)!::write(2, line, sizeof line - 1);
      std::_Exit(1);
    }
    {
      std::lock_guard lock(FImpl->StopMutex);
      FImpl->Running = false;
    }
    FImpl->Stopped.notify_all();
    signals.async_wait(onSignal);
  };
  signals.async_wait(onSignal);
  std::thread waiter([&] { sig.run(); });
  {
    std::unique_lock lock(FImpl->StopMutex);
    FImpl->Stopped.wait(lock, [&] { return !FImpl->Running; });
  }
  if (signalled.load()) {
    const long long finished = Drain(drain);
    if (FImpl->Controller)
      FImpl->Controller->Log(
          "info", "drained: " + std::to_string(finished) + " requests finished after the signal");
  }
  sig.stop();
  waiter.join();
  Stop();
}
