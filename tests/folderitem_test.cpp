// File and folder entries on real files in a temporary HOME.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FolderItem.h"
#include "support/Files.h"
#include "support/Launchables.h"
#include "support/PlatformTesting.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using files::writeFile;
using launchables::infoPlistNaming;
using launchables::makeBundle;
using launchables::markerOf;
using launchables::waitForFile;
using launchables::writeMarkerProgram;
using platform::FolderItem;
using platform::New;
using platform::Ref;

namespace {

// Builds a FolderItem reference from an fs::path through its native string, so each case turns a
// path into an entry with one call.
Ref<FolderItem> item(const fs::path& path) { return New<FolderItem>(path.string()); }

// What /bin/sh prints for a script.
std::string runShell(const std::string& script) {
  // popen hands the script to /bin/sh -c and gives its standard output; a failed popen returns a
  // marker text that no expected value here matches, so the comparing test fails instead of
  // reading a null pipe.
  FILE* pipe = popen(script.c_str(), "r");
  if (!pipe) return "<popen failed>";
  std::string out;
  char buffer[256];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose waits for the shell to exit, so the text returned is complete; the exit status is
  // dropped because callers compare only the output.
  pclose(pipe);
  return out;
}

// Child takes exactly one path component: empty, dot, dot-dot, anything with a slash and a name
// holding a NUL all give a nil reference, while names that only contain dots or spaces are joined
// to the parent.
TEST(FolderItem, ChildTakesOnlyOnePlainComponent) {
  FolderItem folder("/some/folder");
  for (std::string bad :
       std::vector<std::string>{"", ".", "..", "a/b", "/", "a/", std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(folder.Child(bad, true).IsNil());
  }
  for (std::string good : {"a", ".hidden", "...", "a b", "Quorvane 2.app"}) {
    SCOPED_TRACE(good);
    // For each accepted name, path, name and parent must round-trip, so Parent of a Child gives
    // back the folder it came from.
    Ref<FolderItem> child = folder.Child(good, true);
    ASSERT_FALSE(child.IsNil());
    EXPECT_EQ(child->NativePath(), "/some/folder/" + good);
    EXPECT_EQ(child->Name(), good);
    EXPECT_EQ(child->Parent()->NativePath(), "/some/folder");
  }
  // Joining under the root must not double the slash: "/" with "tmp" gives "/tmp".
  EXPECT_EQ(FolderItem("/").Child("tmp", true)->NativePath(), "/tmp");
}

TEST(FolderItem, ParentNameAndTrailingSlashes) {
  struct Case {
    const char* path;
    const char* name;
    const char* parent;  // nullptr: no parent
  };
  // A trailing slash is ignored, so "/a/b/" acts like "/a/b"; "/a" has the root as parent, and the
  // root names itself "/" and has no parent.
  for (const Case& c : std::vector<Case>{
           {"/a/b", "b", "/a"}, {"/a/b/", "b", "/a"}, {"/a", "a", "/"}, {"/", "/", nullptr}}) {
    SCOPED_TRACE(c.path);
    FolderItem entry(c.path);
    EXPECT_EQ(entry.Name(), c.name);
    Ref<FolderItem> parent = entry.Parent();
    if (c.parent) {
      ASSERT_FALSE(parent.IsNil());
      EXPECT_EQ(parent->NativePath(), c.parent);
    } else {
      EXPECT_TRUE(parent.IsNil());
    }
  }
}

TEST(FolderItem, ExistsIsFolderAndLengthOnRealEntries) {
  TempHome home;
  fs::path file = home.path() / "file", folder = home.path() / "folder";
  writeFile(file, "12345");
  fs::create_directory(folder);
  // The dangling link points at a path that is never created, and the second link points at a real
  // folder.
  fs::create_symlink(home.path() / "nowhere", home.path() / "dangling");
  fs::create_symlink(folder, home.path() / "folderlink");

  struct Case {
    const char* name;
    bool exists, isFolder;
    platform::int64 length;
  };
  // Exists is true for the dangling link, so it looks at the entry itself and not its target;
  // IsFolder follows a link to a folder; Length is 5 for the five-byte file and 0 for folders,
  // links and missing entries.
  for (const Case& c : std::vector<Case>{{"file", true, false, 5},
                                         {"folder", true, true, 0},
                                         {"dangling", true, false, 0},
                                         {"folderlink", true, true, 0},
                                         {"missing", false, false, 0}}) {
    SCOPED_TRACE(c.name);
    Ref<FolderItem> entry = item(home.path() / c.name);
    EXPECT_EQ(entry->Exists(), c.exists);
    EXPECT_EQ(entry->IsFolder(), c.isFolder);
    EXPECT_EQ(entry->Length(), c.length);
  }
}

TEST(FolderItem, ShellPathIsOneWordThatTheShellReadsBackExactly) {
  // The home path itself holds a space, a single quote, a dollar sign and backquotes, so ShellPath
  // has to quote the parent part too, not only the last name.
  TempHome home(" it's $HOME `x`");
  // The names cover quote characters, expansions, globs, backslashes, newlines and tabs,
  // option-like and comment-like starts, shell operators and non-ASCII text.
  for (std::string name : {"plain",
                           "with space",
                           "two  spaces",
                           "it's",
                           "'",
                           "''",
                           "'leading",
                           "trailing'",
                           "double\"quote",
                           "$HOME",
                           "${PATH}",
                           "`id`",
                           "$(id)",
                           "back\\slash",
                           "end\\",
                           "new\nline",
                           "trailing\n",
                           "tab\there",
                           "-leading-dash",
                           "--",
                           "*",
                           "?[a]",
                           "~tilde",
                           "#hash",
                           "!bang",
                           "semi;colon&amp|pipe>out<in",
                           "ünïcödé ✓ 名前"}) {
    SCOPED_TRACE(name);
    Ref<FolderItem> entry = item(home.path())->Child(name, true);
    ASSERT_FALSE(entry.IsNil());
    std::string shellPath = entry->ShellPath();
    // "set --" makes the shell split the text into words: "$#" must be 1, so ShellPath is one
    // word, and "$1" must equal the native path byte for byte, so no expansion, globbing or escape
    // changed it.
    EXPECT_EQ(runShell("set -- " + shellPath + "; printf '%s|%s' \"$#\" \"$1\""),
              "1|" + entry->NativePath());
    // Used as a plain command argument the word must print the same path; a path split into
    // several words would lose its spaces here.
    EXPECT_EQ(runShell("printf %s " + shellPath), entry->NativePath());
  }
}

TEST(FolderItem, CreateAsFolderReportsTheOutcome) {
  TempHome home;
  // Under umask 022 the new folder must come out as rwxr-xr-x; the old mask is restored right
  // after so the rest of the run keeps the runner's own.
  mode_t saved = umask(022);
  Ref<FolderItem> folder = item(home.path() / "new");
  folder->CreateAsFolder();
  umask(saved);
  EXPECT_EQ(folder->LastErrorCode(), 0);
  EXPECT_TRUE(folder->IsFolder());
  EXPECT_EQ(fs::status(folder->NativePath()).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);

  // A second create of an existing folder fails with EEXIST rather than passing quietly.
  folder->CreateAsFolder();
  EXPECT_EQ(folder->LastErrorCode(), EEXIST);

  // Only the last component is made: with its parent missing the call fails with ENOENT and
  // creates nothing.
  Ref<FolderItem> orphan = item(home.path() / "missing" / "child");
  orphan->CreateAsFolder();
  EXPECT_EQ(orphan->LastErrorCode(), ENOENT);
  EXPECT_FALSE(orphan->Exists());

  // Creating the child succeeds, yet the folder still reports the EEXIST from its own second
  // create, so the code is kept on each FolderItem and not shared.
  folder->Child("again", true)->CreateAsFolder();
  EXPECT_EQ(folder->LastErrorCode(), EEXIST) << "each entry keeps its own code";
}

TEST(FolderItem, DeleteRemovesABundleWholeButNothingBehindItsLinks) {
  TempHome home;
  fs::path outside = home.path() / "outside";
  fs::create_directories(outside / "deep");
  writeFile(outside / "keep.txt", "keep");
  writeFile(outside / "deep" / "keep2.txt", "keep");

  // The bundle gets nested folders, a hidden file, an empty folder and three links: to an outside
  // folder, to an outside file and to nothing; Delete must remove all of it with code 0 yet leave
  // both outside files.
  fs::path bundle = makeBundle(home.path(), "Quorvane 2.app", "Quorvane 2", infoPlistNaming("x"));
  fs::create_directories(bundle / "Contents" / "Resources" / "a" / "b" / "c");
  writeFile(bundle / "Contents" / "Resources" / "a" / "b" / "c" / "data", "data");
  writeFile(bundle / "Contents" / "Resources" / ".hidden", "");
  fs::create_directory(bundle / "Contents" / "Empty");
  fs::create_directory_symlink(outside, bundle / "Contents" / "Resources" / "outside-link");
  fs::create_symlink(outside / "keep.txt", bundle / "Contents" / "file-link");
  fs::create_symlink(home.path() / "nowhere", bundle / "Contents" / "dangling");

  Ref<FolderItem> entry = item(bundle);
  entry->Delete();
  EXPECT_EQ(entry->LastErrorCode(), 0);
  // symlink_status is used so that a leftover link or dangling entry at the bundle path would
  // still count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bundle)));
  EXPECT_EQ(files::readFile(outside / "keep.txt"), "keep");
  EXPECT_EQ(files::readFile(outside / "deep" / "keep2.txt"), "keep");
}

TEST(FolderItem, DeleteOfALinkRemovesOnlyTheLink) {
  TempHome home;
  fs::path target = home.path() / "target";
  fs::create_directory(target);
  writeFile(target / "inside", "x");
  // The link carries a bundle-like name and points at a real folder with a file in it; Delete must
  // unlink it without entering the target.
  fs::create_directory_symlink(target, home.path() / "Quorvane 2.app");

  Ref<FolderItem> link = item(home.path() / "Quorvane 2.app");
  link->Delete();
  EXPECT_EQ(link->LastErrorCode(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / "Quorvane 2.app")));
  EXPECT_TRUE(fs::exists(target / "inside"));
}

TEST(FolderItem, DeleteOfAFileAndOfAMissingEntry) {
  TempHome home;
  writeFile(home.path() / "updatedata.zip", "zip");
  Ref<FolderItem> file = item(home.path() / "updatedata.zip");
  file->Delete();
  EXPECT_EQ(file->LastErrorCode(), 0);
  EXPECT_FALSE(file->Exists());

  // Deleting an entry already gone reports ENOENT, and so does a path whose parent folder is
  // missing.
  file->Delete();
  EXPECT_EQ(file->LastErrorCode(), ENOENT);
  Ref<FolderItem> inMissingFolder = item(home.path() / "missing" / "x");
  inMissingFolder->Delete();
  EXPECT_EQ(inMissingFolder->LastErrorCode(), ENOENT);
}

TEST(FolderItem, RenameGivesANewNameInOneStepAndNeverReplaces) {
  TempHome home;
  fs::create_directories(home.path() / "Quorvane 2.app" / "Contents");
  fs::create_directory(home.path() / "empty");
  writeFile(home.path() / "file", "f");

  Ref<FolderItem> bundle = item(home.path() / "Quorvane 2.app");
  struct Refusal {
    const char* name;
    int error;
  };
  // An existing target, whether an empty folder or a file, is refused with EEXIST, and a name that
  // is not one plain component with EINVAL; after each refusal the entry keeps its old path.
  for (const Refusal& r : {Refusal{"empty", EEXIST}, Refusal{"file", EEXIST},
                           Refusal{"../out", EINVAL}, Refusal{"", EINVAL}}) {
    SCOPED_TRACE(r.name);
    bundle->Rename(r.name);
    EXPECT_EQ(bundle->LastErrorCode(), r.error);
    EXPECT_EQ(bundle->NativePath(), (home.path() / "Quorvane 2.app").string());
  }
  // After the refusals nothing was moved or overwritten.
  EXPECT_TRUE(fs::is_directory(home.path() / "Quorvane 2.app" / "Contents"));
  EXPECT_EQ(files::readFile(home.path() / "file"), "f");

  // The rename succeeds and the same FolderItem now holds the new path, so later calls act on the
  // renamed entry.
  bundle->Rename(".aside");
  EXPECT_EQ(bundle->LastErrorCode(), 0);
  EXPECT_EQ(bundle->NativePath(), (home.path() / ".aside").string());
  EXPECT_TRUE(fs::is_directory(home.path() / ".aside" / "Contents"));
  EXPECT_FALSE(fs::exists(home.path() / "Quorvane 2.app"));

  // The listing order is not fixed, so it is sorted before comparing; the expected three names
  // show "." and ".." are not listed.
  std::vector<std::string> names = item(home.path())->ChildNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".aside", "empty", "file"}));
  Ref<FolderItem> missing = item(home.path() / "missing");
  // A missing folder gives an empty list together with ENOENT, so only the code tells it apart
  // from an empty folder.
  EXPECT_TRUE(missing->ChildNames().empty());
  EXPECT_EQ(missing->LastErrorCode(), ENOENT);
}

TEST(FolderItemLaunch, IsLaunchableWhereLaunchFindsAProgramToStart) {
  TempHome home;
  const fs::path evil = home.path() / "evil";
  // A marker program outside every bundle; no case that reaches it through Info.plist may count as
  // launchable.
  writeMarkerProgram(evil);
  struct Case {
    const char* label;
    std::function<fs::path(const fs::path&)> make;  // in an empty folder, gives the entry
    bool launchable;
  };
  // Gives a factory for a bundle whose Info.plist names the given executable, while its default
  // program keeps the bundle's own name.
  const auto bundleNaming = [](const std::string& executable) {
    return [executable](const fs::path& at) {
      return makeBundle(at, "Quorvane 2.app", "Quorvane 2", infoPlistNaming(executable));
    };
  };
  for (const Case& c : std::vector<Case>{
           {"a bundle and its program",
            [](auto& at) { return makeBundle(at, "Quorvane 2.app", "Quorvane 2"); }, true},
           {"the program its Info.plist names",
            [&](auto& at) {
              // Both the default program and Runner exist here; the next case leaves Runner out
              // and expects false, so a named program that is missing does not fall back to the
              // default one.
              fs::path bundle = bundleNaming("Runner")(at);
              writeMarkerProgram(bundle / "Contents" / "MacOS" / "Runner");
              return bundle;
            },
            true},
           {"Info.plist names a missing program", bundleNaming("Runner"), false},
           // Only a regular file is read: a FIFO would keep the look waiting,
           // and a link's list (naming the one program there) is ignored.
           {"a FIFO at Info.plist",
            [](auto& at) {
              fs::path bundle = makeBundle(at, "Quorvane 2.app", "Quorvane 2");
              // With the FIFO left unread, the entry still counts through the program named like
              // the bundle.
              mkfifo((bundle / "Contents" / "Info.plist").c_str(), 0644);
              return bundle;
            },
            true},
           {"a link at Info.plist",
            [](auto& at) {
              fs::path bundle = makeBundle(at, "Quorvane 2.app", "Runner");
              writeFile(at / "elsewhere.plist", infoPlistNaming("Runner"));
              fs::create_symlink(at / "elsewhere.plist", bundle / "Contents" / "Info.plist");
              return bundle;
            },
            false},
           {"Info.plist leads out of the bundle", bundleNaming("../../../evil"), false},
           {"a program that cannot run",
            [](auto& at) {
              fs::path bundle = makeBundle(at, "Quorvane 2.app", "Quorvane 2");
              // Read permission only: the program is there but cannot be executed, so the bundle
              // is not launchable.
              fs::permissions(bundle / "Contents" / "MacOS" / "Quorvane 2", fs::perms::owner_read);
              return bundle;
            },
            false},
           {"folders only",
            [](auto& at) {
              fs::create_directories(at / "Quorvane 2.app" / "Contents" / "Resources");
              return at / "Quorvane 2.app";
            },
            false},
           {"a folder that is no bundle",
            [](auto& at) { return makeBundle(at, "Quorvane 2", "Quorvane 2"); }, false},
           {"a program",
            [](auto& at) {
              // A loose executable outside any bundle counts; the plain file without execute bits
              // in the next case does not.
              writeMarkerProgram(at / "game");
              return at / "game";
            },
            true},
           {"a plain file",
            [](auto& at) {
              writeFile(at / "game", "game");
              return at / "game";
            },
            false},
           {"nothing", [](auto& at) { return at / "Quorvane 2.app"; }, false},
       }) {
    SCOPED_TRACE(c.label);
    const fs::path folder = home.path() / c.label;
    fs::create_directory(folder);
    // Each case gets its own empty folder named by its label, so the entries never collide.
    EXPECT_EQ(item(c.make(folder))->IsLaunchable(), c.launchable);
  }
}

TEST(FolderItemLaunch, StartsTheProgramABundleNames) {
  // A binary property list's start, holding the key's text but no XML.
  const std::string junk = std::string("bplist00\0\x01\x02", 11) + "<key>CFBundleExecutable</key>";
  // The key sits only inside an inner dict, so it is not taken and the default program runs.
  const std::string nested =
      "<plist><dict><key>Inner</key><dict><key>CFBundleExecutable</key><string>Runner</string>"
      "</dict><key>CFBundleName</key><string>Q</string></dict></plist>";
  struct Case {
    const char* label;
    std::optional<std::string> plist;
    const char* expected;  // the program that runs; every case also has "Quorvane 2"
  };
  // The entity case shows that the string value is unescaped before it names the program.
  for (const Case& c : std::vector<Case>{
           {"no Info.plist", std::nullopt, "Quorvane 2"},
           {"named by Info.plist", infoPlistNaming("Runner"), "Runner"},
           {"name with an entity", infoPlistNaming("Run &amp; Go"), "Run & Go"},
           {"Info.plist without the key",
            "<plist><dict><key>CFBundleName</key><string>Runner</string></dict></plist>",
            "Quorvane 2"},
           {"key only in a nested dictionary", nested, "Quorvane 2"},
           {"not XML", junk, "Quorvane 2"},
       }) {
    SCOPED_TRACE(c.label);
    TempHome home;
    fs::path bundle = makeBundle(home.path(), "Quorvane 2.app", "Quorvane 2", c.plist);
    fs::path macos = bundle / "Contents" / "MacOS";
    // makeBundle already provides the default program, so only a named one has to be written.
    if (std::string(c.expected) != "Quorvane 2") writeMarkerProgram(macos / c.expected);

    Ref<FolderItem> entry = item(bundle);
    // From here LaunchesMade lists the path of each program Launch starts, so the check sees
    // exactly one start.
    platform::testing::RecordLaunches();
    entry->Launch(true);
    EXPECT_EQ(entry->LastErrorCode(), 0);
    EXPECT_EQ(platform::testing::LaunchesMade(),
              std::vector<std::string>{(macos / c.expected).string()});
    // The marker is awaited because Launch returns without waiting for the program to finish.
    ASSERT_TRUE(waitForFile(markerOf(macos / c.expected)));
    // The program starts in its own folder.
    EXPECT_EQ(files::readFile(markerOf(macos / c.expected)), macos.string() + "\n");
    if (std::string(c.expected) != "Quorvane 2") {
      // When another program was named, the default one must not have run as well.
      EXPECT_FALSE(fs::exists(markerOf(macos / "Quorvane 2")));
    }
  }
}

TEST(FolderItemLaunch, RefusesAnInfoPlistThatPointsOutOfTheBundle) {
  TempHome home;
  fs::path elsewhere = home.path() / "evil";
  writeMarkerProgram(elsewhere);
  for (std::string hostile :
       std::vector<std::string>{"../../evil", "../MacOS/Quorvane 2", elsewhere.string(), "sub/x"}) {
    SCOPED_TRACE(hostile);
    fs::path bundle =
        makeBundle(home.path(), "Quorvane 2.app", "Quorvane 2", infoPlistNaming(hostile));
    // Marker programs sit where the names could lead, so a name accepted by mistake would leave a
    // marker.
    writeMarkerProgram(bundle / "evil");
    fs::create_directories(bundle / "Contents" / "MacOS" / "sub");
    writeMarkerProgram(bundle / "Contents" / "MacOS" / "sub" / "x");

    Ref<FolderItem> entry = item(bundle);
    platform::testing::RecordLaunches();
    entry->Launch(true);
    // EINVAL with no launch at all also shows there is no fallback to the default program.
    EXPECT_EQ(entry->LastErrorCode(), EINVAL);
    // Launch returns once a program it starts has begun: none began.
    EXPECT_EQ(platform::testing::LaunchesMade(), std::vector<std::string>{});
    for (const fs::path& program :
         {elsewhere, bundle / "evil", bundle / "Contents" / "MacOS" / "sub" / "x",
          bundle / "Contents" / "MacOS" / "Quorvane 2"}) {
      EXPECT_FALSE(fs::exists(markerOf(program))) << program;
    }
    // The bundle is removed so the next name builds a fresh one at the same path.
    fs::remove_all(bundle);
  }
}

TEST(FolderItemLaunch, StartsAPlainProgramDetachedAndReturnsAtOnce) {
  TempHome home;
  fs::path program = home.path() / "slow game";
  // The script sleeps a second, then writes its working directory to a .part file and moves it
  // into place, so the waiting check never reads a half-written result.
  writeFile(program, "#!/bin/sh\nsleep 1\npwd > \"$0.part\" && mv \"$0.part\" \"$0.ran\"\n");
  fs::permissions(program, fs::perms::owner_all);

  Ref<FolderItem> entry = item(program);
  entry->Launch(true);
  EXPECT_EQ(entry->LastErrorCode(), 0);
  // Still running, yet no child of ours: nothing is left to reap, so
  // there is no zombie, and the program outlives this process.
  EXPECT_FALSE(fs::exists(markerOf(program)));
  // waitpid on any child with WNOHANG fails with ECHILD only when this process has no children
  // left at all.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_TRUE(waitForFile(markerOf(program)));
  // The program ran with the folder holding it as its working directory.
  EXPECT_EQ(files::readFile(markerOf(program)), home.path().string() + "\n");
}

TEST(FolderItemLaunch, ALaunchThatCannotStartSetsTheErrorCode) {
  TempHome home;
  fs::path noProgram = home.path() / "Empty.app";
  fs::create_directories(noProgram / "Contents" / "MacOS");
  fs::path notExecutable = makeBundle(home.path(), "Locked.app", "Locked");
  fs::permissions(notExecutable / "Contents" / "MacOS" / "Locked", fs::perms::owner_read);
  fs::path noInterpreter = makeBundle(home.path(), "Broken.app", "Broken");
  writeFile(noInterpreter / "Contents" / "MacOS" / "Broken", "#!/nonexistent/interpreter\n");
  // The offscreen platform of the tests has no desktop handler for a document.
  fs::path document = home.path() / "readme.txt";
  writeFile(document, "text");

  struct Case {
    fs::path path;
    int error;
  };
  // A missing entry gives ENOENT, a document with no handler ENOEXEC, a bundle with no program
  // ENOENT, a program without execute permission EACCES, and a script whose #! interpreter is
  // missing ENOENT.
  for (const Case& c : std::vector<Case>{{home.path() / "missing.app", ENOENT},
                                         {document, ENOEXEC},
                                         {home.path() / "missing", ENOENT},
                                         {noProgram, ENOENT},
                                         {notExecutable, EACCES},
                                         {noInterpreter, ENOENT}}) {
    SCOPED_TRACE(c.path);
    Ref<FolderItem> entry = item(c.path);
    entry->Launch(true);
    EXPECT_EQ(entry->LastErrorCode(), c.error);
  }
}

TEST(SpecialFolder, FollowsTheEnvironmentAtEveryCallAndCreatesTheFolder) {
  struct Case {
    const char* label;
    Ref<FolderItem> (*folder)();
    const char* variable;
    const char* underHome;
  };
  for (const Case& c : std::vector<Case>{
           {"Preferences", platform::SpecialFolder::Preferences, "XDG_CONFIG_HOME", ".config"},
           {"InternetCache", platform::SpecialFolder::InternetCache, "XDG_CACHE_HOME", ".cache"}}) {
    SCOPED_TRACE(c.label);
    TempHome home(" with space");
    Ref<FolderItem> folder = c.folder();
    ASSERT_FALSE(folder.IsNil());
    // Under a fresh TempHome the result is HOME plus ".config" or ".cache", and the call creates
    // that folder.
    EXPECT_EQ(folder->NativePath(), (home.path() / c.underHome).string());
    EXPECT_TRUE(folder->IsFolder());

    fs::path own = home.path() / "xdg" / "nested" / c.variable;
    // An absolute value is used as given, and its missing parent folders are created too.
    setenv(c.variable, own.c_str(), 1);
    EXPECT_EQ(c.folder()->NativePath(), own.string());
    EXPECT_TRUE(fs::is_directory(own));

    // A relative value is ignored and the HOME default comes back, as the XDG base directory rules
    // accept only absolute paths.
    setenv(c.variable, "relative/path", 1);
    EXPECT_EQ(c.folder()->NativePath(), (home.path() / c.underHome).string());

    unsetenv(c.variable);
    // The second TempHome changes HOME and the next call follows it, so nothing is cached between
    // calls.
    TempHome other;
    EXPECT_EQ(c.folder()->NativePath(), (other.path() / c.underHome).string());

    // With neither the variable nor HOME set the result is nil, and calling through that nil
    // reference throws NilObjectException.
    unsetenv("HOME");
    EXPECT_TRUE(c.folder().IsNil());
    EXPECT_THROW(c.folder()->Child("Quorvane 2", true), platform::NilObjectException);
  }
}

}  // namespace
