// The update window in the test's own process: its look, the progress bar,
// the handlers that decide when to fetch again, and its Close handler. The
// whole road through a real process is in update_test.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "launcher/App.h"
#include "launcher/MainWin.h"
#include "platform/Runtime.h"
#include "support/EventPump.h"
#include "support/Launchables.h"
#include "support/LoopbackServer.h"
#include "support/TempHome.h"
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
  EXPECT_EQ(win->Timer1()->Period(), 500);
  EXPECT_EQ(win->Timer2()->Mode(), 2);
  EXPECT_EQ(win->Timer2()->Period(), 1000);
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
      {300, 600, false, 500},  {600, 600, false, 1000}, {100, 0, true, 1000},
      {5000, 0, true, 1000},   {150, 600, false, 250},  {0, 600, false, 0},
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
  PumpFor(1300ms);
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(win->Timer1()->Mode(), 1) << "armed for the next try";
  EXPECT_FALSE(win->isDownloaded);

  fs::remove_all(gameFolder() / "updatedata.zip");
  ASSERT_TRUE(PumpUntil([&] { return win->isDownloaded; }, 3s));
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(launchables::readFile(gameFolder() / "updatedata.zip"), archive);
}

TEST_F(UpdateWinTest, AnErrorAfterTheDownloadCompletedAsksForNothing) {
  server_.Route("/qv2/updates/quorvane2_mac.zip", loopback::Response(200, "whole"));
  Ref<UpdateWin> win = the::UpdateWin();
  win->Timer2()->Mode(0);  // no installation in this process
  ASSERT_TRUE(PumpUntil([&] { return win->isDownloaded; }, 3s));
  win->httpsocket1_Error(*win->httpsocket1(), HTTPSocket::kErrorNotConnected);
  PumpFor(700ms);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(UpdateWinTest, ClosingSavesTheSettingsWithTheFlagClearedAndArmsTheQuit) {
  Ref<UpdateWin> win = the::UpdateWin();
  EXPECT_EQ(the::MainWin()->Timer1()->Mode(), 0);
  win->Close();
  EXPECT_FALSE(the::App()->isRunningAsAdmin);
  EXPECT_EQ(launchables::readFile(home_.config() / "Quorvane 2" / "settings.bin"),
            std::string("\x00\x07\x00", 3));
  EXPECT_EQ(the::MainWin()->Timer1()->Mode(), 1);
  EXPECT_TRUE(GetImplicitWindow("UpdateWin.UpdateWin").IsNil());
  // The window's timers stop with it: no download starts after the close.
  PumpFor(700ms);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

}  // namespace
