#include "platform/HTTPSocket.h"

#include <fcntl.h>

#include <QCoreApplication>
#include <QTimer>
#include <charconv>

#include "http/HTTPConnection.h"
#include "internal/Seam.h"

#include "posix/RegularFile.h"

namespace platform {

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
  const posix::OpenedFile opened =
      posix::OpenRegularFile(file->NativePath(), O_WRONLY | O_CREAT | O_TRUNC);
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
