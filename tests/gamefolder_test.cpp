// The game folder and the start of the game, with real bundles that leave a
// marker behind when they run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/App.h"
#include "support/Launchables.h"
#include "support/PlatformTesting.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using launchables::makeBundle;
using launchables::markerOf;
using launchables::waitForFile;

namespace {

class GameFolder : public ::testing::Test {
 protected:
  fs::path gameFolder() const { return home.cache() / "com.quorvane.q2launcher"; }
  // The marker program of a bundle built by makeBundle with the given program name.
  fs::path program(const std::string& bundle, const std::string& name) const {
    return gameFolder() / bundle / "Contents" / "MacOS" / name;
  }

  TempHome home{" it's"};
  App app;
};

TEST_F(GameFolder, GetAppFileCreatesTheFolderButNotTheEntry) {
  ASSERT_FALSE(fs::exists(gameFolder()));
  platform::Ref<platform::FolderItem> archive = app.getAppFile("updatedata.zip");
  EXPECT_TRUE(fs::is_directory(gameFolder()));
  EXPECT_TRUE(fs::is_empty(gameFolder()));
  EXPECT_EQ(archive->NativePath(), (gameFolder() / "updatedata.zip").string());
  EXPECT_FALSE(archive->Exists());

  // The unpacking target is the parent of an entry that need not exist.
  EXPECT_EQ(app.getAppFile("App")->Parent()->NativePath(), gameFolder().string());
  EXPECT_TRUE(fs::is_empty(gameFolder()));
}

TEST_F(GameFolder, BundleNames) {
  EXPECT_EQ(app.getAppName(false), "Quorvane 2.app");
  EXPECT_EQ(app.getAppName(true), "Quorvane 2 .app");
}

TEST_F(GameFolder, LaunchGameStartsTheBundle) {
  fs::create_directories(gameFolder());
  makeBundle(gameFolder(), "Quorvane 2.app", "Quorvane 2");
  makeBundle(gameFolder(), "Quorvane 2 .app", "Quorvane 2 ");
  platform::testing::RecordLaunches();
  app.launchGame();
  // What was started is known once launchGame returns: the fallback was not.
  EXPECT_EQ(platform::testing::LaunchesMade(),
            std::vector<std::string>{program("Quorvane 2.app", "Quorvane 2").string()})
      << "the fallback is not started when the bundle exists";
  EXPECT_TRUE(waitForFile(markerOf(program("Quorvane 2.app", "Quorvane 2"))));
  EXPECT_FALSE(fs::exists(markerOf(program("Quorvane 2 .app", "Quorvane 2 "))));
}

TEST_F(GameFolder, LaunchGameFallsBackToTheNameWithASpace) {
  fs::create_directories(gameFolder());
  makeBundle(gameFolder(), "Quorvane 2 .app", "Game", launchables::infoPlistNaming("Game"));
  app.launchGame();
  EXPECT_TRUE(waitForFile(markerOf(program("Quorvane 2 .app", "Game"))));
}

TEST_F(GameFolder, LaunchGameWithNoGameInstalledCreatesTheFolderAndNothingElse) {
  EXPECT_NO_THROW(app.launchGame());
  EXPECT_TRUE(fs::is_directory(gameFolder()));
  EXPECT_TRUE(fs::is_empty(gameFolder()));
}

}  // namespace
