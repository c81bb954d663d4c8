#pragma once
// One request of an HTTPSocket, on the engine's sockets. Private to
// platform/: HTTPSocket holds it and retires it.

#ifndef QV2_PLATFORM_INTERNAL
#error "a private header of platform/: the program includes only platform/*.h"
#endif

#include <QAbstractSocket>
#include <QObject>
#include <functional>
#include <string>
#include <utility>

#include "platform/HTTPSocket.h"

#include "http/HttpResponseParser.h"

class QTcpSocket;
class QTimer;

namespace platform {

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
  bool bodyCut = false;  // more arrived than memory keeps
  std::string chunk;     // the bytes of the current read
};

}  // namespace platform
