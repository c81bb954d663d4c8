#pragma once
// The fixture of the end-to-end tests: the launcher in a process of its own
// against a loopback server, real archives, real files in a temporary HOME.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/Launchables.h"
#include "support/LoopbackServer.h"
#include "support/SampleGame.h"
#include "support/TempHome.h"
#include "support/Trees.h"
#include "support/Wait.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
  int status = -1;
  std::string out, err;
};

struct Settings {
  std::int16_t version;
  bool admin;
  friend bool operator==(const Settings&, const Settings&) = default;
};

inline std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A route that keeps its answer back until the test lets it go, so that a
// launcher is known to be running for as long as the test needs.
inline LoopbackServer::Behaviour heldUntil(std::shared_ptr<std::atomic<bool>> released,
                                           std::string response) {
  return [=](LoopbackServer::Peer& peer) {
    if (peer.Await([&] { return released->load(); })) peer.Send(response);
  };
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
    const char bytes[] = {static_cast<char>((s.version >> 8) & 0xff),
                          static_cast<char>(s.version & 0xff), s.admin ? '\1' : '\0'};
    files::writeFile(settingsFile(), std::string_view(bytes, sizeof bytes));
  }
  std::optional<Settings> settings() const { return settingsAt(settingsFile()); }
  static std::optional<Settings> settingsAt(const fs::path& file) {
    std::string bytes = files::readFile(file);
    if (bytes.size() != 3) return std::nullopt;
    auto hi = static_cast<unsigned char>(bytes[0]), lo = static_cast<unsigned char>(bytes[1]);
    return Settings{static_cast<std::int16_t>((hi << 8) | lo), bytes[2] != 0};
  }
  std::string installedVersion() const {
    return files::readFile(bundle() / "Contents" / "Resources" / "version");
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

  // options: further options of the launcher under test. wrapper: a
  // command that runs the launcher, given as its program and the arguments
  // that go before the launcher's.
  std::unique_ptr<QProcess> start(const std::string& auth = "granted", int closeAfterMs = -1,
                                  std::optional<std::string> target = std::nullopt,
                                  const QStringList& options = {},
                                  const QStringList& wrapper = {}) {
    QStringList args{
        QString::fromStdString(target.value_or("127.0.0.1:" + std::to_string(server_.Port()))),
        QString::fromStdString(auth)};
    if (closeAfterMs >= 0) args << QString::number(closeAfterMs);
    args << options;
    auto process = std::make_unique<QProcess>();
    if (wrapper.empty()) {
      process->start(QV2_LAUNCHER_UNDER_TEST, args);
    } else {
      process->start(wrapper.front(), wrapper.mid(1) << QV2_LAUNCHER_UNDER_TEST << args);
    }
    return process;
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
  Outcome launch(const std::string& auth = "granted", int closeAfterMs = -1,
                 std::optional<std::string> target = std::nullopt, const QStringList& options = {},
                 const QStringList& wrapper = {}) {
    return finish(*start(auth, closeAfterMs, std::move(target), options, wrapper));
  }
  // The runs of the game so far, once a started game has written and ended.
  std::string gameRuns() const {
    launchables::waitForFile(home_.path() / "game-runs");
    EXPECT_TRUE(WaitUntil([&] { return instanceFree(); })) << "the game did not end";
    return sample::GameRuns(home_.path());
  }
  // The run, now over, started no game: it says at its end how many programs
  // it started, and none ran before it either.
  void expectNoGameStarted(const Outcome& run) const {
    EXPECT_EQ(countOf(run.err, "[launches 0]\n"), 1u) << run.err;
    EXPECT_EQ(sample::GameRuns(home_.path()), "");
  }

  // The game started from now on keeps running until released.
  void holdGame() const { files::writeFile(home_.path() / "game-hold", ""); }
  void releaseGame() const { fs::remove(home_.path() / "game-hold"); }
  // No launcher runs, nor a game one started: the instance lock can be taken.
  bool instanceFree() const {
    const fs::path lock = home_.config() / "Quorvane 2" / "instance.lock";
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    // Taken only for this look: the close lets it go again.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  // The game folder's entries, the download apart: the bundle
  // alone once an installation is settled.
  std::vector<std::string> gameFolderEntries() const { return gameFolderEntriesAt(gameFolder()); }
  static std::vector<std::string> gameFolderEntriesAt(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name != "updatedata.zip") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The installed bundle; empty when there is none.
  trees::Tree installedBundle() const { return bundleAt(bundle()); }
  static trees::Tree bundleAt(const fs::path& bundle) { return trees::Listing(bundle); }
  // The bundle these entries make, as bundleAt lists it.
  static trees::Tree treeOf(const std::vector<sample::Entry>& entries) {
    const std::string top = "Quorvane 2.app/";
    trees::Tree tree;
    for (const auto& e : entries) {
      if (e.path == top) continue;
      std::string path = e.path.substr(e.path.starts_with(top) ? top.size() : 0);
      if (path.ends_with('/')) path.pop_back();
      tree[path] = trees::Describe(e.type, e.mode, e.data);
    }
    return tree;
  }

  TempHome home_;
  LoopbackServer server_;
};

}  // namespace e2e
