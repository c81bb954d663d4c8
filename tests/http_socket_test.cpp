// The HTTP client against real servers on 127.0.0.1: what it sends, what it
// makes of well-behaved and hostile answers, its events and their order,
// Get called again from inside its own events, and what a dropped request
// leaves behind.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/HTTPSocket.h"
#include "platform/Runtime.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "support/HttpEvents.h"
#include "support/LoopbackServer.h"
#include "support/PlatformTesting.h"
#include "support/RoundTrip.h"
#include "support/TempHome.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using platform::FolderItem;
using platform::HTTPSocket;
using platform::int64;
using platform::New;
using platform::Ref;
using Names = std::vector<std::string>;

LoopbackServer::Behaviour reply(std::string bytes) {
  // The bytes are moved into the lambda, so the behaviour owns them after reply returns.
  return [bytes = std::move(bytes)](LoopbackServer::Peer& peer) { peer.Send(bytes); };
}

// 64 KiB that differ from one position to the next.
std::string pattern() {
  std::string bytes(64 * 1024, '\0');
  // Byte i is 'a' plus (i * 7) mod 26; positions 0, 1 and 2 give 'a', 'h' and 'o'. Since 7 and 26
  // share no factor, the sequence repeats only every 26 bytes, so a shifted or lost piece shows
  // when bodies are compared.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
  return bytes;
}

// Each test gets its own temporary home, loopback server, socket and recorder. events is declared
// after socket because it binds to that socket.
class HttpSocketTest : public ::testing::Test {
 protected:
  Ref<FolderItem> Target(const std::string& name) const {
    return New<FolderItem>((home.path() / name).string());
  }
  // Runs the event loop until a final event arrives.
  bool Finish() {
    // Ten seconds at most; false means no final event came, which the callers' ASSERTs turn into a
    // failure instead of a hang.
    return WaitUntil([this] { return events.Finished(); }, 10s);
  }

  TempHome home;
  LoopbackServer server;
  Ref<HTTPSocket> socket = New<HTTPSocket>();
  HttpEvents events{*socket};
};

TEST_F(HttpSocketTest, SendsExactlyTheRequestAndPassesThePageOn) {
  server.Route("/qv2/updates/version.txt", loopback::Response(200, "7"));
  const std::string url = server.Url("/qv2/updates/version.txt");
  socket->Get(url);
  // Get only starts the request. Every event must come later from the event loop, so nothing is
  // recorded yet.
  EXPECT_TRUE(events.names.empty()) << "Get must return before any event";
  ASSERT_TRUE(Finish());

  EXPECT_EQ(events.names, Names{"PageReceived"});
  EXPECT_EQ(events.url, url);
  EXPECT_EQ(events.status, 200);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Exactly the headers the server sent, in their order; loopback::Response sent only the length
  // here.
  EXPECT_EQ(events.headers, (Headers{{"Content-Length", "1"}}));
  EXPECT_EQ(events.body, "7");
  ASSERT_EQ(server.RequestCount(), 1u);
  // The exact bytes of the request: HTTP/1.0, fixed Accept and Accept-Language lines, and a Host
  // that writes the port as the URL does.
  EXPECT_EQ(server.Requests()[0],
            "GET /qv2/updates/version.txt HTTP/1.0\r\nAccept: */*\r\nAccept-Language: en\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.Port()) + "\r\n\r\n");
}

// One row per kind of answer. A status of 0 with no headers and an empty body is what the event
// carries for an answer the parser refused; headerCount is the number of header lines passed on.
struct PageCase {
  const char* name;
  LoopbackServer::Behaviour server;
  int64 status;
  std::string body;
  std::size_t headerCount;
  bool whole;  // what IsWholeSuccess makes of the answer
};

// A body that reaches the memory bound is whole only when nothing follows it:
// the socket cannot keep the rest, with a length announced or without one.
TEST_F(HttpSocketTest, CompletesEveryAnswerIntoMemory) {
  const std::string big = pattern();
  std::string bigBody;
  while (bigBody.size() < static_cast<std::size_t>(HTTPSocket::kMaxBodyInMemory)) bigBody += big;
  const std::string twiceTheBound = bigBody + bigBody;
  // The ThenStall and Endless rows keep the connection open. Those answers can only end because
  // the socket stops by itself, once the announced length is reached, the head is refused or the
  // memory bound is hit. Refused answers still end in PageReceived, never in Error.
  const std::vector<PageCase> cases = {
      {"with a length", reply(loopback::Response(200, "7\n")), 200, "7\n", 1, true},
      {"without a length, until the close", reply(loopback::Response(200, "all of it", false)), 200,
       "all of it", 0, true},
      {"an error status with a body", reply(loopback::Response(404, "<h1>gone</h1>")), 404,
       "<h1>gone</h1>", 1, false},
      {"line ends without CR", reply("HTTP/1.0 200 OK\nContent-Length: 2\n\nok"), 200, "ok", 1,
       true},
      {"the length reached while the server stays",
       loopback::ThenStall(loopback::Response(200, "hello") + "trailing bytes"), 200, "hello", 1,
       true},
      {"a zero length while the server stays", loopback::ThenStall(loopback::Response(200, "")),
       200, "", 1, true},
      {"closed inside the body", reply("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), 200,
       "abcd", 1, false},
      {"reset inside the body",
       loopback::ThenReset("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), 200, "abcd", 1,
       false},
      {"closed before any byte", reply(""), 0, "", 0, false},
      {"closed inside the head", reply("HTTP/1.0 200 OK\r\nContent-Le"), 0, "", 0, false},
      {"not HTTP, while the server stays", loopback::ThenStall("SSH-2.0-OpenSSH_9.2\r\n"), 0, "", 0,
       false},
      {"a header line without a colon", loopback::ThenStall("HTTP/1.0 200 OK\r\nbroken\r\n\r\nx"),
       0, "", 0, false},
      {"lengths that disagree",
       loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
       0, "", 0, false},
      {"a negative length", loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"), 0,
       "", 0, false},
      {"endless headers", loopback::Endless("HTTP/1.0 200 OK\r\n", "X-Filler: 0123456789\r\n"), 0,
       "", 0, false},
      {"an endless header line", loopback::Endless("HTTP/1.0 200 OK\r\nX: ", "0123456789"), 0, "",
       0, false},
      {"an endless body past the memory bound", loopback::Endless("HTTP/1.0 200 OK\r\n\r\n", big),
       200, bigBody, 0, false},
      {"exactly the memory bound, without a length", reply(loopback::Response(200, bigBody, false)),
       200, bigBody, 0, true},
      {"one byte past the memory bound, without a length",
       reply(loopback::Response(200, bigBody + "x", false)), 200, bigBody, 0, false},
      {"past the memory bound, with a length", reply(loopback::Response(200, twiceTheBound)), 200,
       bigBody, 1, false},
      {"an interim answer before the final one",
       reply("HTTP/1.1 100 Continue\r\n\r\n" + loopback::Response(200, "7")), 200, "7", 1, true},
      {"a chunked body, while the server stays",
       loopback::ThenStall(
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n7\r\n0\r\n\r\n"),
       0, "", 0, false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row routes its own path from its index, so the third row uses "/2", and no earlier
    // row's behaviour can answer a later one.
    const std::string path = "/" + std::to_string(&c - cases.data());
    server.Route(path, c.server);
    // Cleared so each row's checks see only its own events.
    events.Clear();
    socket->Get(server.Url(path));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(events.names, Names{"PageReceived"});
    EXPECT_EQ(events.status, c.status);
    EXPECT_EQ(events.headers.size(), c.headerCount);
    // The sizes are compared apart from the contents, so a mismatch in a body of megabytes reports
    // two lengths instead of the bytes.
    EXPECT_EQ(events.body.size(), c.body.size());
    EXPECT_TRUE(events.body == c.body);
    EXPECT_EQ(events.whole, c.whole);
  }
}

// total is 0 in rows without a Content-Length.
struct DownloadCase {
  const char* name;
  LoopbackServer::Behaviour server;
  int64 status;
  std::string content;
  bool progress;  // the pieces are passed on as ReceiveProgress
  int64 total;    // what ReceiveProgress reports as the whole
  bool whole;     // what IsWholeSuccess makes of the answer
};

// An error page reaches the file like any body, but only a success's body
// shows as progress.
TEST_F(HttpSocketTest, StreamsEveryAnswerIntoTheFile) {
  std::string large;
  while (large.size() < 4 * 1024 * 1024) large += pattern();
  const std::vector<DownloadCase> cases = {
      {"with a length", reply(loopback::Response(200, "archive bytes")), 200, "archive bytes", true,
       13, true},
      {"several pieces", reply(loopback::Response(200, large)), 200, large, true,
       static_cast<int64>(large.size()), true},
      {"without a length", reply(loopback::Response(200, large, false)), 200, large, true, 0, true},
      {"an error status with a body", reply(loopback::Response(404, "missing")), 404, "missing",
       false, 0, false},
      {"a large error page without a length", reply(loopback::Response(500, large, false)), 500,
       large, false, 0, false},
      {"closed inside the body", reply("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), 200,
       "abcd", true, 10, false},
      {"not HTTP", reply("<html>hello</html>\n"), 0, "", false, 0, false},
      {"closed before any byte", reply(""), 0, "", false, 0, false},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/" + std::to_string(&c - cases.data());
    server.Route(path, c.server);
    const Ref<FolderItem> file = Target("download.bin");
    { std::ofstream(file->NativePath()) << "left by an earlier attempt"; }
    events.Clear();
    socket->Get(server.Url(path), file);
    EXPECT_TRUE(events.names.empty());
    // The file must be truncated inside Get itself, before any event and before the server
    // answers.
    EXPECT_EQ(file->Length(), 0) << "emptied before the request starts";
    ASSERT_TRUE(Finish());

    ASSERT_FALSE(events.names.empty());
    EXPECT_EQ(events.names.back(), "DownloadComplete");
    EXPECT_EQ(std::count(events.names.begin(), events.names.end(), "DownloadComplete"), 1);
    // A download gets only progress events and then one DownloadComplete, never any other event.
    EXPECT_EQ(events.progress.size() + 1, events.names.size()) << "only progress comes before";
    EXPECT_EQ(events.status, c.status);
    EXPECT_EQ(events.file, file);
    // The test requires the socket to have closed the file by the time DownloadComplete runs.
    EXPECT_FALSE(events.fileOpenAtCompletion);
    EXPECT_TRUE(events.body == c.content) << events.body.size() << " of " << c.content.size();
    EXPECT_EQ(events.whole, c.whole);
    EXPECT_EQ(events.progress.empty(), !c.progress);
    // The pieces joined together must give the whole content for the success rows, and nothing for
    // the error and refused rows.
    EXPECT_TRUE(events.ProgressData() == (c.progress ? c.content : std::string()));
    // bytesSoFar must be the running sum including the current piece; pieces of 4 and 6 bytes must
    // report 4 and then 10.
    int64 soFar = 0;
    for (const HttpEvents::Progress& p : events.progress) {
      EXPECT_FALSE(p.data.empty());
      soFar += static_cast<int64>(p.data.size());
      EXPECT_EQ(p.bytesSoFar, soFar);
      // The announced Content-Length, the same in every event, or 0 when none was sent.
      EXPECT_EQ(p.total, c.total);
    }
  }
}

TEST_F(HttpSocketTest, ReportsFailuresToConnectFromTheEventLoop) {
  const RefusedPort refused;
  struct Case {
    std::string url;
    int64 code;
  };
  const std::vector<Case> cases = {
      {refused.Url("/version.txt"), HTTPSocket::kErrorNotConnected},
      {"http://no-such-host.invalid/version.txt", HTTPSocket::kErrorHostNotFound},
      {"https://127.0.0.1/version.txt", HTTPSocket::kErrorBadUrl},
      {"http://127.0.0.1/a b", HTTPSocket::kErrorBadUrl},
      {"", HTTPSocket::kErrorBadUrl},
  };
  // Every URL is tried both as a page and as a download, and each failure must reach the handler
  // from the loop, not from inside Get.
  for (const bool toFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.url + (toFile ? " into a file" : ""));
      events.Clear();
      if (toFile) {
        socket->Get(c.url, Target("download.bin"));
      } else {
        socket->Get(c.url);
      }
      EXPECT_TRUE(events.names.empty()) << "never from inside Get";
      ASSERT_TRUE(Finish());
      EXPECT_EQ(events.names, Names{"Error"});
      EXPECT_EQ(events.errorCode, c.code);
    }
  }
}

TEST_F(HttpSocketTest, AFileThatCannotBeCreatedFailsInsideGet) {
  server.Route("/a.zip", loopback::Response(200, "zip"));
  // The home folder itself and a file in a folder that does not exist: neither can be created.
  // Unlike other failures, this Error is checked right after Get, with no wait, so it must fire
  // inside Get.
  for (const std::filesystem::path& path : {home.path(), home.path() / "missing" / "a.zip"}) {
    SCOPED_TRACE(path);
    events.Clear();
    socket->Get(server.Url("/a.zip"), New<FolderItem>(path.string()));
    EXPECT_EQ(events.names, Names{"Error"});
    EXPECT_EQ(events.errorCode, HTTPSocket::kErrorFileNotCreated);
  }
  // One pass through the loop shows that no second event follows, and the server count shows that
  // no connection was made.
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(events.names, Names{"Error"});
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpSocketTest, AFileThatCannotBeWrittenEndsTheRequest) {
  // ThenStall keeps the connection open, so the request can only end through the failed write.
  server.Route("/a.zip", loopback::ThenStall(loopback::Response(200, pattern())));
  // The test relies on noRoom making the socket's first write to the file fail while it is in
  // scope.
  FileSizeLimit noRoom(0);
  socket->Get(server.Url("/a.zip"), New<FolderItem>((home.path() / "a.zip").string()));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(events.names, Names{"Error"});
  EXPECT_EQ(events.errorCode, HTTPSocket::kErrorFileNotWritten);
  // The failed write ends the request for good, with no later event after the Error.
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(events.names, Names{"Error"});
}

// Any disk has less room than this: the request ends before a byte is
// written, and the file stays empty.
TEST_F(HttpSocketTest, ABodyAnnouncedBeyondTheFreeSpaceEndsTheRequest) {
  // The announced length is the largest signed 64-bit value, and Endless keeps sending after it.
  // So only a check of the announced size against free space, made before writing, can end the
  // request with the file left empty.
  server.Route("/huge.zip",
               loopback::Endless("HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n",
                                 pattern()));
  const Ref<FolderItem> file = Target("huge.zip");
  socket->Get(server.Url("/huge.zip"), file);
  ASSERT_TRUE(Finish());
  EXPECT_EQ(events.names, Names{"Error"});
  EXPECT_EQ(events.errorCode, HTTPSocket::kErrorFileNotWritten);
  EXPECT_EQ(file->Length(), 0);
}

// The limit counts from the start of the request, connecting included, and
// again from each byte; it is the silence that ends a request, not its length.
TEST_F(HttpSocketTest, AnIdleLimitEndsASilentRequest) {
  const SilentPort silent;
  // The four silences stop the exchange at successive stages: while connecting, after the accept
  // with nothing sent, inside the head, and inside the body.
  server.Route("/accepted", loopback::ThenStall(""));
  server.Route("/head", loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-"));
  server.Route("/body", loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n1"));
  const std::vector<std::pair<const char*, std::string>> silences = {
      {"connecting", silent.Url("/version.txt")},
      {"accepted, nothing sent", server.Url("/accepted")},
      {"inside the head", server.Url("/head")},
      {"inside the body", server.Url("/body")},
  };
  socket->IdleLimit(300);
  for (const bool toFile : {false, true}) {
    for (const auto& [name, url] : silences) {
      SCOPED_TRACE(std::string(name) + (toFile ? " into a file" : ""));
      events.Clear();
      QElapsedTimer clock;
      clock.start();
      if (toFile) {
        socket->Get(url, Target("silent.bin"));
      } else {
        socket->Get(url);
      }
      ASSERT_TRUE(Finish());
      EXPECT_EQ(events.names.back(), "Error");
      EXPECT_EQ(events.errorCode, HTTPSocket::kErrorTimedOut);
      // At least the limit, and well under ten times it, so the idle limit ended the request and
      // no other timeout did.
      EXPECT_GE(clock.elapsed(), 300);
      EXPECT_LT(clock.elapsed(), 3000);
    }
  }

  // Bytes every 100 ms for a second keep a 300 ms limit from ending it.
  const std::string body(40, 's');
  server.Route("/trickle", loopback::Slowly(loopback::Response(200, body), 4, 100ms));
  events.Clear();
  socket->Get(server.Url("/trickle"));
  ASSERT_TRUE(Finish());
  // The whole answer takes far longer than 300 ms, yet it completes, because each piece restarts
  // the idle clock.
  EXPECT_EQ(events.names, Names{"PageReceived"});
  EXPECT_EQ(events.body, body);
}

TEST_F(HttpSocketTest, WithoutAnIdleLimitASocketWaitsAndTheTestsCanShortenOnlyALimitThatIsSet) {
  server.Route("/accepted", loopback::ThenStall(""));
  const Ref<HTTPSocket> limited = New<HTTPSocket>();
  HttpEvents limitedEvents(*limited);
  EXPECT_EQ(socket->IdleLimit(), 0);
  limited->IdleLimit(60000);
  // Were the shortening to give the socket without a limit one, it would
  // time out well before the limited socket, started after it with twice
  // the time.
  platform::testing::ShortenIdleLimits(200);
  // The test expects each request to use the shortening in force when its Get is called: 200 for
  // the socket without a limit, 400 for the limited one.
  socket->Get(server.Url("/accepted"));
  platform::testing::ShortenIdleLimits(400);
  limited->Get(server.Url("/accepted"));
  // 0 switches the shortening off, so later requests use their limits unchanged.
  platform::testing::ShortenIdleLimits(0);
  ASSERT_TRUE(WaitUntil([&] { return limitedEvents.Finished(); }, 5s));
  EXPECT_EQ(limitedEvents.names, Names{"Error"});
  EXPECT_EQ(limitedEvents.errorCode, HTTPSocket::kErrorTimedOut);
  // The shortening acts on the running request only; the value that IdleLimit reports stays as it
  // was set.
  EXPECT_EQ(limited->IdleLimit(), 60000) << "the socket keeps its own limit";
  EXPECT_TRUE(events.names.empty()) << "a socket without a limit still waits";
}

TEST_F(HttpSocketTest, GetFromInsideErrorStartsTheNextRequest) {
  const RefusedPort refused;
  server.Route("/version.txt", loopback::Response(200, "12"));
  int attempts = 0;
  // This handler runs beside the recorder's. The first two refusals start another refused request
  // and the third starts the served one, giving three Errors and then a PageReceived from one real
  // request.
  socket->Error.Bind([&](HTTPSocket& s, int64) {
    if (++attempts < 3) {
      s.Get(refused.Url("/version.txt"));
    } else {
      s.Get(server.Url("/version.txt"));
    }
  });
  socket->Get(refused.Url("/version.txt"));
  // The wait ends at the fourth event, the page that follows the three Errors.
  ASSERT_TRUE(WaitUntil([&] { return events.names.size() == 4; }, 10s));
  EXPECT_EQ(events.names, (Names{"Error", "Error", "Error", "PageReceived"}));
  EXPECT_EQ(events.body, "12");
  EXPECT_EQ(server.RequestCount(), 1u);
}

// Get from inside the first progress event of an endless answer drops it
// while more of it is on its way; Get from inside the progress event that
// completes an answer drops it before its DownloadComplete. Either way none
// of the dropped download shows again.
TEST_F(HttpSocketTest, GetFromInsideReceiveProgressDropsTheRunningDownload) {
  server.Route("/endless", loopback::Endless("HTTP/1.0 200 OK\r\n\r\n", std::string(4096, 'e')));
  server.Route("/short", loopback::Response(200, std::string(10, 'e')));
  server.Route("/update.zip", loopback::Response(200, std::string(300000, 'u')));
  // Two cases: the switch happens while the endless answer keeps coming, and in the progress event
  // that completes the 10-byte answer.
  for (const std::string path : {"/endless", "/short"}) {
    SCOPED_TRACE(path);
    // A fresh socket for each path, so the handler bound here and its switched flag do not carry
    // over into the next path.
    const Ref<HTTPSocket> downloader = New<HTTPSocket>();
    HttpEvents seen(*downloader);
    const Ref<FolderItem> first = Target("first.bin"), second = Target("second.bin");
    bool switched = false;
    downloader->ReceiveProgress.Bind([&](HTTPSocket& s, int64, int64, const std::string&) {
      // Only the first progress event switches; every later one belongs to the second download and
      // must not start a third.
      if (switched) return;
      switched = true;
      s.Get(server.Url("/update.zip"), second);
    });
    downloader->Get(server.Url(path), first);
    ASSERT_TRUE(WaitUntil([&] { return seen.Finished(); }, 10s));
    ASSERT_TRUE(RoundTrip());

    // At least the dropped first piece and one piece of the second download.
    ASSERT_GE(seen.progress.size(), 2u);
    EXPECT_EQ(seen.names.back(), "DownloadComplete");
    EXPECT_EQ(std::count(seen.names.begin(), seen.names.end(), "DownloadComplete"), 1);
    EXPECT_EQ(seen.file, second);
    EXPECT_EQ(seen.body, std::string(300000, 'u'));
    // Only the first piece came from the dropped download.
    EXPECT_EQ(seen.progress[0].data.find_first_not_of('e'), std::string::npos);
    // With the first piece removed, the progress data equals the second body exactly, so no
    // further byte of the dropped download was passed on.
    EXPECT_EQ(seen.ProgressData().substr(seen.progress[0].data.size()), seen.body);
    // The first file holds only that first piece; nothing was written to it after the drop.
    EXPECT_EQ(files::readFile(first->NativePath()), seen.progress[0].data);
    // Only the test still holds the first file, so the socket let go of the dropped download's
    // reference.
    EXPECT_EQ(first.shared().use_count(), 1) << "the dropped download is gone";
  }
}

TEST_F(HttpSocketTest, GetFromInsideTheLastEventStartsAnotherRequest) {
  server.Route("/one", loopback::Response(200, "one"));
  server.Route("/two", loopback::Response(200, "two"));
  socket->PageReceived.Bind(
      [&](HTTPSocket& s, const std::string& url, int64, const auto&, const std::string&) {
        // Only the first page starts another request, so exactly two PageReceived events arrive.
        if (url == server.Url("/one")) s.Get(server.Url("/two"));
      });
  socket->Get(server.Url("/one"));
  ASSERT_TRUE(WaitUntil([&] { return events.names.size() == 2; }, 10s));
  EXPECT_EQ(events.url, server.Url("/two"));
  EXPECT_EQ(events.body, "two");
}

// However far the dropped request had gone, none of its events arrive.
TEST_F(HttpSocketTest, NoEventOfADroppedRequestArrives) {
  const RefusedPort refused;
  // The count is shared with the route and atomic, since WaitUntil polls it while the route serves
  // its peers.
  const auto answeredInPart = std::make_shared<std::atomic<int>>(0);
  server.Route("/stall", [answeredInPart](LoopbackServer::Peer& peer) {
    peer.Send("HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\nab");
    ++*answeredInPart;
    peer.Stall();
  });
  server.Route("/answer", loopback::Response(200, "answer"));
  struct Case {
    const char* name;
    std::string dropped;
    bool waitForServer;  // the dropped request reached the server first
  };
  // The dropped request is cut off at different stages: before it has connected, after a refusal,
  // after a bad URL, and after part of an answer has arrived.
  const std::vector<Case> cases = {
      {"not started yet", server.Url("/stall"), false},
      {"refused", refused.Url("/"), false},
      {"a bad URL", "nonsense", false},
      {"answered in part", server.Url("/stall"), true},
  };
  for (const bool toFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (toFile ? " into a file" : ""));
      events.Clear();
      // The counter is never reset, so each row waits for it to pass the value it had before that
      // row's Get.
      const int answeredBefore = *answeredInPart;
      if (toFile) {
        socket->Get(c.dropped, Target("dropped.bin"));
      } else {
        socket->Get(c.dropped);
      }
      if (c.waitForServer) {
        ASSERT_TRUE(WaitUntil([&] { return *answeredInPart > answeredBefore; }));
        // The part answer is on the client's side; the round trip lets the
        // loop take it in.
        ASSERT_TRUE(RoundTrip());
      }
      // Progress taken in before the second Get is allowed; from the second Get on, only the
      // answer's PageReceived may arrive.
      const std::size_t progressBefore = events.progress.size();
      socket->Get(server.Url("/answer"));
      ASSERT_TRUE(Finish());
      ASSERT_TRUE(RoundTrip());
      EXPECT_EQ(events.progress.size(), progressBefore);
      // The only names are that earlier progress and one PageReceived, so the dropped request has
      // sent no Error, no DownloadComplete and no further progress.
      EXPECT_EQ(events.names.size(), progressBefore + 1);
      EXPECT_EQ(events.names.back(), "PageReceived");
      EXPECT_EQ(events.url, server.Url("/answer"));
      EXPECT_EQ(events.body, "answer");
    }
  }
}

TEST_F(HttpSocketTest, ASlowServerLeavesTheEventLoopFree) {
  const std::string body(25, 's');
  server.Route("/slow", loopback::Slowly(loopback::Response(200, body), 4, 20ms));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // The ticker fires every 5 ms on the same loop, so it counts how often the loop was free.
  ticker.start(5);
  QElapsedTimer clock;
  clock.start();
  socket->Get(server.Url("/slow"), Target("slow.bin"));
  ASSERT_TRUE(Finish());
  const qint64 elapsed = clock.elapsed();

  EXPECT_EQ(events.body, body);
  EXPECT_GE(events.progress.size(), 3u) << "pieces are passed on as they come";
  EXPECT_GE(elapsed, 200);
  // A third of the ticks a free loop would give: after 240 ms, at least 16 ticks are needed.
  EXPECT_GE(ticks, elapsed / 5 / 3) << "the timer kept firing while the answer trickled in";
}

// The seam maps a host as the URL writes it, port included, so an update
// host configured with a port is served by the loopback server too. A URL
// that the mapping does not name goes to its own host, which never resolves.
TEST_F(HttpSocketTest, AMappedHostReachesTheLoopbackServerUnderItsOwnName) {
  server.Route("/qv2/updates/version.txt", loopback::Response(200, "3"));
  struct Case {
    const char* mapped;
    const char* urlHost;
    bool served;
  };
  const Case cases[] = {
      {"updates.quorvane2.invalid", "updates.quorvane2.invalid", true},
      {"updates.quorvane2.invalid:8080", "updates.quorvane2.invalid:8080", true},
      {"updates.quorvane2.invalid:8080", "updates.quorvane2.invalid", false},
      {"updates.quorvane2.invalid", "updates.quorvane2.invalid:8080", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mapped) + " for " + c.urlHost);
    events.Clear();
    const std::size_t requestsBefore = server.RequestCount();
    // The key must match the URL's host exactly as written, with its port when it has one.
    platform::testing::MapHost(c.mapped, "127.0.0.1:" + std::to_string(server.Port()));
    socket->Get(std::string("http://") + c.urlHost + "/qv2/updates/version.txt");
    ASSERT_TRUE(Finish());
    if (c.served) {
      EXPECT_EQ(events.body, "3");
      ASSERT_EQ(server.RequestCount(), requestsBefore + 1);
      // The request keeps the URL's host name in Host, not the loopback address it was mapped to.
      EXPECT_EQ(server.Requests().back(),
                std::string("GET /qv2/updates/version.txt HTTP/1.0\r\nAccept: */*\r\n"
                            "Accept-Language: en\r\nHost: ") +
                    c.urlHost + "\r\n\r\n");
    } else {
      EXPECT_EQ(events.names, Names{"Error"});
      EXPECT_EQ(events.errorCode, HTTPSocket::kErrorHostNotFound);
      EXPECT_EQ(server.RequestCount(), requestsBefore);
    }

    // An empty target removes the mapping, so the same URL then fails to resolve.
    platform::testing::MapHost(c.mapped, "");
    events.Clear();
    socket->Get(std::string("http://") + c.urlHost + "/qv2/updates/version.txt");
    ASSERT_TRUE(Finish());
    EXPECT_EQ(events.names, Names{"Error"}) << "the mapping is gone";
    EXPECT_EQ(events.errorCode, HTTPSocket::kErrorHostNotFound);
  }
}

TEST_F(HttpSocketTest, AClosedWindowSilencesItsSocket) {
  // The rest of the answer follows only once the window has closed.
  struct Exchange {
    // closed is set by the test after WindowClosed, and the route waits for it before sending
    // "later". allSent tells the test that the route is done.
    std::atomic<bool> closed{false}, allSent{false};
  };
  const auto exchange = std::make_shared<Exchange>();
  server.Route("/slow", [exchange](LoopbackServer::Peer& peer) {
    peer.Send("HTTP/1.0 200 OK\r\n\r\nfirst");
    if (peer.Await([&] { return exchange->closed.load(); })) peer.Send("later");
    exchange->allSent = true;
  });
  socket->Get(server.Url("/slow"), Target("a.bin"));
  ASSERT_TRUE(WaitUntil([&] { return !events.progress.empty(); }));
  // Called after the first progress event, so the rest of the answer arrives only once the window
  // is closed.
  socket->WindowClosed();
  exchange->closed = true;
  // Waiting until "later" has been sent makes sure the check below covers bytes that really
  // reached the socket after the close.
  ASSERT_TRUE(WaitUntil([&] { return exchange->allSent.load(); }));
  ASSERT_TRUE(RoundTrip());
  // One progress event for "first" and nothing after it, not even a DownloadComplete.
  EXPECT_EQ(events.names, Names{"ReceiveProgress"});
  EXPECT_EQ(events.ProgressData(), "first");
}

// A handler may drop the last reference to its socket, in the middle of a
// download or at its end.
TEST_F(HttpSocketTest, AHandlerMayReleaseItsSocket) {
  server.Route("/endless", loopback::Endless("HTTP/1.0 200 OK\r\n\r\n", pattern()));
  server.Route("/page", loopback::Response(200, "page"));
  Ref<HTTPSocket> downloading = New<HTTPSocket>(), paging = New<HTTPSocket>();
  const Ref<FolderItem> file = Target("e.bin");
  int progressEvents = 0, pages = 0;
  // Each handler clears the test's only Ref to its own socket while that socket is running the
  // event. The endless download must then send no second progress event.
  downloading->ReceiveProgress.Bind([&](HTTPSocket&, int64, int64, const std::string&) {
    ++progressEvents;
    downloading = nullptr;
  });
  paging->PageReceived.Bind(
      [&](HTTPSocket&, const std::string&, int64, const auto&, const std::string&) {
        ++pages;
        paging = nullptr;
      });
  downloading->Get(server.Url("/endless"), file);
  paging->Get(server.Url("/page"));
  // The wait ends once both handlers have released their sockets.
  ASSERT_TRUE(WaitUntil([&] { return !downloading && !paging; }));
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(progressEvents, 1);
  EXPECT_EQ(pages, 1);
  // Only the test still holds the file, so releasing the socket released its download too.
  EXPECT_EQ(file.shared().use_count(), 1) << "the download went with its socket";
}

class HttpSocketDeathTest : public HttpSocketTest {
 protected:
  // The threadsafe style runs the statement in a freshly started copy of the test program, as the
  // loopback server's work goes on beside the test.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A request let go of outside any event loop waits for one that will not
// come back; the program's last step still deletes it. A socket that
// outlives the engine's application lets its request go at once.
TEST_F(HttpSocketDeathTest, NoRequestOutlivesTheProgram) {
  server.Route("/stall", loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\nab"));
  for (const bool droppedFirst : {true, false}) {
    SCOPED_TRACE(droppedFirst ? "dropped before the exit step" : "dropped after the exit step");
    // Exit code 2 means the first piece never arrived, 1 that the file was still held after the
    // exit step and the release, and 0 that the stalled request was deleted. Both orders of
    // releasing the socket and calling RuntimeExit must reach 0.
    EXPECT_EXIT(
        {
          Ref<FolderItem> file = Target("stalled.bin");
          const std::weak_ptr<FolderItem> watched = file.shared();
          socket->Get(server.Url("/stall"), file);
          file = nullptr;
          if (!WaitUntil([&] { return events.progress.size() == 1; })) std::exit(2);
          if (droppedFirst) socket = nullptr;
          platform::RuntimeExit();
          socket = nullptr;
          std::exit(watched.expired() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Statuses from 200 to 299 are whole when the body holds every announced byte or no length was
// announced; 199 and 300 lie just outside that range. A Server header comes first in every case,
// so the length must be found by name, not by its place.
TEST(IsWholeSuccess, AsksForASuccessStatusAndEveryAnnouncedByte) {
  const struct {
    int64 status;
    const char* length;  // nullptr: no Content-length
    int64 bodyBytes;
    bool whole;
  } cases[] = {
      {200, "2", 2, true},      {204, "0", 0, true},    {299, nullptr, 5, true},
      {200, nullptr, 0, true},  {200, "2", 1, false},   {200, "2", 0, false},
      {199, "1", 1, false},     {300, "1", 1, false},   {404, "1", 1, false},
      {500, nullptr, 3, false}, {0, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.status << " " << (c.length ? c.length : "-") << " " << c.bodyBytes);
    platform::InternetHeaders headers;
    headers.AppendHeader("Server", "x");
    if (c.length) headers.AppendHeader("Content-Length", c.length);
    EXPECT_EQ(platform::IsWholeSuccess(c.status, headers, c.bodyBytes), c.whole);
  }
}

TEST(InternetHeaders, FindsAWholeNameWithoutRegardToCase) {
  platform::InternetHeaders headers;
  headers.AppendHeader("Content-Length-Extra", "1");
  headers.AppendHeader("content-length", "42");
  headers.AppendHeader("Content-Length", "43");
  // The lookup ignores case and takes the first whole-name match, so 42 wins over 43 and the
  // longer name does not match.
  EXPECT_EQ(headers.Value("CONTENT-LENGTH"), "42");
  // A name that is only a prefix of a header matches none, which gives an empty value.
  EXPECT_EQ(headers.Value("Content"), "");
  // Index lookups count from 0 in the order of appending.
  EXPECT_EQ(headers.Name(2), "Content-Length");
  EXPECT_EQ(headers.Value(int64{0}), "1");
  // An index past the last header, or below 0, throws instead of giving an empty result.
  EXPECT_THROW(headers.Name(3), platform::RuntimeException);
  EXPECT_THROW(headers.Value(int64{-1}), platform::RuntimeException);
}

}  // namespace
