/*
 * Carries one HTTP GET over a QTcpSocket, with no proxy. Begin parses the URL, builds the request
 * and connects. The socket's signals reach Connected, Readable, Broken and Finish through
 * Callback, so a request that is no longer its owner's current one ignores them. Readable feeds
 * each read to Take, which parses the response head and passes body bytes to TakeBody; TakeBody
 * writes them to the open file or keeps them in memory up to a cap. Complete and Fail detach the
 * request from its owner before raising DownloadComplete, PageReceived or Error.
 */
#include "http/HTTPConnection.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "platform/Runtime.h"

#include "http/HttpRequest.h"
#include "internal/Seam.h"

namespace platform {

namespace {

// The most Qt holds unread for us. We take all it holds at each notice, so
// this bounds a download's memory whatever the size of the file.
constexpr qint64 kReadBufferSize = 1024 * 1024;

seam::Endpoint EndpointFor(const http::Url& url) {
  // A seam may map the Host header's text to another endpoint; when it maps none, the URL's own
  // host and port are used.
  if (const auto& seamed = seam::Get().endpoint) {
    if (auto mapped = seamed(http::HostHeader(url))) return std::move(*mapped);
  }
  return {url.host, url.port};
}

// Whether bytes more in the file would still leave its file system
// kMinFreeSpace. When the system cannot say, the writes will.
bool LeavesRoom(int fd, std::uint64_t bytes) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return true;
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  const auto margin = static_cast<std::uint64_t>(HTTPSocket::kMinFreeSpace);
  // free is compared with margin first, so the subtraction cannot wrap: with 100 bytes free and a
  // margin of 40, up to 60 more bytes fit.
  return free >= margin && bytes <= free - margin;
}

// False with errno set when the file takes less than all of it.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes also ends the loop, so it cannot spin forever.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void HTTPConnection::Silence() {
  // With owner null, Current is false: pending callbacks and any running Readable loop stop
  // acting.
  owner = nullptr;
  if (idle) idle->stop();
  if (socket) {
    socket->disconnect(this);
    socket->abort();
  }
  CloseFile();
}

bool HTTPConnection::CloseFile() {
  if (fd < 0) return true;
  // An interrupted close counts as success. fd becomes -1 either way, so the destructor's later
  // call does nothing.
  const bool closed = ::close(fd) == 0 || errno == EINTR;
  fd = -1;
  return closed;
}

void HTTPConnection::Begin() {
  const std::optional<http::Url> parsed = http::ParseUrl(url);
  if (!parsed) {
    Fail(HTTPSocket::kErrorBadUrl);
    return;
  }
  request = http::RequestBytes(*parsed);
  const seam::Endpoint target = EndpointFor(*parsed);

  socket = new QTcpSocket(this);
  // Connects straight to the endpoint, ignoring any application or system proxy.
  socket->setProxy(QNetworkProxy::NoProxy);
  socket->setReadBufferSize(kReadBufferSize);
  // Each signal runs through Callback, so the owner and its window stay alive during the work, and
  // a retired request does nothing.
  connect(socket, &QAbstractSocket::connected, this, [this] { Callback([this] { Connected(); }); });
  connect(socket, &QIODevice::readyRead, this, [this] { Callback([this] { Readable(); }); });
  connect(socket, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError error) { Callback([=, this] { Broken(error); }); });
  connect(socket, &QAbstractSocket::disconnected, this, [this] { Callback([this] { Finish(); }); });
  if (idleLimit > 0) {
    idle = new QTimer(this);
    idle->setSingleShot(true);
    // A coarse timer may fire early: the server gets all of its limit.
    idle->setTimerType(Qt::PreciseTimer);
    connect(idle, &QTimer::timeout, this,
            [this] { Callback([this] { Fail(HTTPSocket::kErrorTimedOut); }); });
    // Started before connecting, so the connection's setup counts against the limit; values beyond
    // an int are cut to the largest int.
    idle->start(static_cast<int>(std::min<int64>(idleLimit, std::numeric_limits<int>::max())));
  }
  socket->connectToHost(QString::fromStdString(target.host), target.port);
}

void HTTPConnection::Connected() {
  connected = true;
  socket->write(request.data(), static_cast<qint64>(request.size()));
}

void HTTPConnection::Readable() {
  // Rechecked on each pass, because Take may complete or fail the request and so detach it.
  while (Current()) {
    const qint64 available = socket->bytesAvailable();
    if (available <= 0) return;
    chunk.resize(static_cast<std::size_t>(available));
    const qint64 got = socket->read(chunk.data(), available);
    if (got <= 0) return;
    // start() with no argument restarts the same interval, so the limit runs from the last bytes
    // received, not from Begin.
    if (idle) idle->start();
    chunk.resize(static_cast<std::size_t>(got));
    Take(chunk);
  }
}

void HTTPConnection::Broken(QAbstractSocket::SocketError error) {
  // After connecting, a broken connection ends the request with whatever has arrived. Before
  // connecting, only host-not-found is told apart from every other failure.
  if (connected) {
    Finish();
  } else {
    Fail(error == QAbstractSocket::HostNotFoundError ? HTTPSocket::kErrorHostNotFound
                                                     : HTTPSocket::kErrorNotConnected);
  }
}

void HTTPConnection::Finish() {
  // Drains bytes still buffered; a response with no announced length ends only here, when the
  // connection closes.
  Readable();
  if (Current()) Complete();
}

void HTTPConnection::Take(std::string& data) {
  if (parser.state() == http::ResponseHeadParser::State::kIncomplete) {
    const std::size_t headBytes = parser.Feed(data);
    if (parser.state() != http::ResponseHeadParser::State::kComplete) {
      // Not HTTP at all completes now; a head still arriving waits.
      if (parser.state() == http::ResponseHeadParser::State::kInvalid) Complete();
      return;
    }
    // What follows the head in this chunk is the start of the body.
    data.erase(0, headBytes);
    const int64 length = parser.head().contentLength;
    // When a length is announced, room for the whole body is checked before any of it is written.
    if (file && length > 0 && !LeavesRoom(fd, static_cast<std::uint64_t>(length))) {
      FailWriting();
      return;
    }
    if (length == 0) {
      Complete();
      return;
    }
    // Only the head arrived in this read; the body comes with later reads.
    if (data.empty()) return;
  }
  TakeBody(data);
}

void HTTPConnection::TakeBody(std::string& data) {
  const int64 length = parser.head().contentLength;
  // Bytes past the announced length belong to no body.
  if (length >= 0) data.resize(std::min(data.size(), static_cast<std::size_t>(length - received)));
  if (file) {
    // Rechecked for each chunk, which is the only guard when no length was announced.
    if (!LeavesRoom(fd, data.size()) || !WriteAll(fd, data)) {
      FailWriting();
      return;
    }
    received += static_cast<int64>(data.size());
    // An error page's bytes reach the file, but they are no progress of the download.
    if (http::IsSuccessStatus(parser.head().status)) {
      HTTPSocket& target = *owner;
      // Progress reports 0 as the total when no length was announced.
      Dispatch([&] { target.Event_ReceiveProgress(received, std::max<int64>(length, 0), data); });
      // A progress handler may cancel or replace the request.
      if (!Current()) return;
    }
  } else {
    // For example, with 10 bytes of room and a 25-byte chunk, 10 bytes are kept, bodyCut is set
    // and the request completes at once.
    const std::size_t room = static_cast<std::size_t>(HTTPSocket::kMaxBodyInMemory) - body.size();
    body.append(data, 0, room);
    received += static_cast<int64>(std::min(room, data.size()));
    if (data.size() > room) {
      bodyCut = true;
      Complete();
      return;
    }
  }
  // A negative length never matches, so such a body completes only through Finish.
  if (received == length) Complete();
}

void HTTPConnection::Complete() {
  HTTPSocket& target = *owner;
  // A reply that is not HTTP reports status 0 and no headers.
  const bool isHttp = parser.state() == http::ResponseHeadParser::State::kComplete;
  const int64 status = isHttp ? parser.head().status : 0;
  InternetHeaders headers;
  if (isHttp) {
    for (const auto& [name, value] : parser.head().headers) headers.AppendHeader(name, value);
  }
  headers.bodyCut_ = bodyCut;
  const bool fileClosed = CloseFile();
  const std::string requested = url;
  const Ref<FolderItem> downloaded = file;
  const std::string page = std::move(body);
  // Everything the events need was copied into locals first, so nothing of this object is read
  // after the reset.
  target.connection_.reset();
  // A failed close may mean the last writes never reached the disk, so Error is raised instead of
  // DownloadComplete.
  if (!fileClosed) {
    Dispatch([&] { target.Event_Error(HTTPSocket::kErrorFileNotWritten); });
  } else if (downloaded) {
    Dispatch([&] { target.Event_DownloadComplete(requested, status, headers, downloaded); });
  } else {
    Dispatch([&] { target.Event_PageReceived(requested, status, headers, page); });
  }
}

void HTTPConnection::Fail(int64 code) {
  HTTPSocket& target = *owner;
  target.connection_.reset();
  Dispatch([&] { target.Event_Error(code); });
}

void HTTPConnection::FailWriting() {
  // Fails only where no room is to be gained anyway, such as a device.
  static_cast<void>(::ftruncate(fd, 0));
  Fail(HTTPSocket::kErrorFileNotWritten);
}

}  // namespace platform
