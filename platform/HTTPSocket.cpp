#include "platform/HTTPSocket.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <limits>
#include <optional>

#include "platform/Runtime.h"

#include "http/HttpRequest.h"
#include "http/HttpResponseParser.h"
#include "internal/RegularFile.h"
#include "internal/Seam.h"

namespace platform {

namespace {

// The most Qt holds unread for us. We take all it holds at each notice, so
// this bounds a download's memory whatever the size of the file.
constexpr qint64 kReadBufferSize = 1024 * 1024;

seam::Endpoint endpointFor(const http::Url& url) {
  if (const auto& seamed = seam::Get().endpoint) {
    if (auto mapped = seamed(http::HostHeader(url))) return std::move(*mapped);
  }
  return {url.host, url.port};
}

// Whether bytes more in the file would still leave its file system
// kMinFreeSpace. When the system cannot say, the writes will.
bool leavesRoom(int fd, std::uint64_t bytes) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return true;
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  const auto margin = static_cast<std::uint64_t>(HTTPSocket::kMinFreeSpace);
  return free >= margin && bytes <= free - margin;
}

// False with errno set when the file takes less than all of it.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// InternetHeaders

void InternetHeaders::AppendHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

const std::string& InternetHeaders::Name(int64 index) const {
  if (index < 0 || index >= Count()) throw RuntimeException("header index out of bounds");
  return headers_[static_cast<std::size_t>(index)].first;
}

const std::string& InternetHeaders::Value(int64 index) const {
  if (index < 0 || index >= Count()) throw RuntimeException("header index out of bounds");
  return headers_[static_cast<std::size_t>(index)].second;
}

std::string InternetHeaders::Value(std::string_view name) const {
  for (const auto& [n, v] : headers_) {
    if (http::EqualsIgnoringCase(n, name)) return v;
  }
  return {};
}

// One request, from Get to its last event. It lives on the event loop: its
// socket's signals call it there, and it raises the owner's events.
struct HTTPConnection : QObject {
  HTTPConnection(HTTPSocket& socket, std::string url, Ref<FolderItem> file, int fd, int64 idleLimit)
      : owner(&socket), url(std::move(url)), file(std::move(file)), fd(fd), idleLimit(idleLimit) {}
  ~HTTPConnection() override { CloseFile(); }

  // No signal reaches this request any more, and it raises no event.
  void Silence();

  void Begin();
  void Connected();
  void Readable();
  void Broken(QAbstractSocket::SocketError error);
  // The server closed or the connection broke after it was made.
  void Finish();

  void Take(std::string& data);
  void TakeBody(std::string& data);
  void Complete();
  void Fail(int64 code);
  // Ends the request with an empty file, so that what was written does not
  // stay on a disk that is short of room.
  void FailWriting();
  // False with errno set when the file's last writes failed.
  bool CloseFile();

  bool Current() const { return owner && owner->connection_.get() == this; }

  // Run around every callback from the event loop: keeps the owner and its
  // window alive while its handlers run.
  void Callback(const std::function<void()>& body) {
    if (Current()) owner->RaiseEvent(body);
  }

  HTTPSocket* owner;
  const std::string url;
  const Ref<FolderItem> file;  // nil: the body is kept in memory
  int fd;
  const int64 idleLimit;  // milliseconds; 0: none
  QTimer* idle = nullptr;
  QTcpSocket* socket = nullptr;
  std::string request;
  bool connected = false;
  http::ResponseHeadParser parser;
  int64 received = 0;  // body bytes taken
  std::string body;
  std::string chunk;  // the bytes of the current read
};

void HTTPConnection::Silence() {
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
  const seam::Endpoint target = endpointFor(*parsed);

  socket = new QTcpSocket(this);
  socket->setProxy(QNetworkProxy::NoProxy);
  socket->setReadBufferSize(kReadBufferSize);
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
    idle->start(static_cast<int>(std::min<int64>(idleLimit, std::numeric_limits<int>::max())));
  }
  socket->connectToHost(QString::fromStdString(target.host), target.port);
}

void HTTPConnection::Connected() {
  connected = true;
  socket->write(request.data(), static_cast<qint64>(request.size()));
}

void HTTPConnection::Readable() {
  while (Current()) {
    const qint64 available = socket->bytesAvailable();
    if (available <= 0) return;
    chunk.resize(static_cast<std::size_t>(available));
    const qint64 got = socket->read(chunk.data(), available);
    if (got <= 0) return;
    if (idle) idle->start();
    chunk.resize(static_cast<std::size_t>(got));
    Take(chunk);
  }
}

void HTTPConnection::Broken(QAbstractSocket::SocketError error) {
  if (connected) {
    Finish();
  } else {
    Fail(error == QAbstractSocket::HostNotFoundError ? HTTPSocket::kErrorHostNotFound
                                                     : HTTPSocket::kErrorNotConnected);
  }
}

void HTTPConnection::Finish() {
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
    data.erase(0, headBytes);
    const int64 length = parser.head().contentLength;
    if (file && length > 0 && !leavesRoom(fd, static_cast<std::uint64_t>(length))) {
      FailWriting();
      return;
    }
    if (length == 0) {
      Complete();
      return;
    }
    if (data.empty()) return;
  }
  TakeBody(data);
}

void HTTPConnection::TakeBody(std::string& data) {
  const int64 length = parser.head().contentLength;
  // Bytes past the announced length belong to no body.
  if (length >= 0) data.resize(std::min(data.size(), static_cast<std::size_t>(length - received)));
  if (file) {
    if (!leavesRoom(fd, data.size()) || !writeAll(fd, data)) {
      FailWriting();
      return;
    }
    received += static_cast<int64>(data.size());
    HTTPSocket& target = *owner;
    Dispatch([&] { target.Event_ReceiveProgress(received, std::max<int64>(length, 0), data); });
    if (!Current()) return;
  } else {
    const std::size_t room = static_cast<std::size_t>(HTTPSocket::kMaxBodyInMemory) - body.size();
    body.append(data, 0, room);
    received += static_cast<int64>(std::min(room, data.size()));
    if (data.size() > room) {
      Complete();
      return;
    }
  }
  if (received == length) Complete();
}

void HTTPConnection::Complete() {
  HTTPSocket& target = *owner;
  const bool isHttp = parser.state() == http::ResponseHeadParser::State::kComplete;
  const int64 status = isHttp ? parser.head().status : 0;
  InternetHeaders headers;
  if (isHttp) {
    for (const auto& [name, value] : parser.head().headers) headers.AppendHeader(name, value);
  }
  const bool fileClosed = CloseFile();
  const std::string requested = url;
  const Ref<FolderItem> downloaded = file;
  const std::string page = std::move(body);
  target.connection_.reset();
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

// HTTPSocket

void HTTPSocket::RetireLater::operator()(HTTPConnection* connection) const {
  connection->Silence();
  // Without the engine's application no event loop runs, now or later: none
  // of the request's code is on the stack, and a deferred deletion would
  // never come.
  if (QCoreApplication::instance()) {
    connection->deleteLater();
  } else {
    delete connection;
  }
}

HTTPSocket::HTTPSocket(Window* owner) : Control(owner) {}

void HTTPSocket::Get(const std::string& url) {
  CheckUIThread();
  Start(url, nullptr, -1);
}

void HTTPSocket::Get(const std::string& url, Ref<FolderItem> file) {
  CheckUIThread();
  connection_.reset();
  const OpenedFile opened = OpenRegularFile(file->NativePath(), O_WRONLY | O_CREAT | O_TRUNC);
  if (opened.fd < 0) {
    Event_Error(kErrorFileNotCreated);
    return;
  }
  Start(url, std::move(file), opened.fd);
}

void HTTPSocket::IdleLimit(int64 milliseconds) {
  if (milliseconds < 0) throw RuntimeException("an idle limit cannot be negative");
  idleLimit_ = milliseconds;
}

void HTTPSocket::Start(const std::string& url, Ref<FolderItem> file, int fd) {
  const auto& seamed = seam::Get().idleLimit;
  const int64 limit = seamed ? seamed(idleLimit_) : idleLimit_;
  connection_.reset(new HTTPConnection(*this, url, std::move(file), fd, limit));
  // Even a failure the socket finds at once must come from the event loop,
  // never from inside Get.
  HTTPConnection* connection = connection_.get();
  QTimer::singleShot(0, connection,
                     [connection] { connection->Callback([connection] { connection->Begin(); }); });
}

void HTTPSocket::WindowClosed() { connection_.reset(); }

void HTTPSocket::Event_PageReceived(const std::string& url, int64 status,
                                    const InternetHeaders& headers, const std::string& body) {
  PageReceived(*this, url, status, headers, body);
}

void HTTPSocket::Event_ReceiveProgress(int64 bytesReceived, int64 totalBytes,
                                       const std::string& newData) {
  ReceiveProgress(*this, bytesReceived, totalBytes, newData);
}

void HTTPSocket::Event_DownloadComplete(const std::string& url, int64 status,
                                        const InternetHeaders& headers, Ref<FolderItem> file) {
  DownloadComplete(*this, url, status, headers, std::move(file));
}

void HTTPSocket::Event_Error(int64 code) { Error(*this, code); }

const PropertyNames& HTTPSocket::KnownProperties() const {
  static const PropertyNames names{
      &Control::KnownProperties(),
      {// Not applied: each request's URL names the host and the port (80
       // when it names none), and requests go straight to that host.
       "Address", "Port", "httpProxyAddress", "httpProxyPort",
       // Not applied: every request here is asynchronous, and yielding
       // matters only while a synchronous one waits.
       "yield"}};
  return names;
}

bool IsWholeSuccess(int64 status, const InternetHeaders& headers, int64 bodyBytes) {
  if (status < 200 || status > 299) return false;
  const std::string announced = headers.Value("Content-length");
  if (announced.empty()) return true;
  int64 length = 0;
  const char* end = announced.data() + announced.size();
  const auto [stop, error] = std::from_chars(announced.data(), end, length);
  return error == std::errc() && stop == end && bodyBytes == length;
}

}  // namespace platform
