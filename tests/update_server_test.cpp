// The server's answers, end to end: what the launcher makes of a version
// file it cannot use, of a server that goes away, and of downloads that fail
// or would fill the disk.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/UpdateFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

// Each of these would otherwise start the game or an update, or leave the
// user with no window to quit from. The silent servers are given up on
// after the shortened limit instead of half a minute.
TEST_F(UpdateTest, WithoutAWholeAnswerItSaysAConnectionIsRequired) {
  installed(7);
  struct Case {
    const char* name;
    LoopbackServer::Behaviour version;  // nothing: the target below
    std::optional<std::uint16_t> target;
  };
  const RefusedPort refused;
  const SilentPort silent;
  auto sends = [](std::string bytes) { return loopback::ThenStall(std::move(bytes)); };
  auto sendsDigits = [](bool withLength) -> LoopbackServer::Behaviour {
    return [withLength](auto& peer) {
      peer.Send(loopback::Response(200, std::string(2 << 20, '8'), withLength));
    };
  };
  const std::vector<Case> cases{
      {"refused connection", nullptr, refused.Port()},
      {"empty body", [](auto& peer) { peer.Send(loopback::Response(200, "")); }, {}},
      {"closed without an answer", [](auto&) {}, {}},
      {"an error page with the installed number", sends(loopback::Response(404, "7")), {}},
      {"a server error with another number", sends(loopback::Response(500, "8")), {}},
      {"a not-found page", sends(loopback::Response(404, "Not Found")), {}},
      {"a version cut short",
       [](auto& peer) { peer.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n1"); },
       {}},
      // More than memory keeps: what was kept would read as a made-up version.
      {"a version of 2 MiB of digits", sendsDigits(true), {}},
      {"a version of 2 MiB of digits without a length", sendsDigits(false), {}},
      {"a chunked answer",
       sends("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n7\r\n0\r\n\r\n"),
       {}},
      {"accepted and never answered", sends(""), {}},
      {"silent in the middle of the version",
       sends("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n1"),
       {}},
      {"a connection never accepted", nullptr, silent.Port()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.version) server_.Route("/qv2/updates/version.txt", c.version);
    const auto started = std::chrono::steady_clock::now();
    Outcome run =
        launch("granted", -1,
               c.target ? std::optional("127.0.0.1:" + std::to_string(*c.target)) : std::nullopt,
               {"idle-limit:300"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.err, "Internet connection required!\n"), 1u) << run.err;
    EXPECT_NE(run.err.find("[authorization asked 0 times]"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
    EXPECT_EQ(settings(), (Settings{7, false}));
    expectNoGameStarted(run);
  }
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
}

TEST_F(UpdateTest, AnInterimAnswerBeforeTheVersionIsPassedOver) {
  installed(7);
  server_.Route("/qv2/updates/version.txt",
                "HTTP/1.1 100 Continue\r\n\r\n" + loopback::Response(200, "7"));
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
}

// The launcher's CPU time so far, in seconds.
double cpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t afterName = stat.rfind(')');
  if (afterName == std::string::npos) return -1;
  // From the state on; user and system time are fields 14 and 15 of the line.
  std::istringstream fields(stat.substr(afterName + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server answers the version and is gone: the window asks again twice
// a second and otherwise sleeps, until the user closes it. Measured from
// the first refused request on, for 3.5 s, before the window closes.
TEST_F(UpdateTest, AServerGoneAfterTheVersionIsAskedTwiceASecondAndCostsNoCpu) {
  installed(7);
  server_.Route("/qv2/updates/version.txt", [&](LoopbackServer::Peer& peer) {
    peer.Send(loopback::Response(200, "8"));
    server_.RefuseFor(10s);
  });
  QProcess process;
  process.start(QV2_LAUNCHER_UNDER_TEST,
                {QString::fromStdString("127.0.0.1:" + std::to_string(server_.Port())), "granted",
                 "5000", "trace"});
  ASSERT_TRUE(process.waitForStarted());
  const qint64 pid = process.processId();
  struct Sample {
    std::chrono::steady_clock::time_point when;
    double cpu;
    std::size_t tries;
  };
  std::optional<Sample> first, last;
  std::string err;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!process.waitForFinished(50) && std::chrono::steady_clock::now() < deadline) {
    err += process.readAllStandardError().toStdString();
    const Sample now{std::chrono::steady_clock::now(), cpuSeconds(pid),
                     countOf(err, "[trace error 102 ")};
    if (!first && now.tries > 0) first = now;
    if (first && !last && now.when - first->when >= 3500ms) last = now;
  }
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    FAIL() << "the launcher did not end";
  }
  err += process.readAllStandardError().toStdString();
  EXPECT_EQ(process.exitCode(), 0) << err;
  ASSERT_TRUE(first && last) << err;

  const double seconds = std::chrono::duration<double>(last->when - first->when).count();
  const double cpu = last->cpu - first->cpu;
  const std::size_t tries = last->tries - first->tries;
  std::printf("server down for %.2f s: %zu connects (%.2f a second), %.3f s of CPU\n", seconds,
              tries, static_cast<double>(tries) / seconds, cpu);
  EXPECT_LT(cpu, 0.25) << "the launcher busy-waits";
  EXPECT_GE(tries, 4u) << err;
  EXPECT_LE(static_cast<double>(tries), 2.5 * seconds) << err;
  EXPECT_EQ(countOf(err, "[trace error "), countOf(err, "[trace error 102 "))
      << "refused, nothing else";
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(installedVersion(), "7\n");
}

// The download file's size and the room left, as the launcher under test
// saw them at each failed request.
struct ErrorTrace {
  long long code, file;
  double free;
};

std::vector<ErrorTrace> errorsIn(const std::string& err) {
  std::vector<ErrorTrace> errors;
  const std::regex line(R"(\[trace error (\d+) file (-?\d+) free (-?\d+) at)");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
       ++it) {
    errors.push_back({std::stoll((*it)[1]), std::stoll((*it)[2]), std::stod((*it)[3])});
  }
  return errors;
}

bool mountedAt(const fs::path& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    if (line.find(" " + path.string() + " ") != std::string::npos) return true;
  }
  return false;
}

// On a file system of 96 MiB the download keeps 64 MiB free: a body that
// would take more ends the request, and the file is emptied at once.
TEST_F(UpdateTest, TheDownloadNeverFillsTheDisk) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: it mounts a small tmpfs in a private mount namespace (unshare -m)";
  }
  constexpr double kMiB = 1024 * 1024;
  std::string filler(64 * 1024, 'z');
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"a length beyond the free space", "HTTP/1.0 200 OK\r\nContent-Length: 67108864\r\n\r\n"},
      {"an endless body", "HTTP/1.0 200 OK\r\n\r\n"},
  };
  // The game folder is the mount point: the game in it is hidden meanwhile.
  installed(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two requests get the body; the third waits, so that the window's close
    // finds no request writing.
    auto calls = std::make_shared<std::atomic<int>>(0);
    server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
    server_.Route("/qv2/updates/quorvane2_mac.zip",
                  [=, endless = loopback::Endless(c.head, filler)](auto& peer) {
                    if ((*calls)++ < 2) {
                      endless(peer);
                    } else {
                      peer.Stall();
                    }
                  });
    // The mount lives in a namespace of its own, which ends with the script.
    const QString script =
        "mount -t tmpfs -o size=96m tmpfs \"$0\" || exit 90\n"
        "\"$@\"; status=$?\n"
        "echo \"[after file $(stat -c %s \"$0/updatedata.zip\") free $(($(stat -f -c '%a*%S' "
        "\"$0\")))]\" >&2\n"
        "exit $status\n";
    const std::size_t before = requestsFor("quorvane2_mac.zip");
    Outcome run = launch("granted", 2500, std::nullopt, {"trace"},
                         {"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                          QString::fromStdString(gameFolder().string())});
    if (run.status == 90)
      GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here: " << run.err;
    EXPECT_FALSE(mountedAt(gameFolder())) << "the mount stays in its namespace";
    EXPECT_EQ(run.status, 0) << run.err;

    const std::vector<ErrorTrace> errors = errorsIn(run.err);
    EXPECT_EQ(errors.size(), 2u) << run.err;
    for (const ErrorTrace& e : errors) {
      EXPECT_EQ(e.code, 2);
      EXPECT_EQ(e.file, 0) << "emptied when the request ended";
      EXPECT_GE(e.free, 90 * kMiB);
    }
    EXPECT_EQ(requestsFor("quorvane2_mac.zip") - before, 3u);
    std::smatch after;
    ASSERT_TRUE(std::regex_search(run.err, after, std::regex(R"(\[after file (\d+) free (\d+)\])")))
        << run.err;
    EXPECT_EQ(after[1], "0");
    EXPECT_GE(std::stod(after[2]), 90 * kMiB);
    EXPECT_EQ(settings(), (Settings{7, false}));
    expectNoGameStarted(run);
  }
}

// A route for the archive that answers badly, in turn, the first times and
// well after.
LoopbackServer::Behaviour failingFirst(std::vector<LoopbackServer::Behaviour> bad,
                                       std::string good) {
  auto calls = std::make_shared<std::atomic<std::size_t>>(0);
  return [=](LoopbackServer::Peer& peer) {
    if (const std::size_t call = (*calls)++; call < bad.size()) {
      bad[call](peer);
    } else {
      peer.Send(good);
    }
  };
}

enum class FirstAnswer { NotFound, CutShort, ResetMidBody, Refused };

void PrintTo(FirstAnswer a, std::ostream* os) {
  const char* names[] = {"not_found", "cut_short", "reset_mid_body", "refused"};
  *os << names[static_cast<int>(a)];
}

class UnusableDownload : public UpdateTest, public ::testing::WithParamInterface<FirstAnswer> {};

TEST_P(UnusableDownload, IsFetchedAgainUntilAWholeArchiveArrives) {
  installed(7);
  const std::string archive = sample::GameArchive(8);
  const std::string head =
      "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n";
  LoopbackServer::Behaviour first;
  switch (GetParam()) {
    case FirstAnswer::NotFound:
      first = [](auto& peer) { peer.Send(loopback::Response(404, "no such file")); };
      break;
    case FirstAnswer::CutShort:
      first = [=](auto& peer) { peer.Send(head + archive.substr(0, archive.size() / 2)); };
      break;
    case FirstAnswer::ResetMidBody:
      first = loopback::ThenReset(head + archive.substr(0, archive.size() / 2));
      break;
    case FirstAnswer::Refused:
      // The listener goes away for a moment after the version check: every
      // attempt meanwhile is refused, and the next one that connects wins.
      first = [this](auto& peer) {
        peer.Reset();
        server_.RefuseFor(1200ms);
      };
      break;
  }
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip",
                failingFirst({first}, loopback::Response(200, archive)));
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(), "8\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 2u);
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Road, UnusableDownload,
                         ::testing::Values(FirstAnswer::NotFound, FirstAnswer::CutShort,
                                           FirstAnswer::ResetMidBody, FirstAnswer::Refused),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// An error page is no part of the download: the bar stays empty while the
// window waits to ask again, and without a display no progress is told
// until the archive itself comes.
TEST_F(UpdateTest, ErrorPagesForTheArchiveLeaveTheBarEmpty) {
  installed(7);
  const std::string archive = sample::GameArchive(8);
  const std::string page = "<html><body>" + std::string(8000, '.') + "</body></html>";
  const std::vector<std::pair<int, bool>> errorPages = {
      {404, true}, {404, false}, {500, true}, {500, false}};
  std::vector<LoopbackServer::Behaviour> bad;
  for (const auto& [status, withLength] : errorPages) {
    bad.push_back([response = loopback::Response(status, page, withLength)](auto& peer) {
      peer.Send(response);
    });
  }
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip",
                failingFirst(bad, loopback::Response(200, archive)));
  Outcome run = launch("granted", -1, std::nullopt, {"trace"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(), "8\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), errorPages.size() + 1);

  std::vector<std::pair<int, std::string>> completions;
  const std::regex line(R"(\[trace downloaded [\d.]+ status (\d+) bar (\w+)\])");
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), line);
       it != std::sregex_iterator(); ++it) {
    completions.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  }
  std::vector<std::pair<int, std::string>> expected;
  for (const auto& [status, withLength] : errorPages) expected.emplace_back(status, "0");
  expected.emplace_back(200, "1000");
  EXPECT_EQ(completions, expected) << run.err;

  EXPECT_EQ(countOf(run.out, "Progress: 0%\n"), 1u) << run.out;
  EXPECT_EQ(countOf(run.out, "Progress: 100%\n"), 1u) << run.out;
  EXPECT_EQ(countOf(run.out, "Progress: working"), 0u) << run.out;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

}  // namespace
