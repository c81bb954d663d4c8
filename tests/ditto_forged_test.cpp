// The ditto stand-in, run by root, facing staging folders that someone else
// planted in the game folder: it trusts only its own, and only inside the
// target.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/DittoFixture.h"
#include "support/Files.h"
#include "support/ShellQuoting.h"
#include "tools/ditto/Journal.h"
#include "tools/ditto/Staging.h"

namespace fs = std::filesystem;

namespace {

using namespace dittotest;

// A staging folder that someone else planted in the game folder, whose
// journal would lead the undo, run by root, to entries outside it. Each one
// is kept untouched, nothing of its journal is undone, and the unpacking
// itself goes on.
TEST_F(DittoTest, LeavesForgedStagingFoldersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a staging folder as another user";
  const std::string setpriv = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // Outside the game folder, root's own: what the undo must never touch.
  const fs::path victim = home.path() / "victim";
  const fs::path plan = home.path() / "plan";
  fs::permissions(home.path().parent_path(), static_cast<fs::perms>(0755));
  fs::permissions(home.path(), static_cast<fs::perms>(0755));
  // The game folder is the player's, who may put anything into it: here a
  // folder that a climbing path, taken from the staging folder's tree,
  // lands in.
  fs::create_directory(folder / "victim");
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + Quoted(folder.string())).c_str()), 0);
  std::string marker;
  {
    ditto::StagingFolder probe(home.path().string());
    marker = files::readFile(probe.path() + "/owner");
  }
  ASSERT_FALSE(marker.empty());

  struct Ids {
    ditto::Step keep, secret, victim;  // Added steps for them, path to fill in
  };
  struct Case {
    const char* what;
    std::function<std::vector<ditto::Step>(const Ids&)> steps;
    const char* says;       // in the reason given; nullptr: passed over in silence
    std::string old = "";   // when not empty, old is a link to this
    std::string tree = "";  // likewise
    bool foreign = false;   // planted by another user
    bool linked = false;    // the staging folder is a link to one in the victim folder
  };
  using Kind = ditto::Step::Kind;
  // Relative to the game folder, and to old in its staging folder.
  const std::string up = "../../victim", oldUp = "../../../../victim";
  const auto with = [](ditto::Step step, Kind kind, std::string path, std::string aside = "") {
    step.kind = kind;
    step.path = std::move(path);
    step.aside = std::move(aside);
    if (kind == Kind::Restyled) step.mode = 0777;
    return step;
  };
  const std::vector<Case> cases = {
      {"an add path climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.secret, Kind::Added, up + "/secret")};
       },
       "\"..\" component"},
      {"a replace path climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.secret, Kind::Replaced, up + "/secret", "0")};
       },
       "\"..\" component"},
      {"a replace aside climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with({}, Kind::Replaced, "stolen", oldUp + "/secret")};
       },
       "no decimal number"},
      {"a restyle path climbing out",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.victim, Kind::Restyled, up)};
       },
       "\"..\" component"},
      {"an absolute add path",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.secret, Kind::Added, (victim / "secret").string())};
       },
       "absolute"},
      {"an absolute restyle path",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.victim, Kind::Restyled, victim.string())};
       },
       "absolute"},
      {"an empty component",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.keep, Kind::Added, "x//keep.txt")};
       },
       "empty component"},
      {"a trailing slash",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.keep, Kind::Added, "keep.txt/")};
       },
       "empty component"},
      {"a \".\" component",
       [&](const Ids& i) {
         return std::vector{i.keep, with(i.keep, Kind::Added, "./keep.txt")};
       },
       "\".\" or \"..\" component"},
      {"a non-decimal aside",
       [&](const Ids& i) {
         return std::vector{i.keep, with({}, Kind::Replaced, "freed", "0x1")};
       },
       "no decimal number"},
      {"a link at old",
       [&](const Ids&) { return std::vector{with({}, Kind::Replaced, "freed", "1")}; },
       "/old: ", victim.string()},
      {"a link at tree", [&](const Ids& i) { return std::vector{i.keep}; }, "/tree: ", "",
       victim.string()},
      {"a link as the staging folder", [&](const Ids& i) { return std::vector{i.keep}; }, nullptr,
       "", "", false, true},
      {"a staging folder of another user", [&](const Ids& i) { return std::vector{i.keep}; },
       "belongs to another user", "", "", true},
  };
  WriteZip(zip, {{"new.txt", 'f', 0644, "new"}});
  const fs::path forged = folder / ".ditto-staging-forged";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(victim);
    fs::remove_all(plan);
    fs::remove_all(forged);
    fs::remove(folder / "new.txt");
    // As the player had it, whatever a case before did to it.
    fs::remove(folder / "keep.txt");
    files::writeFile(folder / "keep.txt", "kept");
    ASSERT_EQ(chown((folder / "keep.txt").c_str(), 65534, 65534), 0);
    fs::create_directories(victim / "sub");
    fs::permissions(victim / "sub", fs::perms::owner_all);
    files::writeFile(victim / "secret", "root's secret");
    fs::permissions(victim / "secret", fs::perms::owner_read | fs::perms::owner_write);
    files::writeFile(victim / "1", "root's numbered file");
    const auto id = [](const fs::path& path) {
      struct stat st {};
      EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
      return ditto::Step{
          .kind = Kind::Added, .path = "keep.txt", .device = st.st_dev, .inode = st.st_ino};
    };
    const Ids ids{id(folder / "keep.txt"), id(victim / "secret"), id(victim)};

    // Made whole, then copied into place by its maker, links as links.
    const fs::path staging = c.linked ? victim / "staging" : plan / "staging";
    fs::create_directories(staging);
    files::writeFile(staging / "owner", marker);
    for (const auto& [name, target] : {std::pair{"old", c.old}, std::pair{"tree", c.tree}}) {
      if (target.empty()) {
        fs::create_directory(staging / name);
      } else {
        fs::create_directory_symlink(target, staging / name);
      }
    }
    if (c.old.empty()) files::writeFile(staging / "old/0", "the player's file");
    ditto::Journal(staging.string()).Record(c.steps(ids));
    if (c.linked) {
      fs::create_directory_symlink(staging, forged);
    } else {
      fs::permissions(plan, static_cast<fs::perms>(0755));
      fs::permissions(staging / "journal", fs::perms::others_read, fs::perm_options::add);
      ASSERT_EQ(std::system(((c.foreign ? setpriv : "") + "cp -R " + Quoted(staging.string()) +
                             " " + Quoted(forged.string()))
                                .c_str()),
                0);
    }
    struct stat st {};
    ASSERT_EQ(lstat(forged.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.foreign ? 65534u : 0u);
    auto expected = Listing(folder);
    expected["new.txt"] = "f 0644 new";
    const auto victimBefore = Listing(victim);
    const auto victimMode = fs::symlink_status(victim).permissions();

    Outcome outcome = Unpack();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(Listing(folder), expected);
    EXPECT_EQ(Listing(victim), victimBefore);
    EXPECT_EQ(fs::symlink_status(victim).permissions(), victimMode);
    EXPECT_EQ(files::readFile(victim / "secret"), "root's secret");
    if (c.says) {
      EXPECT_NE(outcome.errors.find(forged.string() + " is kept: "), std::string::npos)
          << outcome.errors;
      EXPECT_NE(outcome.errors.find(c.says), std::string::npos) << outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, "");
    }
  }
}

}  // namespace
