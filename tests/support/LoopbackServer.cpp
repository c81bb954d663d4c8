/*
 * Runs a threaded HTTP stub on 127.0.0.1. The constructor binds a listener and a holder on one
 * port, and an acceptor thread gives each connection its own Serve thread. Serve reads up to the
 * blank line, records the request, looks up the route by the request target and runs its Behaviour
 * on a Peer, or sends a 404. mutex_ guards routes, requests, open sockets and the listener. Every
 * wait uses stopped_, so the destructor's stop ends pauses, stalls and refusals.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/Wait.h"

namespace {

// A socket bound to 127.0.0.1 on the given port, or on one the system
// chooses when it is 0. Sockets of this server share their port.
int bindLoopback(std::uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With port 0 the kernel picks one, and getsockname writes it back into port: a first call that
  // gets 40000 makes the second call bind 40000 too.
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

std::string loopbackUrl(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// The request line's target: "GET <target> HTTP/1.0".
std::string targetOf(const std::string& request) {
  const std::size_t start = request.find(' ');
  if (start == std::string::npos) return {};
  const std::size_t end = request.find_first_of(" \r\n", start + 1);
  // For "GET /a.zip HTTP/1.0", start is 3 and end is 10, so the target is the 6 characters
  // "/a.zip". A request line without a space gives "".
  return request.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Reading stops once this many bytes have arrived, give or take one buffer, even with no blank
// line yet. Such a request is recorded but never answered.
constexpr std::size_t kMaxRequest = 64 * 1024;

}  // namespace

bool LoopbackServer::Peer::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Partial sends loop
    // until every byte has gone out.
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool LoopbackServer::Peer::Pause(std::chrono::milliseconds span) {
  std::unique_lock lock(server_.mutex_);
  // True when the whole span passed, false as soon as the server starts stopping.
  return !server_.stopped_.wait_for(lock, span, [this] { return server_.Stopping(); });
}

void LoopbackServer::Peer::Stall() {
  std::unique_lock lock(server_.mutex_);
  server_.stopped_.wait(lock, [this] { return server_.Stopping(); });
}

bool LoopbackServer::Peer::Await(const std::function<bool()>& done) {
  // Longer than any test runs: the server's stop ends every wait first.
  WaitUntil([&] { return server_.Stopping() || done(); }, std::chrono::hours(1));
  // False whenever stopping ended the wait, even if done held as well.
  return !server_.Stopping();
}

void LoopbackServer::Peer::Reset() {
  // Closing with a zero linger time sends a reset instead of a FIN.
  const linger abortive{1, 0};
  // The setting only takes effect when Serve closes fd after the behaviour returns.
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

LoopbackServer::LoopbackServer() {
  listener_ = bindLoopback(port_);
  // The holder keeps the port bound while RefuseFor shuts the listener down and replaces it.
  holder_ = bindLoopback(port_);
  if (listen(listener_, 64) != 0) {
    close(listener_);
    close(holder_);
    throw std::runtime_error("listen failed");
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so an accept that fails now ends AcceptLoop, and a connection accepted
    // at this moment is closed, not served.
    stopping_ = true;
    // Wakes the blocked accept, receives and sends.
    shutdown(listener_, SHUT_RDWR);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  // The acceptor is the only thread that adds to servers_, so joining it first makes the loop
  // below see every server thread.
  acceptor_.join();
  // No thread is added once the acceptor has ended.
  for (std::thread& t : servers_) t.join();
  close(listener_);
  close(holder_);
  // Listeners replaced by RefuseFor stay open until here, so their descriptor numbers are not
  // reused while the server runs.
  for (int fd : retired_) close(fd);
}

void LoopbackServer::RefuseFor(std::chrono::milliseconds span) {
  std::unique_lock lock(mutex_);
  refusing_ = true;
  // A listener that is shut down refuses; the holder keeps the port bound.
  shutdown(listener_, SHUT_RDWR);
  // If the server stops during the span, the listener stays shut and refusing_ stays true.
  // AcceptLoop then leaves its wait through Stopping.
  if (stopped_.wait_for(lock, span, [this] { return Stopping(); })) return;
  std::uint16_t port = port_;
  retired_.push_back(listener_);
  listener_ = bindLoopback(port);
  if (listen(listener_, 64) != 0) throw std::runtime_error("listen failed");
  refusing_ = false;
  lock.unlock();
  // Wakes AcceptLoop, which waits for refusing_ to clear.
  stopped_.notify_all();
}

std::string LoopbackServer::Url(std::string_view path) const { return loopbackUrl(port_, path); }

void LoopbackServer::Route(const std::string& path, std::string response) {
  Route(path, [response = std::move(response)](Peer& peer) { peer.Send(response); });
}

void LoopbackServer::Route(const std::string& path, Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  // Targets match exactly, query included, and a later Route for the same path replaces the
  // earlier one.
  routes_[path] = std::move(behaviour);
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void LoopbackServer::AcceptLoop() {
  for (;;) {
    int listener;
    {
      std::unique_lock lock(mutex_);
      // While refusing, the acceptor sleeps here instead of spinning on the shut listener.
      stopped_.wait(lock, [this] { return Stopping() || !refusing_; });
      listener = listener_;
    }
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // A failure on the listener that RefuseFor shut down goes back to the wait above. A failure
    // while stopping, or any other error, ends the loop.
    if (fd < 0 && !Stopping() && (errno == EINTR || errno == ECONNABORTED || refusing_)) continue;
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    // Checked under the lock, so no thread starts after the destructor has shut down the sockets
    // listed in open_.
    if (stopping_) {
      close(fd);
      return;
    }
    open_.insert(fd);
    servers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackServer::Serve(int fd) {
  Peer peer(*this, fd);
  char buffer[4096];
  while (peer.request_.find("\r\n\r\n") == std::string::npos &&
         peer.request_.size() < kMaxRequest) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    peer.request_.append(buffer, static_cast<std::size_t>(got));
  }
  Behaviour behaviour;
  // A connection that closed before sending anything is not recorded.
  if (!peer.request_.empty()) {
    std::lock_guard lock(mutex_);
    requests_.push_back(peer.request_);
    const auto route = routes_.find(targetOf(peer.request_));
    // The behaviour is copied under the lock and run without it, so a slow behaviour does not
    // block Route or other connections.
    if (route != routes_.end()) behaviour = route->second;
  }
  // Only requests with complete headers get an answer. Truncated ones are closed silently.
  if (peer.request_.find("\r\n\r\n") != std::string::npos) {
    if (behaviour) {
      behaviour(peer);
    } else {
      peer.Send(loopback::Response(404, "not found"));
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Erased before the close, so the destructor never shuts down a descriptor number that has
    // already been reused.
    open_.erase(fd);
  }
  close(fd);
}

// Bound but never listening, so connections to this port are refused.
RefusedPort::RefusedPort() { fd_ = bindLoopback(port_); }

RefusedPort::~RefusedPort() { close(fd_); }

std::string RefusedPort::Url(std::string_view path) const { return loopbackUrl(port_, path); }

SilentPort::SilentPort() {
  listener_ = bindLoopback(port_);
  // A queue of no length still holds one connection; the filler takes it.
  filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  if (listen(listener_, 0) != 0 || filler_ < 0 ||
      connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(listener_);
    if (filler_ >= 0) close(filler_);
    throw std::runtime_error("cannot fill the queue of a silent port");
  }
}

SilentPort::~SilentPort() {
  close(filler_);
  close(listener_);
}

std::string SilentPort::Url(std::string_view path) const { return loopbackUrl(port_, path); }

namespace loopback {

std::string Response(int status, std::string_view body, bool withLength,
                     std::string_view extraHeaders) {
  // Only 200 and 404 get their proper reason phrases. Any other status reads "Status".
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
  std::string bytes = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n";
  // Without a length, an HTTP/1.0 client finds the end of the body only when the connection
  // closes.
  if (withLength) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // extraHeaders must carry its own "\r\n" after each header.
  bytes += extraHeaders;
  bytes += "\r\n";
  bytes += body;
  return bytes;
}

LoopbackServer::Behaviour ThenStall(std::string bytes) {
  return [bytes = std::move(bytes)](LoopbackServer::Peer& peer) {
    // Stalls only if every byte went out, holding the connection open until the server stops.
    if (peer.Send(bytes)) peer.Stall();
  };
}

LoopbackServer::Behaviour ThenReset(std::string bytes) {
  return [bytes = std::move(bytes)](LoopbackServer::Peer& peer) {
    peer.Send(bytes);
    // Reset only sets the linger, and the reset goes out when Serve closes the socket.
    peer.Reset();
  };
}

LoopbackServer::Behaviour Endless(std::string prefix, std::string filler) {
  return [prefix = std::move(prefix), filler = std::move(filler)](LoopbackServer::Peer& peer) {
    if (!peer.Send(prefix)) return;
    // Keeps sending until a send fails, for example when the client closes or the server's stop
    // shuts the socket down.
    while (peer.Send(filler)) {
    }
  };
}

LoopbackServer::Behaviour Slowly(std::string bytes, std::size_t piece,
                                 std::chrono::milliseconds pause) {
  return [bytes = std::move(bytes), piece, pause](LoopbackServer::Peer& peer) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // Ten bytes in pieces of 4 go out as 4, 4 and 2, with a pause after each one, including the
      // last.
      if (!peer.Send(std::string_view(bytes).substr(at, piece)) || !peer.Pause(pause)) return;
    }
  };
}

}  // namespace loopback
