// The whole road of a run, end to end: the launcher in a process of its own
// against a real HTTP server on 127.0.0.1, real archives, real files in a
// temporary HOME, the offscreen platform and a scripted authorization.

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "support/Launchables.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

struct Settings {
  std::int16_t version;
  bool admin;
  friend bool operator==(const Settings&, const Settings&) = default;
};

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class UpdateTest : public ::testing::Test {
 protected:
  explicit UpdateTest(const std::string& homeSuffix = "") : home_(homeSuffix) {}

  fs::path settingsFile() const { return home_.config() / "Quorvane 2" / "settings.bin"; }
  fs::path gameFolder() const { return home_.cache() / "com.quorvane.q2launcher"; }
  fs::path bundle() const { return gameFolder() / "Quorvane 2.app"; }

  // The game of that version is installed and recorded.
  void installed(int version, bool admin = false) {
    sample::InstallGame(gameFolder(), version);
    writeSettings({static_cast<std::int16_t>(version), admin});
  }
  void writeSettings(Settings s) {
    fs::create_directories(settingsFile().parent_path());
    const char bytes[] = {static_cast<char>((s.version >> 8) & 0xff), static_cast<char>(s.version & 0xff),
                          s.admin ? '\1' : '\0'};
    launchables::writeFile(settingsFile(), std::string_view(bytes, sizeof bytes));
  }
  std::optional<Settings> settings() const {
    std::string bytes = launchables::readFile(settingsFile());
    if (bytes.size() != 3) return std::nullopt;
    auto hi = static_cast<unsigned char>(bytes[0]), lo = static_cast<unsigned char>(bytes[1]);
    return Settings{static_cast<std::int16_t>((hi << 8) | lo), bytes[2] != 0};
  }
  std::string installedVersion() const {
    return launchables::readFile(bundle() / "Contents" / "Resources" / "version");
  }

  // The server offers this version file and the archive of `archiveVersion`.
  void publish(const std::string& versionText, int archiveVersion) {
    server_.Route("/qv2/updates/version.txt", loopback::Response(200, versionText));
    server_.Route("/qv2/updates/quorvane2_mac.zip",
                  loopback::Response(200, sample::GameArchive(archiveVersion)));
  }
  std::size_t requestsFor(const std::string& file) const {
    std::size_t n = 0;
    for (const auto& r : server_.Requests()) n += r.rfind("GET /qv2/updates/" + file + " ", 0) == 0;
    return n;
  }

  Outcome launch(const std::string& auth = "granted", int closeAfterMs = -1,
             std::optional<std::string> target = std::nullopt) {
    QStringList args{QString::fromStdString(target.value_or("127.0.0.1:" + std::to_string(server_.Port()))),
                     QString::fromStdString(auth)};
    if (closeAfterMs >= 0) args << QString::number(closeAfterMs);
    QProcess process;
    process.start(QV2_LAUNCHER_UNDER_TEST, args);
    return finish(process);
  }
  // A run with granted authorization, left to the caller.
  void start(QProcess& process) {
    process.start(
        QV2_LAUNCHER_UNDER_TEST,
        {QString::fromStdString("127.0.0.1:" + std::to_string(server_.Port())), "granted"});
    ASSERT_TRUE(process.waitForStarted());
  }
  Outcome finish(QProcess& process) {
    Outcome run;
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "the launcher did not end";
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
  }
  // The runs of the game so far, once a started game has had time to write.
  std::string gameRuns(bool expectARun) const {
    if (expectARun) launchables::waitForFile(home_.path() / "game-runs");
    else std::this_thread::sleep_for(300ms);
    return sample::GameRuns(home_.path());
  }

  // The game folder's entries, the lock and the download apart: the bundle
  // alone once an installation is settled.
  std::vector<std::string> gameFolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(gameFolder())) {
      std::string name = entry.path().filename().string();
      if (name != ".ditto-lock" && name != "updatedata.zip") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The installed bundle, each entry as "d", "f <mode> <contents>" or "l <target>".
  std::map<std::string, std::string> installedBundle() const {
    std::map<std::string, std::string> tree;
    if (!fs::exists(bundle())) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(bundle())) {
      std::string path = "Quorvane 2.app/" + entry.path().lexically_relative(bundle()).string();
      if (entry.is_symlink()) {
        tree[path] = "l " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        tree[path + "/"] = "d";
      } else {
        tree[path] = "f " + std::to_string(static_cast<int>(entry.status().permissions())) + " " +
                     launchables::readFile(entry.path());
      }
    }
    return tree;
  }
  static std::map<std::string, std::string> treeOf(const std::vector<sample::Entry>& entries) {
    std::map<std::string, std::string> tree;
    for (const auto& e : entries) {
      if (e.path == "Quorvane 2.app/") continue;
      tree[e.path] = e.type == AE_IFDIR ? "d"
                     : e.type == AE_IFLNK
                         ? "l " + e.data
                         : "f " + std::to_string(static_cast<int>(e.mode)) + " " + e.data;
    }
    return tree;
  }

  TempHome home_;
  LoopbackServer server_;
};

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

struct UpdateCase {
  const char* name;
  std::optional<int> installedVersion;  // nothing: a first installation
  std::string announced;
  int archiveVersion;
  std::int16_t recorded;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdatesTo : public UpdateTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdatesTo, AnyOtherVersionIsDownloadedInstalledRecordedAndStarted) {
  const UpdateCase& c = GetParam();
  if (c.installedVersion) installed(*c.installedVersion);
  publish(c.announced, c.archiveVersion);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{c.recorded, false}));
  EXPECT_EQ(installedVersion(), std::to_string(c.archiveVersion) + "\n");
  EXPECT_EQ(gameRuns(true), std::to_string(c.archiveVersion) + "\n");
  EXPECT_EQ(launchables::readFile(gameFolder() / "updatedata.zip"), sample::GameArchive(c.archiveVersion));
  EXPECT_TRUE(fs::is_symlink(bundle() / "Contents" / "Resources" / "start"));
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_NE(run.err.find("[authorization asked 1 times]"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Road, UpdatesTo,
    ::testing::Values(UpdateCase{"higher", 7, "8\n", 8, 8}, UpdateCase{"lower", 7, "6", 6, 6},
                      UpdateCase{"first_install", std::nullopt, "1\n", 1, 1},
                      UpdateCase{"fraction", 7, "2.5", 2, 2},
                      UpdateCase{"beyond_16_bits", 7, "40000", 40000, -25536}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  const char* auth;
  const char* message;  // "" when the refusal is silent
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class AuthorizationRefused : public UpdateTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AuthorizationRefused, QuitsWithoutDownloadingAndWithAtMostOneMessage) {
  installed(7);
  publish("8", 8);
  Outcome run = launch(GetParam().auth);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(gameRuns(false), "");
  EXPECT_EQ(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
  if (*GetParam().message) {
    EXPECT_EQ(countOf(run.err, GetParam().message), 1u) << run.err;
  }
  EXPECT_EQ(countOf(run.err, "Error: "), *GetParam().message ? 1u : 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Road, AuthorizationRefused,
                         ::testing::Values(RefusalCase{"cancelled", "cancelled", ""},
                                           RefusalCase{"no_reference", "noref", ""},
                                           RefusalCase{"denied", "fail:-60005", "Error: -60005\n"},
                                           RefusalCase{"no_authority", "fail:-60008",
                                                       "Error: -60008\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, WithoutAnAnswerItSaysAConnectionIsRequired) {
  installed(7);
  struct Case {
    const char* name;
    std::function<void()> serve;
    bool refused;
  };
  std::vector<Case> cases{
      {"refused connection", [] {}, true},
      {"empty body", [&] { server_.Route("/qv2/updates/version.txt", loopback::Response(200, "")); }, false},
      {"closed without an answer",
       [&] { server_.Route("/qv2/updates/version.txt", LoopbackServer::Behaviour([](auto&) {})); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    RefusedPort refused;
    Outcome run = c.refused ? launch("granted", -1, "127.0.0.1:" + std::to_string(refused.Port())) : launch();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.err, "Internet connection required!\n"), 1u) << run.err;
    EXPECT_NE(run.err.find("[authorization asked 0 times]"), std::string::npos) << run.err;
    EXPECT_EQ(settings(), (Settings{7, false}));
  }
  EXPECT_EQ(gameRuns(false), "");
}

TEST_F(UpdateTest, AnErrorPageIsReadAsTheVersionFile) {
  installed(7);
  server_.Route("/qv2/updates/version.txt", loopback::Response(404, "7"));
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(true), "7\n");
}

// A route for the archive that answers badly the first time and well after.
LoopbackServer::Behaviour failingOnce(LoopbackServer::Behaviour first, std::string good) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  return [=](LoopbackServer::Peer& peer) {
    if ((*calls)++ == 0) {
      first(peer);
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
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n";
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
                failingOnce(first, loopback::Response(200, archive)));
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

struct BadArchive {
  const char* name;
  std::function<std::string()> response;
  const char* says;
};

void PrintTo(const BadArchive& c, std::ostream* os) { *os << c.name; }

class BadArchives : public UpdateTest, public ::testing::WithParamInterface<BadArchive> {};

TEST_P(BadArchives, LeaveTheInstalledGameInPlaceAndRecordNothing) {
  installed(7);
  const auto before = installedBundle();
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", GetParam().response());
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countOf(run.err, "Error: "), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, std::string("Error: ") + GetParam().says + "\n"), 1u) << run.err;
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(gameRuns(false), "");
  EXPECT_EQ(installedBundle(), before);
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
  EXPECT_FALSE(fs::exists(home_.cache() / "escaped"));

  // The publisher goes back to the installed version: it is played.
  publish("7", 7);
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(true), "7\n");
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
}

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
                     return loopback::Response(
                         200,
                         "<html><body><form action=/login>Sign in to continue</form></body></html>",
                         false);
                   },
                   "1"},
        BadArchive{"climbing_out",
                   [] {
                     return loopback::Response(
                         200, sample::Archive(withEntry(sample::GameBundle(8),
                                                        {"../escaped", AE_IFREG, 0644, "x"})));
                   },
                   "1"},
        BadArchive{"no_program",
                   [] {
                     return loopback::Response(
                         200, sample::Archive({{"Quorvane 2.app/", AE_IFDIR, 0755, ""},
                                               {"Quorvane 2.app/Contents/", AE_IFDIR, 0755, ""},
                                               {"Quorvane 2.app/Contents/Resources/version",
                                                AE_IFREG, 0644, "8\n"}}));
                   },
                   "no game program in the update"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where in an installation the launcher is killed, as the game folder and
// the settings show it.
enum class KillPoint { BundleSetAside, Unpacking, NewBundleInPlace, NewVersionRecorded };

void PrintTo(KillPoint p, std::ostream* os) {
  const char* names[] = {"bundle_set_aside", "unpacking", "new_bundle_in_place",
                         "new_version_recorded"};
  *os << names[static_cast<int>(p)];
}

class KilledWhileInstalling : public UpdateTest, public ::testing::WithParamInterface<KillPoint> {
 protected:
  // A game large enough that its unpacking takes a while.
  static std::vector<sample::Entry> bigGame(int version) {
    std::string noise(48 << 20, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15u * static_cast<std::uint64_t>(version);
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&noise[i], &x, 8);
    }
    return withEntry(sample::GameBundle(version), {"Quorvane 2.app/Contents/Resources/assets",
                                                   AE_IFREG, 0644, std::move(noise)});
  }

  bool reached(KillPoint point, bool& setAside) const {
    setAside = setAside || fs::exists(gameFolder() / ".ditto-aside-7");
    switch (point) {
      case KillPoint::BundleSetAside:
        return setAside;
      case KillPoint::Unpacking:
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
      std::string command = launchables::readFile(entry.path() / "cmdline");
      if (command.find("ditto") != std::string::npos &&
          command.find(gameFolder().string()) != std::string::npos) {
        found.insert(std::atoi(entry.path().filename().c_str()));
      }
    }
    return found;
  }
  // Stops the unpacking's processes where they are, a shell about to start
  // ditto included, and gives them.
  std::set<pid_t> holdUnpacking() const {
    std::set<pid_t> held;
    for (std::set<pid_t> found = unpackers();
         !std::includes(held.begin(), held.end(), found.begin(), found.end());
         found = unpackers()) {
      for (pid_t pid : found) {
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

  QProcess installing;
  start(installing);
  bool setAside = false, seen = false;
  while (!(seen = reached(GetParam(), setAside)) && !installing.waitForFinished(1)) {
  }
  ASSERT_TRUE(seen) << "the installation never got there";
  const auto pid = static_cast<pid_t>(installing.processId());
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  installing.waitForFinished();
  // An unpacking that outlives the launcher is held still meanwhile: the
  // next start must wait for it.
  const std::set<pid_t> held = holdUnpacking();
  if (GetParam() == KillPoint::Unpacking) {
    EXPECT_FALSE(held.empty()) << "no unpacking outlived the launcher";
  }

  // The old version announced: the old game, whole, is played.
  publish("7", 7);
  QProcess restart;
  start(restart);
  if (!held.empty()) {
    EXPECT_FALSE(restart.waitForFinished(1000)) << "the start did not wait for the unpacking";
    for (pid_t pid : held) kill(pid, SIGCONT);
  }
  Outcome run = finish(restart);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string runs = gameRuns(true);
  EXPECT_TRUE(runs.ends_with("7\n")) << runs;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !unpackers().empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(installedBundle(), treeOf(sample::GameBundle(7)));
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});

  // The new version announced: it is installed whole.
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, archive8));
  run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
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

TEST_F(UpdateTest, ClosingTheWindowMidDownloadSavesAndInstallsNothing) {
  installed(7, true);
  const std::string archive = sample::GameArchive(8);
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  server_.Route("/qv2/updates/quorvane2_mac.zip",
                loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                                    "\r\n\r\n" + archive.substr(0, 100)));
  auto started = std::chrono::steady_clock::now();
  Outcome run = launch("granted", 900);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(installedVersion(), "7\n");
  EXPECT_EQ(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(gameRuns(false), "");
}

class HostileHome : public UpdateTest {
 protected:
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

}  // namespace
