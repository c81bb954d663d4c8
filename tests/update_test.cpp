// The whole road of a run, end to end: the launcher in a process of its own
// against a real HTTP server on 127.0.0.1, real archives, real files in a
// temporary HOME, the offscreen platform and a scripted authorization.

#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/Launchables.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/TempHome.h"
#include "support/UpdateFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

// The announced "7\n" equals the installed 7, so the archive of 8 is never asked for, no download
// file appears, and the settings keep their second field true.
TEST_F(UpdateTest, CurrentGameStartsAndNothingIsWritten) {
  installed(7, true);
  publish("7\n", 8);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(true), "7\n");
  EXPECT_EQ(settings(), (Settings{7, true}));
  EXPECT_FALSE(fs::exists(gameFolder() / "updatedata.zip"));
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_NE(run.err.find("[authorization asked 0 times]"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
}

// One update run: the version installed beforehand, the body of version.txt, the version inside
// the served archive, and the settings value expected afterwards.
struct UpdateCase {
  const char* name;
  std::optional<int> installedVersion;  // nothing: a first installation
  std::string announced;
  int archiveVersion;
  // Declared 16 bits wide: the announced 40000 is expected back as −25536, that is 40000 − 65536,
  // while the archive of 40000 is still installed and played.
  std::int16_t recorded;
};

// Gives each instance its case name, both in the test's name and in failure output.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdatesTo : public UpdateTest, public ::testing::WithParamInterface<UpdateCase> {};

// A version that differs in either direction leads to exactly one version request, one archive
// request and one authorization, and ends with the new game installed and started and the second
// settings field false.
TEST_P(UpdatesTo, AnyOtherVersionIsDownloadedInstalledRecordedAndStarted) {
  const UpdateCase& c = GetParam();
  if (c.installedVersion) installed(*c.installedVersion);
  publish(c.announced, c.archiveVersion);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{c.recorded, false}));
  EXPECT_EQ(installedVersion(), std::to_string(c.archiveVersion) + "\n");
  EXPECT_EQ(gameRuns(true), std::to_string(c.archiveVersion) + "\n");
  // The downloaded archive stays in the game folder byte for byte as it was served.
  EXPECT_EQ(launchables::readFile(gameFolder() / "updatedata.zip"),
            sample::GameArchive(c.archiveVersion));
  // After the update, Resources/start inside the bundle must be a symbolic link.
  EXPECT_TRUE(fs::is_symlink(bundle() / "Contents" / "Resources" / "start"));
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_NE(run.err.find("[authorization asked 1 times]"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

// "2.5" records and installs 2, and first_install skips installed(), so the launcher starts from
// an empty game folder.
INSTANTIATE_TEST_SUITE_P(Road, UpdatesTo,
                         ::testing::Values(UpdateCase{"higher", 7, "8\n", 8, 8},
                                           UpdateCase{"lower", 7, "6", 6, 6},
                                           UpdateCase{"first_install", std::nullopt, "1\n", 1, 1},
                                           UpdateCase{"fraction", 7, "2.5", 2, 2},
                                           UpdateCase{"beyond_16_bits", 7, "40000", 40000, -25536}),
                         [](const auto& info) { return std::string(info.param.name); });

// auth is the scripted authorization's answer; message is the one error line that answer must
// leave on stderr.
struct RefusalCase {
  const char* name;
  const char* auth;
  const char* message;  // "" when the refusal is silent
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class AuthorizationRefused : public UpdateTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

// A refusal ends the run with status 0, before the archive is requested, with settings at {7,
// false} and no game started.
TEST_P(AuthorizationRefused, QuitsWithoutDownloadingAndWithAtMostOneMessage) {
  installed(7);
  publish("8", 8);
  Outcome run = launch(GetParam().auth);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(gameRuns(false), "");
  EXPECT_EQ(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
  // An empty message has '\0' as its first char, so the silent cases skip the exact count here and
  // expect no "Error: " line at all below.
  if (*GetParam().message) {
    EXPECT_EQ(countOf(run.err, GetParam().message), 1u) << run.err;
  }
  EXPECT_EQ(countOf(run.err, "Error: "), *GetParam().message ? 1u : 0u) << run.err;
}

// The failing answers echo their code once: "fail:-60005" must produce exactly one "Error:
// -60005\n" and no other error line.
INSTANTIATE_TEST_SUITE_P(Road, AuthorizationRefused,
                         ::testing::Values(RefusalCase{"cancelled", "cancelled", ""},
                                           RefusalCase{"no_reference", "noref", ""},
                                           RefusalCase{"denied", "fail:-60005", "Error: -60005\n"},
                                           RefusalCase{"no_authority", "fail:-60008",
                                                       "Error: -60008\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of these would otherwise start the game or an update, or leave the
// user with no window to quit from. The silent servers are given up on
// after the shortened limit instead of half a minute.
TEST_F(UpdateTest, WithoutAWholeAnswerItSaysAConnectionIsRequired) {
  installed(7);
  // A case sets either a route for version.txt on server_ or a target port; a target points the
  // launcher at that port, away from server_.
  struct Case {
    const char* name;
    LoopbackServer::Behaviour version;  // nothing: the target below
    std::optional<std::uint16_t> target;
  };
  // Ports with nothing serving on them, one refusing connections and one never accepting them;
  // both live until every case has run.
  const RefusedPort refused;
  const SilentPort silent;
  // sends writes the given bytes and then holds the connection open, so in those cases only the
  // idle limit ends the wait.
  auto sends = [](std::string bytes) { return loopback::ThenStall(std::move(bytes)); };
  auto sendsDigits = [](bool withLength) -> LoopbackServer::Behaviour {
    return [withLength](auto& peer) {
      // 2 << 20 is 2,097,152 bytes, 2 MiB of the digit 8, sent with or without a Content-Length.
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
  // The server and its request count are shared by all cases; each case that has a route replaces
  // the version.txt route before its launch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.version) server_.Route("/qv2/updates/version.txt", c.version);
    const auto started = std::chrono::steady_clock::now();
    // "idle-limit:300" shortens the wait on silent peers; every case must end within 10 s, with
    // one "Internet connection required!" line and no authorization asked.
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
  }
  // Checked once after all the cases: no run asked for the archive or started a game.
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_EQ(gameRuns(false), "");
}

// A 100 Continue head before the real 200 answer must be passed over, so "7" is read as the
// version, it matches the installed game, and that game starts.
TEST_F(UpdateTest, AnInterimAnswerBeforeTheVersionIsPassedOver) {
  installed(7);
  server_.Route("/qv2/updates/version.txt",
                "HTTP/1.1 100 Continue\r\n\r\n" + loopback::Response(200, "7"));
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(true), "7\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
}

// The launcher's CPU time so far, in seconds.
double cpuSeconds(qint64 pid) {
  // The whole stat line is read into one string; if the process is gone it is empty, and the
  // function returns -1.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses can hold spaces or ')', so the last ')' is where the fixed
  // fields begin.
  const std::size_t afterName = stat.rfind(')');
  if (afterName == std::string::npos) return -1;
  // From the state on; user and system time are fields 14 and 15 of the line.
  std::istringstream fields(stat.substr(afterName + 2));
  // afterName + 2 skips ") " and starts at field 3; the loop discards fields 3 to 13, eleven of
  // them, which leaves utime and stime next.
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  // Both fields count clock ticks, so dividing by the tick rate gives seconds: 25 ticks at 100 a
  // second is 0.25 s.
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server answers the version and is gone: the window asks again twice
// a second and otherwise sleeps, until the user closes it. Measured from
// the first refused request on, for 3.5 s, before the window closes.
TEST_F(UpdateTest, AServerGoneAfterTheVersionIsAskedTwiceASecondAndCostsNoCpu) {
  installed(7);
  // The handler answers "8" and then makes the server refuse connections for 10 s, so every
  // archive request in that time is refused.
  server_.Route("/qv2/updates/version.txt", [&](LoopbackServer::Peer& peer) {
    peer.Send(loopback::Response(200, "8"));
    server_.RefuseFor(10s);
  });
  QProcess process;
  // Started directly rather than through launch(), so that its pid can be sampled while it runs;
  // the arguments are the server address, "granted", 5000 and "trace".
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
  // Polls every 50 ms, for at most 30 s: each poll appends new stderr and records the time, the
  // CPU used so far and the number of refused-request traces.
  while (!process.waitForFinished(50) && std::chrono::steady_clock::now() < deadline) {
    err += process.readAllStandardError().toStdString();
    const Sample now{std::chrono::steady_clock::now(), cpuSeconds(pid),
                     countOf(err, "[trace error 102 ")};
    // first is the sample at the first refused trace, and last is the first sample at least 3.5 s
    // after it; once set, neither changes.
    if (!first && now.tries > 0) first = now;
    if (first && !last && now.when - first->when >= 3500ms) last = now;
  }
  // If the launcher is still running at the deadline it is killed, so the test ends instead of
  // hanging.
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
  // Over about 3.5 s, the rate limit of 2.5 a second allows up to 8 tries and the test needs at
  // least 4; CPU use must stay below 0.25 s.
  EXPECT_LT(cpu, 0.25) << "the launcher busy-waits";
  EXPECT_GE(tries, 4u) << err;
  EXPECT_LE(static_cast<double>(tries), 2.5 * seconds) << err;
  // Every error trace must carry code 102, the code counted as a refused connection.
  EXPECT_EQ(countOf(err, "[trace error "), countOf(err, "[trace error 102 "))
      << "refused, nothing else";
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(installedVersion(), "7\n");
}

// The download file's size and the room left, as the launcher under test
// saw them at each failed request.
struct ErrorTrace {
  // file is signed because the pattern allows -1; free is a double so it compares directly with
  // multiples of kMiB.
  long long code, file;
  double free;
};

std::vector<ErrorTrace> errorsIn(const std::string& err) {
  std::vector<ErrorTrace> errors;
  // Matches "[trace error <code> file <size> free <bytes> at", and each match becomes one
  // ErrorTrace, in the order the lines appear.
  const std::regex line(R"(\[trace error (\d+) file (-?\d+) free (-?\d+) at)");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator();
       ++it) {
    errors.push_back({std::stoll((*it)[1]), std::stoll((*it)[2]), std::stod((*it)[3])});
  }
  return errors;
}

// Searches this test process's own mount table for the path set off by spaces; mounts made inside
// the launcher's private namespace do not show here.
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
// A game folder the launcher cannot write (a read-only mount, say) still
// plays its current game: the start's check for a cut-short installation
// writes nothing there.
TEST_F(UpdateTest, AReadOnlyGameFolderStillStartsTheCurrentGame) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: it mounts the game folder read-only in a private mount namespace";
  }
  installed(7);
  publish("7", 8);
  // $0 is the game folder: it is bind-mounted on itself and remounted read-only; 90 marks a failed
  // mount, and exec hands the launcher's status back as the script's.
  const QString script =
      "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" || exit 90\n"
      "exec \"$@\"\n";
  Outcome run = launch("granted", -1, std::nullopt, {},
                       {"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                        QString::fromStdString(gameFolder().string())});
  // Only the script's mount step exits with 90, so that status means a skip, not a launcher
  // failure.
  if (run.status == 90)
    GTEST_SKIP() << "cannot mount read-only in a private mount namespace: " << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(true), "7\n");
  // The folder holds only the bundle: the start created nothing there, not even a download file.
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
}

TEST_F(UpdateTest, TheDownloadNeverFillsTheDisk) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: it mounts a small tmpfs in a private mount namespace (unshare -m)";
  }
  // One MiB as a double, the unit the free-space figures are compared in.
  constexpr double kMiB = 1024 * 1024;
  // A 64 KiB chunk of 'z', repeated as the body that never ends.
  std::string filler(64 * 1024, 'z');
  // 67108864 is 64 MiB, which does not fit beside 64 MiB kept free on a 96 MiB file system; the
  // other head has no length at all.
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
    // Requests 0 and 1 get the endless body and every later one stalls; calls is shared, so every
    // copy of the lambda counts the same requests.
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
    // The request count carries over from the previous case, so this case counts from here.
    const std::size_t before = requestsFor("quorvane2_mac.zip");
    // "trace" makes the launcher log each failed request; unshare runs the script with the game
    // folder as $0 and the launcher's command as "$@".
    Outcome run = launch("granted", 2500, std::nullopt, {"trace"},
                         {"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                          QString::fromStdString(gameFolder().string())});
    if (run.status == 90)
      GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here: " << run.err;
    // The tmpfs must not be visible from this namespace, so it ended with the script.
    EXPECT_FALSE(mountedAt(gameFolder())) << "the mount stays in its namespace";
    EXPECT_EQ(run.status, 0) << run.err;

    const std::vector<ErrorTrace> errors = errorsIn(run.err);
    // Two failed requests, each with code 2, an emptied file and at least 90 MiB free, so at most
    // about 6 MiB of the 96 MiB was in use when each was traced.
    EXPECT_EQ(errors.size(), 2u) << run.err;
    for (const ErrorTrace& e : errors) {
      EXPECT_EQ(e.code, 2);
      EXPECT_EQ(e.file, 0) << "emptied when the request ended";
      EXPECT_GE(e.free, 90 * kMiB);
    }
    // Three archive requests in each case: the two that failed and the third that stalls.
    EXPECT_EQ(requestsFor("quorvane2_mac.zip") - before, 3u);
    std::smatch after;
    // The script's own line, written after the launcher exits: the download file must be empty and
    // the free space still above 90 MiB.
    ASSERT_TRUE(std::regex_search(run.err, after, std::regex(R"(\[after file (\d+) free (\d+)\])")))
        << run.err;
    EXPECT_EQ(after[1], "0");
    EXPECT_GE(std::stod(after[2]), 90 * kMiB);
    EXPECT_EQ(settings(), (Settings{7, false}));
    EXPECT_EQ(gameRuns(false), "");
  }
}

// A route for the archive that answers badly, in turn, the first times and
// well after.
LoopbackServer::Behaviour failingFirst(std::vector<LoopbackServer::Behaviour> bad,
                                       std::string good) {
  // The call counter is shared, so all copies of the returned lambda count the same requests.
  auto calls = std::make_shared<std::atomic<std::size_t>>(0);
  return [=](LoopbackServer::Peer& peer) {
    // Call n below bad.size() runs bad[n]: with four bad answers, calls 0 to 3 answer badly, and
    // call 4 and every later one sends good.
    if (const std::size_t call = (*calls)++; call < bad.size()) {
      bad[call](peer);
    } else {
      peer.Send(good);
    }
  };
}

enum class FirstAnswer { NotFound, CutShort, ResetMidBody, Refused };

// The names are indexed by the enum's value, so their order must follow FirstAnswer's declaration.
void PrintTo(FirstAnswer a, std::ostream* os) {
  const char* names[] = {"not_found", "cut_short", "reset_mid_body", "refused"};
  *os << names[static_cast<int>(a)];
}

class UnusableDownload : public UpdateTest, public ::testing::WithParamInterface<FirstAnswer> {};

// Whatever the first archive answer is, exactly one further request fetches the whole archive, and
// 8 is installed and played with no error line.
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
      // The head announces the full length, but only half the body follows before the connection
      // closes.
      first = [=](auto& peer) { peer.Send(head + archive.substr(0, archive.size() / 2)); };
      break;
    case FirstAnswer::ResetMidBody:
      // The same half body, after which the connection is reset instead of closed.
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
  // Only the first archive request gets the chosen bad answer; the second and every later one get
  // the whole archive.
  server_.Route("/qv2/updates/quorvane2_mac.zip",
                failingFirst({first}, loopback::Response(200, archive)));
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(true), "8\n");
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
  // An error page body of 8000 dots between tags, more than 8 KB, sent where the archive is
  // expected.
  const std::string page = "<html><body>" + std::string(8000, '.') + "</body></html>";
  // Four error answers, 404 and 500, each once with and once without a Content-Length, come before
  // the archive.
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
  // With "trace", the launcher logs every finished request with its status and the bar's value.
  Outcome run = launch("granted", -1, std::nullopt, {"trace"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(true), "8\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), errorPages.size() + 1);

  std::vector<std::pair<int, std::string>> completions;
  // Collects (status, bar) from each "[trace downloaded … status N bar M]" line, in order.
  const std::regex line(R"(\[trace downloaded [\d.]+ status (\d+) bar (\w+)\])");
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), line);
       it != std::sregex_iterator(); ++it) {
    completions.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  }
  std::vector<std::pair<int, std::string>> expected;
  for (const auto& [status, withLength] : errorPages) expected.emplace_back(status, "0");
  // The expected bar is 0 after each of the four error pages, then 1000 after the 200 that carries
  // the archive.
  expected.emplace_back(200, "1000");
  EXPECT_EQ(completions, expected) << run.err;

  // On stdout, progress is told exactly once at 0% and once at 100%, and never as working.
  EXPECT_EQ(countOf(run.out, "Progress: 0%\n"), 1u) << run.out;
  EXPECT_EQ(countOf(run.out, "Progress: 100%\n"), 1u) << run.out;
  EXPECT_EQ(countOf(run.out, "Progress: working"), 0u) << run.out;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

// One bad archive: a function that builds the reply for the archive route, the text expected after
// "Error: ", and extra options for the launcher under test.
struct BadArchive {
  const char* name;
  std::function<std::string()> response;
  const char* says;
  QStringList options = {};  // of the launcher under test
};

void PrintTo(const BadArchive& c, std::ostream* os) { *os << c.name; }

class BadArchives : public UpdateTest, public ::testing::WithParamInterface<BadArchive> {};

// Each bad archive ends the run with one error line and no game started; the settings, the
// bundle's tree and the folder's contents stay as they were.
TEST_P(BadArchives, LeaveTheInstalledGameInPlaceAndRecordNothing) {
  installed(7);
  // The installed bundle's tree before the run, compared afterwards entry by entry.
  const auto before = installedBundle();
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", GetParam().response());
  Outcome run = launch("granted", -1, std::nullopt, GetParam().options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: "), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, std::string("Error: ") + GetParam().says + "\n"), 1u) << run.err;
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(gameRuns(false), "");
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  // The file named by the climbing_out case's "../escaped" entry must not appear in the cache
  // folder.
  EXPECT_FALSE(fs::exists(home_.cache() / "escaped"));

  // The publisher goes back to the installed version: it is played.
  publish("7", 7);
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(true), "7\n");
  // Still one archive request in total: with 7 announced and 7 installed, the second run
  // downloaded nothing.
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
}

// Takes the list by value and returns it with extra appended; the caller's list is left as it was.
std::vector<sample::Entry> withEntry(std::vector<sample::Entry> entries, sample::Entry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Road, BadArchives,
    ::testing::Values(
        BadArchive{"corrupt",
                   [] { return loopback::Response(200, "PK\x03\x04 this is no archive"); }, "1"},
        BadArchive{"portal_page",
                   [] {
                     // The false argument sends this page without a Content-Length, and the run
                     // must still report error 1.
                     return loopback::Response(
                         200,
                         "<html><body><form action=/login>Sign in to continue</form></body></html>",
                         false);
                   },
                   "1"},
        BadArchive{"climbing_out",
                   [] {
                     // A whole game-8 archive with one extra entry whose path climbs out through
                     // "../".
                     return loopback::Response(
                         200, sample::Archive(withEntry(sample::GameBundle(8),
                                                        {"../escaped", AE_IFREG, 0644, "x"})));
                   },
                   "1"},
        BadArchive{"no_program",
                   [] {
                     // Folders and a version file only, without any program: the update is refused
                     // with its own message.
                     return loopback::Response(
                         200, sample::Archive({{"Quorvane 2.app/", AE_IFDIR, 0755, ""},
                                               {"Quorvane 2.app/Contents/", AE_IFDIR, 0755, ""},
                                               {"Quorvane 2.app/Contents/Resources/version",
                                                AE_IFREG, 0644, "8\n"}}));
                   },
                   "no game program in the update"},
        // An installation that lacks its own archive tool runs no other.
        BadArchive{"without_the_archive_tool",
                   [] { return loopback::Response(200, sample::GameArchive(8)); },
                   "127",
                   {"helpers:/nonexistent/libexec/quorvane2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where in an installation the launcher is killed, as the game folder and
// the settings show it.
enum class KillPoint { BundleSetAside, Unpacking, NewBundleInPlace, NewVersionRecorded };

// The names are indexed by the enum's value, so their order must follow KillPoint's declaration.
void PrintTo(KillPoint p, std::ostream* os) {
  const char* names[] = {"bundle_set_aside", "unpacking", "new_bundle_in_place",
                         "new_version_recorded"};
  *os << names[static_cast<int>(p)];
}

// Each instance kills the first launcher as soon as its KillPoint is reached, then checks that a
// restart leaves version 7 whole and that a later start installs 8 whole.
class KilledWhileInstalling : public UpdateTest, public ::testing::WithParamInterface<KillPoint> {
 protected:
  // A game large enough that its unpacking takes a while.
  static std::vector<sample::Entry> bigGame(int version) {
    // 48 << 20 is 50,331,648 bytes, a multiple of 8, so the loop fills every byte.
    std::string noise(48 << 20, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15u * static_cast<std::uint64_t>(version);
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
      // One xorshift step for each 8 bytes, with the seed scaled by the version, so each version's
      // assets differ.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&noise[i], &x, 8);
    }
    return withEntry(sample::GameBundle(version), {"Quorvane 2.app/Contents/Resources/assets",
                                                   AE_IFREG, 0644, std::move(noise)});
  }

  bool reached(KillPoint point, bool& setAside) const {
    // setAside stays true once ".ditto-aside-7" has been seen, even after it is gone;
    // NewBundleInPlace relies on this, since a bundle present after the old one was set aside is
    // the new one.
    setAside = setAside || fs::exists(gameFolder() / ".ditto-aside-7");
    switch (point) {
      case KillPoint::BundleSetAside:
        return setAside;
      case KillPoint::Unpacking:
        // Unpacking counts as reached as soon as any ".ditto-staging-" entry exists in the game
        // folder.
        for (const auto& entry : fs::directory_iterator(gameFolder())) {
          if (entry.path().filename().string().starts_with(".ditto-staging-")) return true;
        }
        return false;
      case KillPoint::NewBundleInPlace:
        return setAside && fs::exists(bundle());
      case KillPoint::NewVersionRecorded:
        return settings() == Settings{8, false};
    }
    return false;
  }

  // The processes of an unpacking into this game folder.
  std::set<pid_t> unpackers() const {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      // Read by hand: a process that ends meanwhile fails the read, which a
      // stream would raise as an exception.
      std::string command;
      // Entries without a readable cmdline, such as processes that have already ended, leave
      // command empty and are passed over.
      if (int fd = open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) command.append(buffer, n);
        close(fd);
      }
      // A process counts if its arguments mention both ditto and this game folder; the NUL
      // separators from cmdline stay in the string, and find searches across them.
      if (command.find("ditto") != std::string::npos &&
          command.find(gameFolder().string()) != std::string::npos) {
        // The /proc entry's name is the process's pid.
        found.insert(std::atoi(entry.path().filename().c_str()));
      }
    }
    return found;
  }
  // Stops the unpacking's processes where they are, a shell about to start
  // ditto included, and gives them.
  std::set<pid_t> holdUnpacking() const {
    std::set<pid_t> held;
    // Rescans until a scan finds nothing that is not yet held; std::includes works because
    // std::set keeps both sides sorted, and if nothing is found at all the set comes back empty at
    // once.
    for (std::set<pid_t> found = unpackers();
         !std::includes(held.begin(), held.end(), found.begin(), found.end());
         found = unpackers()) {
      for (pid_t pid : found) {
        // Each pid is stopped once, when first seen; a child started just before its parent was
        // stopped turns up in the next scan.
        if (held.insert(pid).second) kill(pid, SIGSTOP);
      }
    }
    return held;
  }
};

TEST_P(KilledWhileInstalling, TheNextStartPlaysTheRecordedGameOrInstallsTheNewOneWhole) {
  installed(7);
  const std::vector<sample::Entry> game8 = bigGame(8);
  const std::string archive8 = sample::Archive(game8);
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, archive8));

  std::unique_ptr<QProcess> first = start();
  QProcess& installing = *first;
  ASSERT_TRUE(installing.waitForStarted());
  bool setAside = false, seen = false;
  // Polls every 1 ms until the kill point is seen or the launcher ends by itself; ending first
  // fails the assert that follows.
  while (!(seen = reached(GetParam(), setAside)) && !installing.waitForFinished(1)) {
  }
  ASSERT_TRUE(seen) << "the installation never got there";
  const auto pid = static_cast<pid_t>(installing.processId());
  ASSERT_GT(pid, 0);
  // SIGKILL cannot be caught, so the launcher does no cleanup of its own at this point.
  kill(pid, SIGKILL);
  installing.waitForFinished();
  // An unpacking that outlives the launcher is held still meanwhile: the
  // next start must wait for it.
  const std::set<pid_t> held = holdUnpacking();
  if (GetParam() == KillPoint::Unpacking) {
    // Killed in the middle of unpacking, at least one unpacking process must have outlived the
    // launcher.
    EXPECT_FALSE(held.empty()) << "no unpacking outlived the launcher";
  }

  // The old version announced: the old game, whole, is played.
  publish("7", 7);
  std::unique_ptr<QProcess> second = start();
  QProcess& restart = *second;
  ASSERT_TRUE(restart.waitForStarted());
  // While the unpacking is held, the restart must still be running after 1 s, which shows it waits
  // for it; the held processes are then resumed.
  if (!held.empty()) {
    EXPECT_FALSE(restart.waitForFinished(1000)) << "the start did not wait for the unpacking";
    for (pid_t pid : held) kill(pid, SIGCONT);
  }
  Outcome run = finish(restart);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string runs = gameRuns(true);
  // The run log may hold lines from earlier starts, so only its last line must be 7.
  EXPECT_TRUE(runs.ends_with("7\n")) << runs;
  // Waits up to 60 s for the resumed unpacking to end before the bundle is compared.
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !unpackers().empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  // The bundle must be exactly version 7's tree, and the folder must hold only it, with nothing
  // left from the interrupted install.
  EXPECT_EQ(installedBundle(), treeOf(sample::GameBundle(7)));
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});

  // The new version announced: it is installed whole.
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, archive8));
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
  // The run log is polled for up to 5 s until it changes, then it must have gained exactly one "8"
  // line.
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       sample::GameRuns(home_.path()) == runs && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(sample::GameRuns(home_.path()), runs + "8\n");
  EXPECT_EQ(installedBundle(), treeOf(game8));
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
}

INSTANTIATE_TEST_SUITE_P(Road, KilledWhileInstalling,
                         ::testing::Values(KillPoint::BundleSetAside, KillPoint::Unpacking,
                                           KillPoint::NewBundleInPlace,
                                           KillPoint::NewVersionRecorded),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

// The head announces the archive's full length, but only 100 bytes follow before a stall; with 900
// as the second launch argument, the run must still end within 10 s after one archive request.
TEST_F(UpdateTest, ClosingTheWindowMidDownloadSavesAndInstallsNothing) {
  installed(7, true);
  const std::string archive = sample::GameArchive(8);
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route(
      "/qv2/updates/quorvane2_mac.zip",
      loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                          "\r\n\r\n" + archive.substr(0, 100)));
  auto started = std::chrono::steady_clock::now();
  Outcome run = launch("granted", 900);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  // The second settings field goes from true to false, while the version stays 7 and no game
  // starts.
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(installedVersion(), "7\n");
  EXPECT_EQ(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(gameRuns(false), "");
}

class HostileHome : public UpdateTest {
 protected:
  // The HOME name holds a leading space, both kinds of quote, $HOME and backticks, and a shell
  // acts on each of them in any path left unquoted.
  HostileHome() : UpdateTest(" it's \"a\" $HOME `x`") {}
};

TEST_F(HostileHome, UpdatesWhenEveryPathHoldsSpacesAndQuotes) {
  installed(7);
  publish("8", 8);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(true), "8\n");
}

// Every entry under a folder with what a change would show: kind, size, time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Maps each entry's path, relative to root, to its type number, plus size and modification time
  // for regular files.
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // symlink_status records a link as a link and does not follow it.
    const fs::file_status st = e.symlink_status();
    std::string what = std::to_string(static_cast<int>(st.type()));
    if (st.type() == fs::file_type::regular) {
      what += " " + std::to_string(e.file_size()) + " " +
              std::to_string(e.last_write_time().time_since_epoch().count());
    }
    // Keying by relative path lets two snapshots of the same folder be compared entry by entry.
    entries[fs::relative(e.path(), root).string()] = what;
  }
  return entries;
}

TEST_F(UpdateTest, ASecondStartWhileOneRunsSaysSoTouchesNothingAndACrashFreesTheNext) {
  installed(7);
  auto released = std::make_shared<std::atomic<bool>>(false);
  // heldUntil leaves the first start's version request unanswered until released is set, so that
  // start stays mid-run.
  server_.Route("/qv2/updates/version.txt", heldUntil(released, loopback::Response(200, "8")));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, sample::GameArchive(8)));
  std::unique_ptr<QProcess> first = start();
  // The first launcher's version request arriving shows it is running and holding its claim.
  ASSERT_TRUE(waitUntil([&] { return requestsFor("version.txt") == 1; }))
      << "the first never asked";

  const auto before = snapshot(home_.path());
  const auto started = std::chrono::steady_clock::now();
  Outcome second = launch();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "Quorvane 2 is already running.\n");
  EXPECT_EQ(second.out, "");
  // The second start must give way within 5 s, leave every file under HOME as it was, and make no
  // request of its own.
  EXPECT_LT(took, 5s);
  EXPECT_EQ(snapshot(home_.path()), before);
  EXPECT_EQ(server_.RequestCount(), 1u);

  // Killed while it holds the claim: the next start goes the whole way.
  first->kill();
  // The killed first start is expected to finish with status -1.
  EXPECT_EQ(finish(*first).status, -1);
  *released = true;
  // Once released, the next start must not be stopped by the killed process's claim; it updates to
  // 8 and plays it.
  Outcome next = launch();
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err.find("already running"), std::string::npos) << next.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(true), "8\n");
}

TEST_F(UpdateTest, TwoStartsAtOnceStartTheGameOnceAndLeaveOneWholeBundle) {
  // A first installation: neither of the two finds a folder of its own yet.
  auto released = std::make_shared<std::atomic<bool>>(false);
  // There is no installed game, and both starts are held at the version answer until one of them
  // gives way.
  server_.Route("/qv2/updates/version.txt", heldUntil(released, loopback::Response(200, "8")));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, sample::GameArchive(8)));
  std::unique_ptr<QProcess> a = start(), b = start();
  QProcess* loser = nullptr;
  // Polls both without waiting; whichever has finished is the one that gave way.
  ASSERT_TRUE(waitUntil([&] {
    if (a->waitForFinished(0)) loser = a.get();
    if (b->waitForFinished(0)) loser = b.get();
    return loser != nullptr;
  })) << "neither gave way";
  *released = true;
  Outcome gaveWay = finish(*loser);
  Outcome ran = finish(loser == a.get() ? *b : *a);
  EXPECT_EQ(gaveWay.status, 0) << gaveWay.err;
  EXPECT_EQ(gaveWay.err, "Quorvane 2 is already running.\n");
  EXPECT_EQ(ran.status, 0) << ran.err;
  // Only one version request and one archive request were made, so the start that gave way asked
  // for nothing.
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(true), "8\n");
  std::set<std::string> inGameFolder;
  for (const auto& e : fs::directory_iterator(gameFolder()))
    inGameFolder.insert(e.path().filename());
  // The folder holds just the bundle and the kept download, with nothing left from a second
  // install.
  EXPECT_EQ(inGameFolder, (std::set<std::string>{"Quorvane 2.app", "updatedata.zip"}));
}

// What a test puts in place before the run: a link or a FIFO at the settings file or at the
// download file, or the game folder replaced by a link to a moved copy.
enum class Planted {
  LinkAtSettings,
  FifoAtSettings,
  LinkAtDownload,
  FifoAtDownload,
  LinkedGameFolder
};

// The names are indexed by the enum's value, so their order must follow Planted's declaration.
void PrintTo(Planted p, std::ostream* os) {
  const char* names[] = {"link_at_settings", "fifo_at_settings", "link_at_download",
                         "fifo_at_download", "linked_game_folder"};
  *os << names[static_cast<int>(p)];
}

class PlantedEntry : public UpdateTest, public ::testing::WithParamInterface<Planted> {};

// Run as root, the launcher must not be led by what another user put into
// its folders; a game folder moved elsewhere behind a link is the user's own.
TEST_P(PlantedEntry, LeavesWhatItLeadsToAloneAndTheUpdateRunsThrough) {
  // Had the launcher read this through a link, version 8 would be current.
  const std::string precious("\x00\x08\x01", 3);
  // The target of the planted links; its bytes must be unchanged after the run.
  const fs::path outside = home_.path() / "outside";
  launchables::writeFile(outside, precious);
  sample::InstallGame(gameFolder(), 7);
  // The settings file's folder is created so a link or a FIFO can stand in its place.
  fs::create_directories(settingsFile().parent_path());
  switch (GetParam()) {
    case Planted::LinkAtSettings:
      fs::create_symlink(outside, settingsFile());
      break;
    case Planted::FifoAtSettings:
      ASSERT_EQ(mkfifo(settingsFile().c_str(), 0600), 0);
      break;
    case Planted::LinkAtDownload:
      // The download cases write valid settings {7, false} first, so the only planted entry is at
      // the download path.
      writeSettings({7, false});
      fs::create_symlink(outside, gameFolder() / "updatedata.zip");
      break;
    case Planted::FifoAtDownload:
      writeSettings({7, false});
      ASSERT_EQ(mkfifo((gameFolder() / "updatedata.zip").c_str(), 0600), 0);
      break;
    case Planted::LinkedGameFolder:
      writeSettings({7, false});
      // The game folder is moved away and a link to it is put at its old place.
      fs::rename(gameFolder(), home_.path() / "moved");
      fs::create_directory_symlink(home_.path() / "moved", gameFolder());
      break;
  }
  publish("8", 8);
  const auto started = std::chrono::steady_clock::now();
  Outcome run = launch();
  // The 10 s bound fails a launcher that blocks on a planted FIFO.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
  EXPECT_EQ(launchables::readFile(outside), precious);
  // Reading a FIFO left in place would hang the test itself.
  ASSERT_EQ(fs::symlink_status(settingsFile()).type(), fs::file_type::regular);
  EXPECT_EQ(settings(), (Settings{8, false}));
  // The planted download path must end as a regular file, and the settings must hold {8, false}.
  EXPECT_EQ(fs::symlink_status(gameFolder() / "updatedata.zip").type(), fs::file_type::regular);
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(true), "8\n");
  // The linked game folder stays a link, and the update is written through it into the moved
  // folder.
  if (GetParam() == Planted::LinkedGameFolder) {
    EXPECT_TRUE(fs::is_symlink(gameFolder()));
    EXPECT_EQ(launchables::readFile(home_.path() / "moved" / "Quorvane 2.app" / "Contents" /
                                    "Resources" / "version"),
              "8\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Road, PlantedEntry,
                         ::testing::Values(Planted::LinkAtSettings, Planted::FifoAtSettings,
                                           Planted::LinkAtDownload, Planted::FifoAtDownload,
                                           Planted::LinkedGameFolder),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

}  // namespace
