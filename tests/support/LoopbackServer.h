#pragma once
// A real HTTP server on 127.0.0.1 for the network tests, able to misbehave.
// It listens on a port the system chose and serves each connection on a
// thread of its own with plain POSIX sockets, so it answers while the test's
// thread runs the event loop. Every request's exact bytes are recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class LoopbackServer {
 public:
  // One accepted connection, as a behaviour sees it on the server's thread.
  class Peer {
   public:
    const std::string& Request() const { return request_; }
    // Sends all the bytes; false once the client has gone.
    bool Send(std::string_view bytes);
    // Waits; false when the server stops meanwhile.
    bool Pause(std::chrono::milliseconds span);
    // Holds the connection open, answering nothing, until the server stops.
    void Stall();
    // Holds the connection open until done() holds; false when the server
    // stops first.
    bool Await(const std::function<bool()>& done);
    // The connection ends with a reset instead of an orderly close when the
    // behaviour returns.
    void Reset();

   private:
    friend class LoopbackServer;
    Peer(LoopbackServer& server, int fd) : server_(server), fd_(fd) {}
    LoopbackServer& server_;
    int fd_;
    std::string request_;
  };
  // What a route does with a connection once its request has arrived. The
  // connection closes when it returns.
  using Behaviour = std::function<void(Peer&)>;

  LoopbackServer();
  // Stops: stalled connections are let go and every thread is joined.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string Url(std::string_view path) const;

  // Requests whose target is path get these bytes, then the connection
  // closes. Paths without a route get a 404 page.
  void Route(const std::string& path, std::string response);
  void Route(const std::string& path, Behaviour behaviour);

  // Stops listening for a while: connections meanwhile are refused. The
  // port stays reserved, so the server comes back on it. Callable from a
  // behaviour.
  void RefuseFor(std::chrono::milliseconds span);

  // The exact bytes of every request received so far (up to the blank line
  // that ends its head), in the order they arrived.
  std::vector<std::string> Requests() const;
  std::size_t RequestCount() const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool Stopping() const { return stopping_; }

  int listener_ = -1;
  int holder_ = -1;  // bound to the port, never listening: keeps it ours
  std::atomic<bool> refusing_{false};
  std::vector<int> retired_;  // listeners replaced by RefuseFor, closed at the end
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, Behaviour> routes_;
  std::vector<std::string> requests_;
  std::set<int> open_;  // connections being served, shut down on stop
  std::vector<std::thread> servers_;
};

// A loopback port where nothing listens: connecting is refused. The port
// stays bound, so no other test can start listening on it meanwhile.
class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(std::string_view path) const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port whose listener never accepts and whose queue is full: the
// system drops every further connection attempt unanswered, so a connect
// hangs as on a network that loses packets.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(std::string_view path) const;

 private:
  int listener_ = -1;
  int filler_ = -1;  // the one connection the queue holds
  std::uint16_t port_ = 0;
};

// Canned responses and behaviours for routes.
namespace loopback {

// An HTTP/1.0 response with a Content-Length, or without one when
// withLength is false (the body then ends where the connection closes).
std::string Response(int status, std::string_view body, bool withLength = true,
                     std::string_view extraHeaders = "");
// Sends the bytes, then holds the connection open without closing it.
LoopbackServer::Behaviour ThenStall(std::string bytes);
// Sends the bytes, then resets the connection.
LoopbackServer::Behaviour ThenReset(std::string bytes);
// Sends the prefix, then the filler again and again until the client goes.
LoopbackServer::Behaviour Endless(std::string prefix, std::string filler);
// Sends the bytes in pieces of the given size with a pause after each.
LoopbackServer::Behaviour Slowly(std::string bytes, std::size_t piece,
                                 std::chrono::milliseconds pause);

}  // namespace loopback
