#pragma once
// An HTTP/1.0 client on the event loop: Get returns at once, the outcome
// arrives later as events.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FolderItem.h"
#include "platform/Window.h"

namespace platform {

class InternetHeaders {
 public:
  void AppendHeader(std::string name, std::string value);
  int64 Count() const { return static_cast<int64>(headers_.size()); }
  const std::string& Name(int64 index) const;
  const std::string& Value(int64 index) const;
  // The value of the first header of that name (compared without regard to
  // case, never by prefix), or empty.
  std::string Value(std::string_view name) const;

 private:
  friend struct HTTPConnection;
  friend bool IsWholeSuccess(int64 status, const InternetHeaders& headers, int64 bodyBytes);

  std::vector<std::pair<std::string, std::string>> headers_;
  // The socket kept only the first kMaxBodyInMemory bytes of the body. It
  // travels with the headers so that every reader of the answer sees it.
  bool bodyCut_ = false;
};

struct HTTPConnection;

// Only "http://host[:port]/path" URLs: no redirects are followed, and no time
// limit is set unless IdleLimit sets one. A request completes when the announced "Content-length"
// has arrived or the server closes, whatever the status. A response that is not HTTP/1.x, or whose
// head passes the bounds, completes with status 0, no headers and an empty body, as does a
// connection that closes before a head arrives. A connection that breaks after it was made
// completes with what arrived. A body kept in memory is cut at kMaxBodyInMemory bytes, and the
// request then completes with what was kept, which IsWholeSuccess never takes for whole. A
// download never leaves its file system less than kMinFreeSpace.
class HTTPSocket : public Control {
 public:
  // The codes of the Error event:
  //   1    the download file cannot be created (raised inside Get itself)
  //   2    the download file cannot be written: a full disk, or a body, as
  //        announced or as it arrives, that would leave less than
  //        kMinFreeSpace; the file is emptied and the request ends
  //   100  the URL is not of the form above
  //   102  no connection: refused, unreachable, or lost while connecting
  //   103  the host name does not resolve
  //   104  no byte arrived within the idle limit, connecting included
  static constexpr int64 kErrorFileNotCreated = 1;
  static constexpr int64 kErrorFileNotWritten = 2;
  static constexpr int64 kErrorBadUrl = 100;
  static constexpr int64 kErrorNotConnected = 102;
  static constexpr int64 kErrorHostNotFound = 103;
  static constexpr int64 kErrorTimedOut = 104;

  static constexpr int64 kMaxBodyInMemory = 1024 * 1024;
  // What a download leaves free for the rest of the system.
  static constexpr int64 kMinFreeSpace = 64 * 1024 * 1024;

  explicit HTTPSocket(Window* owner = nullptr);

  // Each Get drops the request running before, whose events then never come.

  // Requests a page into memory: PageReceived or Error follows.
  void Get(const std::string& url);
  // Requests a page into a file, created empty first: ReceiveProgress per
  // piece, then DownloadComplete once the file is closed, or Error. A file
  // that cannot be created raises Error with code 1 from inside this call.
  // Only a success (200-299) raises ReceiveProgress: the body of any other
  // status is an error page, no part of what was asked for, so it reaches
  // the file silently and DownloadComplete tells its status.
  void Get(const std::string& url, Ref<FolderItem> file);

  // Requests started from now on end with Error 104 when this many
  // milliseconds pass without a byte from the server, from the start of the
  // request on. 0, as at creation: they wait as long as the server takes.
  void IdleLimit(int64 milliseconds);
  int64 IdleLimit() const { return idleLimit_; }

  Event<HTTPSocket&, const std::string& /*url*/, int64 /*status*/, const InternetHeaders&,
        const std::string& /*body*/>
      PageReceived;
  Event<HTTPSocket&, int64 /*bytesReceived*/, int64 /*totalBytes*/, const std::string& /*newData*/>
      ReceiveProgress;
  Event<HTTPSocket&, const std::string& /*url*/, int64 /*status*/, const InternetHeaders&,
        Ref<FolderItem> /*file*/>
      DownloadComplete;
  Event<HTTPSocket&, int64 /*code*/> Error;

  void WindowClosed() override;

 protected:
  // A subclass handles an event by overriding its Event_ method; the default
  // raises the handlers bound to the event.
  virtual void Event_PageReceived(const std::string& url, int64 status,
                                  const InternetHeaders& headers, const std::string& body);
  virtual void Event_ReceiveProgress(int64 bytesReceived, int64 totalBytes,
                                     const std::string& newData);
  virtual void Event_DownloadComplete(const std::string& url, int64 status,
                                      const InternetHeaders& headers, Ref<FolderItem> file);
  virtual void Event_Error(int64 code);

  const PropertyTable& KnownProperties() const override;

 private:
  friend struct HTTPConnection;
  // Letting go of a request silences it at once; its deletion waits for the
  // event loop, since a handler of its events may let it go (by calling Get
  // again or by dropping the socket) while its code is still on the stack.
  struct RetireLater {
    void operator()(HTTPConnection* connection) const;
  };

  void Start(const std::string& url, Ref<FolderItem> file, int fd);

  std::unique_ptr<HTTPConnection, RetireLater> connection_;
  int64 idleLimit_ = 0;
};

// True for a success status (200-299) with every body byte that its
// "Content-length" announced, or with any body when it announced none, and
// never for a body the socket had to cut.
bool IsWholeSuccess(int64 status, const InternetHeaders& headers, int64 bodyBytes);

}  // namespace platform
