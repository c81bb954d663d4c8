// The update window in the test's own process: its look, the progress bar,
// the handlers that decide when to fetch again, and its Close handler. The
// whole road through a real process is in update_test.

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "launcher/App.h"
#include "launcher/MainWin.h"
#include "platform/Runtime.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/PlatformTesting.h"
#include "support/RoundTrip.h"
#include "support/TempHome.h"
#include "support/Wait.h"
#include "updater/UpdateWin.h"

namespace fs = std::filesystem;
using namespace platform;
using namespace std::chrono_literals;

namespace {

class UpdateWinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GetAppObject().IsNil()) RuntimeRegisterAppObject(New<App>());
  }
  void SetUp() override {
    the::App()->dataPath = server_.Url("/qv2/updates/");
    the::App()->currentVersion = 7;
    the::App()->isRunningAsAdmin = true;
  }
  void TearDown() override {
    if (auto open = GetImplicitWindow("UpdateWin.UpdateWin")) open->Close();
    the::MainWin()->Timer1()->Mode(0);
  }
  fs::path gameFolder() const { return home_.cache() / "com.quorvane.q2launcher"; }

  // Waits until a timer armed now with the window's retry period has fired,
  // then for a round trip: a download that Timer1, armed before, would have
  // started has been sent to the server by then.
  static void outlastTimer1() {
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    marker.start(std::chrono::milliseconds(kRetryPeriod));
    ASSERT_TRUE(WaitUntil([&] { return !marker.isActive(); }));
    ASSERT_TRUE(RoundTrip());
  }
  static constexpr int64 kRetryPeriod = 500;

  TempHome home_;
  LoopbackServer server_;
};

TEST_F(UpdateWinTest, OpensWithItsTitleLabelEmptyBarAndArmedTimers) {
  Ref<UpdateWin> win = the::UpdateWin();
  EXPECT_EQ(the::UpdateWin(), win) << "no second window";
  EXPECT_TRUE(win->IsVisible());
  EXPECT_EQ(win->Title(), "Updating Quorvane 2");
  EXPECT_EQ(AsInteger(win->Property("Width")), 492);
  EXPECT_EQ(AsInteger(win->Property("Height")), 106);
  EXPECT_FALSE(AsBoolean(win->Property("Resizeable")));
  EXPECT_EQ(win->StaticText1()->Text(), "Download Update");
  EXPECT_EQ(win->ProgressBar1()->Maximum(), 1000);
  EXPECT_EQ(win->ProgressBar1()->Value(), 0);
  EXPECT_FALSE(win->ProgressBar1()->Indeterminate());
  EXPECT_EQ(win->Timer1()->Mode(), 1);
  EXPECT_EQ(win->Timer1()->Period(), kRetryPeriod);
  EXPECT_EQ(win->Timer2()->Mode(), 2);
  EXPECT_EQ(win->Timer2()->Period(), 1000);
  EXPECT_EQ(win->httpsocket1()->IdleLimit(), 0) << "a download may take as long as it takes";
  EXPECT_FALSE(win->isDownloaded);
  ASSERT_EQ(win->Controls().size(), 5u);
}

TEST_F(UpdateWinTest, TheBarFollowsTheShareAndWaitsWithoutATotal) {
  Ref<UpdateWin> win = the::UpdateWin();
  struct Step {
    int64 received, total;
    bool indeterminate;
    double value;  // the bar's value afterwards
  };
  const Step steps[] = {
      {300, 600, false, 500}, {600, 600, false, 1000}, {100, 0, true, 1000},
      {5000, 0, true, 1000},  {150, 600, false, 250},  {0, 600, false, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.received << " of " << s.total);
    win->httpsocket1_ReceiveProgress(*win->httpsocket1(), s.received, s.total, "");
    EXPECT_EQ(win->ProgressBar1()->Indeterminate(), s.indeterminate);
    EXPECT_TRUE(std::isfinite(win->ProgressBar1()->Value()));
    EXPECT_DOUBLE_EQ(win->ProgressBar1()->Value(), s.value);
  }
}

TEST_F(UpdateWinTest, ADownloadFileThatCannotBeMadeIsTriedAgainThroughTimer1) {
  const std::string archive = "PK not really, but whole";
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, archive));
  // A folder where the download file belongs: it cannot be created.
  fs::create_directories(gameFolder() / "updatedata.zip" / "in the way");
  Ref<UpdateWin> win = the::UpdateWin();
  // Timer1 first fires after half a second; each failure re-arms it instead
  // of calling Get again from inside Get.
  int failures = 0;
  win->httpsocket1()->Error.Bind([&](HTTPSocket&, int64) { ++failures; });
  ASSERT_TRUE(WaitUntil([&] { return failures == 2; }, 5s));
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(win->Timer1()->Mode(), 1) << "armed for the next try";
  EXPECT_FALSE(win->isDownloaded);

  fs::remove_all(gameFolder() / "updatedata.zip");
  ASSERT_TRUE(WaitUntil([&] { return win->isDownloaded; }, 3s));
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(files::readFile(gameFolder() / "updatedata.zip"), archive);
}

// A server that is down, by its address or by a name, is asked again only
// after Timer1's half second, never at once. The name leads to the refusing
// port through the seam, never to the system's resolver.
TEST_F(UpdateWinTest, EveryFailedConnectWaitsForTimer1) {
  const RefusedPort refused;
  const std::string name = "no-such-host.invalid";
  platform::testing::MapHost(name, "127.0.0.1:" + std::to_string(refused.Port()));
  for (const std::string& base :
       {refused.Url("/qv2/updates/"), "http://" + name + "/qv2/updates/"}) {
    SCOPED_TRACE(base);
    the::App()->dataPath = base;
    Ref<UpdateWin> win = the::UpdateWin();
    std::vector<int64> codes;
    win->httpsocket1()->Error.Bind([&](HTTPSocket&, int64 code) { codes.push_back(code); });
    LetTimePass(2250ms);
    // Tries at about 0.5, 1.0, 1.5 and 2.0 s.
    EXPECT_GE(codes.size(), 2u);
    EXPECT_LE(codes.size(), 4u);
    EXPECT_EQ(win->Timer1()->Mode(), 1) << "armed for the next try";
    win->Close();
    the::MainWin()->Timer1()->Mode(0);
  }
  platform::testing::MapHost(name, "");
}

// An error page leaves the bar empty; however far the last request went,
// the next one starts with an empty, determinate bar.
TEST_F(UpdateWinTest, EachNewRequestStartsTheBarAtZero) {
  struct Case {
    const char* name;
    LoopbackServer::Behaviour first;
    bool indeterminate;  // how the bar was left
    double value;
  };
  const std::vector<Case> cases = {
      {"an error page", [](auto& peer) { peer.Send(loopback::Response(404, "no such file")); },
       false, 0},
      {"an error page without a length",
       [](auto& peer) { peer.Send(loopback::Response(500, "broken", false)); }, false, 0},
      {"a body cut short",
       [](auto& peer) { peer.Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345"); }, false,
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto calls = std::make_shared<std::atomic<int>>(0);
    server_.Route("/qv2/updates/quorvane2_mac.zip",
                  [calls, first = c.first](LoopbackServer::Peer& peer) {
                    if ((*calls)++ == 0) {
                      first(peer);
                    } else {
                      peer.Stall();
                    }
                  });
    const std::size_t before = server_.RequestCount();
    Ref<UpdateWin> win = the::UpdateWin();
    win->Timer2()->Mode(0);
    std::optional<std::pair<bool, double>> shown;
    win->httpsocket1()->DownloadComplete.Bind([&](auto&&...) {
      shown = {win->ProgressBar1()->Indeterminate(), win->ProgressBar1()->Value()};
    });
    ASSERT_TRUE(WaitUntil([&] { return server_.RequestCount() == before + 2; }, 5s));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->first, c.indeterminate);
    EXPECT_DOUBLE_EQ(shown->second, c.value);
    EXPECT_FALSE(win->isDownloaded);
    EXPECT_FALSE(win->ProgressBar1()->Indeterminate());
    EXPECT_EQ(win->ProgressBar1()->Value(), 0);
    win->Close();
    the::MainWin()->Timer1()->Mode(0);
  }
}

TEST_F(UpdateWinTest, AnErrorAfterTheDownloadCompletedAsksForNothing) {
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, "whole"));
  Ref<UpdateWin> win = the::UpdateWin();
  win->Timer2()->Mode(0);  // no installation in this process
  ASSERT_TRUE(WaitUntil([&] { return win->isDownloaded; }, 3s));
  win->httpsocket1_Error(*win->httpsocket1(), HTTPSocket::kErrorNotConnected);
  outlastTimer1();
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(UpdateWinTest, ClosingSavesTheSettingsWithTheFlagClearedAndArmsTheQuit) {
  Ref<UpdateWin> win = the::UpdateWin();
  EXPECT_EQ(the::MainWin()->Timer1()->Mode(), 0);
  win->Close();
  EXPECT_FALSE(the::App()->isRunningAsAdmin);
  EXPECT_EQ(files::readFile(home_.config() / "Quorvane 2" / "settings.bin"),
            std::string("\x00\x07\x00", 3));
  EXPECT_EQ(the::MainWin()->Timer1()->Mode(), 1);
  EXPECT_TRUE(GetImplicitWindow("UpdateWin.UpdateWin").IsNil());
  // The window's timers stop with it: no download starts after the close.
  outlastTimer1();
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
