// The road of a run, end to end: the launcher in a process of its own
// against a real HTTP server on 127.0.0.1, real archives, real files in a
// temporary HOME, the offscreen platform and a scripted authorization. Here
// the runs that go as planned: the current game, an update, a refusal, a
// window closed by the user.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Installed 7 is announced again ("7\n"), so the archive of 8 on the server is never requested, no
// authorization is asked, and the settings keep their second field true.
TEST_F(UpdateTest, CurrentGameStartsAndNothingIsWritten) {
  installed(7, true);
  publish("7\n", 8);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");
  EXPECT_EQ(settings(), (Settings{7, true}));
  EXPECT_FALSE(fs::exists(gameFolder() / "updatedata.zip"));
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_NE(run.err.find("[authorization asked 0 times]"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
}

// One update run: the version installed beforehand, the body of version.txt, the version inside
// the served archive, and the value the settings must hold afterwards.
struct UpdateCase {
  const char* name;
  std::optional<int> installedVersion;  // nothing: a first installation
  std::string announced;
  int archiveVersion;
  // Held in 16 bits: the beyond_16_bits case expects −25536, which is 40000 − 65536, 40000 read as
  // a signed 16-bit value.
  std::int16_t recorded;
};

// Prints a case by its name, so failure output names the case and not its bytes.
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdatesTo : public UpdateTest, public ::testing::WithParamInterface<UpdateCase> {};

// Any announced version other than the installed one, higher or lower, leads to one version
// request, one archive request and one authorization, then to the new game installed, recorded and
// started.
TEST_P(UpdatesTo, AnyOtherVersionIsDownloadedInstalledRecordedAndStarted) {
  const UpdateCase& c = GetParam();
  // The first_install case has no installed version, so the game folder stays empty until the
  // launcher fills it.
  if (c.installedVersion) installed(*c.installedVersion);
  publish(c.announced, c.archiveVersion);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{c.recorded, false}));
  EXPECT_EQ(installedVersion(), std::to_string(c.archiveVersion) + "\n");
  EXPECT_EQ(gameRuns(), std::to_string(c.archiveVersion) + "\n");
  // The downloaded archive stays in the game folder exactly as it was served.
  EXPECT_EQ(files::readFile(gameFolder() / "updatedata.zip"),
            sample::GameArchive(c.archiveVersion));
  EXPECT_TRUE(fs::is_symlink(bundle() / "Contents" / "Resources" / "start"));
  EXPECT_EQ(requestsFor("version.txt"), 1u);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  EXPECT_NE(run.err.find("[authorization asked 1 times]"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Launching New Version"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
}

// "2.5" expects version 2 to be recorded and installed, and the trailing "\n" of "8\n" is read the
// same as "8".
INSTANTIATE_TEST_SUITE_P(Road, UpdatesTo,
                         ::testing::Values(UpdateCase{"higher", 7, "8\n", 8, 8},
                                           UpdateCase{"lower", 7, "6", 6, 6},
                                           UpdateCase{"first_install", std::nullopt, "1\n", 1, 1},
                                           UpdateCase{"fraction", 7, "2.5", 2, 2},
                                           UpdateCase{"beyond_16_bits", 7, "40000", 40000, -25536}),
                         [](const auto& info) { return std::string(info.param.name); });

// auth is the scripted authorization's answer, and message is the single error line that answer
// must produce.
struct RefusalCase {
  const char* name;
  const char* auth;
  const char* message;  // "" when the refusal is silent
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class AuthorizationRefused : public UpdateTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AuthorizationRefused, QuitsWithoutDownloadingAndWithAtMostOneMessage) {
  installed(7);
  publish("8", 8);
  Outcome run = launch(GetParam().auth);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 0u);
  EXPECT_EQ(settings(), (Settings{7, false}));
  expectNoGameStarted(run);
  EXPECT_EQ(run.out.find("Updating Quorvane 2"), std::string::npos) << run.out;
  // An empty message has '\0' as its first char, so the silent refusals skip this exact count and,
  // below, expect no "Error: " line at all.
  if (*GetParam().message) {
    EXPECT_EQ(countOf(run.err, GetParam().message), 1u) << run.err;
  }
  EXPECT_EQ(countOf(run.err, "Error: "), *GetParam().message ? 1u : 0u) << run.err;
}

// The failing cases echo their code once: "fail:-60005" must give exactly one "Error: -60005\n".
INSTANTIATE_TEST_SUITE_P(Road, AuthorizationRefused,
                         ::testing::Values(RefusalCase{"cancelled", "cancelled", ""},
                                           RefusalCase{"no_reference", "noref", ""},
                                           RefusalCase{"denied", "fail:-60005", "Error: -60005\n"},
                                           RefusalCase{"no_authority", "fail:-60008",
                                                       "Error: -60008\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A game folder the launcher cannot write (a read-only mount, say) still
// plays its current game: the start's check for a cut-short installation
// writes nothing there.
TEST_F(UpdateTest, AReadOnlyGameFolderStillStartsTheCurrentGame) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: it mounts the game folder read-only in a private mount namespace";
  }
  installed(7);
  publish("7", 8);
  // $0 is the game folder: it is bind-mounted on itself, then remounted read-only; exit 90 marks a
  // failed mount, and exec hands the launcher's own status back.
  const QString script =
      "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" || exit 90\n"
      "exec \"$@\"\n";
  Outcome run = launch("granted", -1, std::nullopt, {},
                       {"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                        QString::fromStdString(gameFolder().string())});
  // Status 90 can only come from the script's mount step, so it means a skip, not a failing
  // launcher.
  if (run.status == 90)
    GTEST_SKIP() << "cannot mount read-only in a private mount namespace: " << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(gameRuns(), "7\n");
  // The folder holds only the bundle, so the start wrote nothing in it, not even a download file.
  EXPECT_EQ(gameFolderEntries(), std::vector<std::string>{"Quorvane 2.app"});
}

TEST_F(UpdateTest, ClosingTheWindowMidDownloadSavesAndInstallsNothing) {
  installed(7, true);
  const std::string archive = sample::GameArchive(8);
  server_.Route("/qv2/updates/version.txt", loopback::Response(200, "8"));
  // The head announces the archive's full length, but only its first 100 bytes follow before the
  // connection stalls.
  server_.Route(
      "/qv2/updates/quorvane2_mac.zip",
      loopback::ThenStall("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
                          "\r\n\r\n" + archive.substr(0, 100)));
  auto started = std::chrono::steady_clock::now();
  // With 900 as the second launch argument, the run must still end within 10 s after asking for
  // the archive once.
  Outcome run = launch("granted", 900);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(requestsFor("quorvane2_mac.zip"), 1u);
  // The second settings field goes from true to false, while the version stays 7 and no game
  // starts.
  EXPECT_EQ(settings(), (Settings{7, false}));
  EXPECT_EQ(installedVersion(), "7\n");
  EXPECT_EQ(run.out.find("Launching New Version"), std::string::npos) << run.out;
  expectNoGameStarted(run);
}

class HostileHome : public UpdateTest {
 protected:
  // The HOME name holds a leading space, both kinds of quote, $HOME and backticks, and a shell
  // acts on each of them in any path it is given unquoted.
  HostileHome() : UpdateTest(" it's \"a\" $HOME `x`") {}
};

TEST_F(HostileHome, UpdatesWhenEveryPathHoldsSpacesAndQuotes) {
  installed(7);
  publish("8", 8);
  Outcome run = launch();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(settings(), (Settings{8, false}));
  EXPECT_EQ(installedVersion(), "8\n");
  EXPECT_EQ(gameRuns(), "8\n");
}

}  // namespace
