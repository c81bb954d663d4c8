// Byte streams on real files in a temporary HOME.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/BinaryStream.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using files::readFile;
using files::writeFile;
using platform::BinaryStream;
using platform::FolderItem;
using platform::IOException;
using platform::New;
using platform::Ref;

namespace {

Ref<FolderItem> item(const fs::path& path) { return New<FolderItem>(path.string()); }

// Builds the string from unsigned values, so bytes such as 0xff and 0x80 can be listed directly;
// each element becomes one char of the result.
std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// The ErrorNumber of the IOException a call raises; -1 when it raises none.
template <class F>
std::int64_t ioError(F&& call) {
  // Only IOException is caught, so any other exception, such as NilObjectException, reaches the
  // test and fails it; -1 stays apart from the positive codes the tests expect.
  try {
    call();
  } catch (const IOException& e) {
    return e.ErrorNumber();
  }
  return -1;
}

// Counts the entries of /proc/self/fd. The iterator holds a descriptor of its own while counting,
// but every call does the same, so comparing a count before with one after stays even.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Each value goes through twice, big-endian and then little-endian, where the bytes on disk are
// the big-endian ones reversed. For example, -25536 as 16 bits is 65536 - 25536 = 40000 = 0x9c40,
// so it is stored as 9c 40 or as 40 9c.
TEST(BinaryStream, IntegersAreBigEndianUnlessLittleEndianIsSet) {
  TempHome home;
  struct Case {
    std::int16_t value;
    std::string big;
  };
  for (const Case& c : std::vector<Case>{{0x1234, bytes({0x12, 0x34})},
                                         {-1, bytes({0xff, 0xff})},
                                         {-32768, bytes({0x80, 0x00})},
                                         {32767, bytes({0x7f, 0xff})},
                                         {-25536, bytes({0x9c, 0x40})},
                                         {0, bytes({0x00, 0x00})}}) {
    SCOPED_TRACE(c.value);
    for (bool little : {false, true}) {
      Ref<FolderItem> file = item(home.path() / "n.bin");
      // The same name serves every pass; creating with overwrite empties it, so the file holds
      // exactly the two bytes of this pass.
      Ref<BinaryStream> out = BinaryStream::Create(file, true);
      out->LittleEndian = little;
      out->WriteInt16(c.value);
      out->Close();
      std::string onDisk = readFile(file->NativePath());
      EXPECT_EQ(onDisk, little ? std::string(c.big.rbegin(), c.big.rend()) : c.big);

      // A fresh stream with the same flag reads the value back, so the round trip is checked for
      // both byte orders.
      Ref<BinaryStream> in = BinaryStream::Open(file, false);
      in->LittleEndian = little;
      EXPECT_EQ(in->ReadInt16(), c.value);
    }
  }
}

TEST(BinaryStream, BooleansAreOneByte) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "b.bin");
  Ref<BinaryStream> out = BinaryStream::Create(file, false);
  out->WriteBoolean(true);
  out->WriteBoolean(false);
  out->Close();
  EXPECT_EQ(readFile(file->NativePath()), bytes({1, 0}));

  // Any nonzero byte reads as true, not just 1: here 0x01, 0x7f and 0xff all do.
  writeFile(file->NativePath(), bytes({0x00, 0x01, 0x7f, 0xff}));
  Ref<BinaryStream> in = BinaryStream::Open(file, false);
  for (bool expected : {false, true, true, true}) EXPECT_EQ(in->ReadBoolean(), expected);
}

TEST(BinaryStream, AValueTheFileEndsBeforeReadsAsZeroWithoutAnError) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "short.bin");
  writeFile(file->NativePath(), bytes({0xab}));
  // With exceptions on, a value cut short by the end of the file still neither throws nor sets an
  // error code; it just yields zero.
  Ref<BinaryStream> in = BinaryStream::Open(file, false);
  ASSERT_TRUE(in->UseIOExceptions);
  EXPECT_EQ(in->Length(), 1);
  // The one byte there is half a value: no zero is made up for the other half.
  EXPECT_EQ(in->ReadInt16(), 0);
  EXPECT_EQ(in->LastErrorCode(), 0);
  // False here shows that the failed ReadInt16 still moved past 0xab; had the position stayed at
  // that byte, it would have read as true.
  EXPECT_FALSE(in->ReadBoolean());
  EXPECT_EQ(in->ReadInt16(), 0);
  EXPECT_EQ(in->LastErrorCode(), 0);

  // With three bytes, the two-byte value is whole, 0xff reads as true, and only the read past the
  // end gives false.
  writeFile(file->NativePath(), bytes({0x12, 0x34, 0xff}));
  in = BinaryStream::Open(file, false);
  EXPECT_EQ(in->Length(), 3);
  EXPECT_EQ(in->ReadInt16(), 0x1234);
  EXPECT_TRUE(in->ReadBoolean());
  EXPECT_FALSE(in->ReadBoolean());
  EXPECT_EQ(in->LastErrorCode(), 0);
}

TEST(BinaryStream, CreateRefusesAnExistingFileUnlessToldToOverwrite) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "settings.bin");
  writeFile(file->NativePath(), "old content");
  // Without overwrite, an existing file is refused with code 104 and its content is left as it
  // was.
  EXPECT_EQ(ioError([&] { BinaryStream::Create(file, false); }), 104);
  EXPECT_EQ(readFile(file->NativePath()), "old content");

  // With overwrite, the file is cut to zero bytes; a new stream uses exceptions and big-endian
  // order by default.
  Ref<BinaryStream> stream = BinaryStream::Create(file, true);
  EXPECT_TRUE(stream->UseIOExceptions);
  EXPECT_FALSE(stream->LittleEndian);
  EXPECT_EQ(fs::file_size(file->NativePath()), 0u);
  // A created stream reads as well as writes.
  stream->WriteInt16(7);
  EXPECT_EQ(stream->LastErrorCode(), 0);
  EXPECT_EQ(file->LastErrorCode(), 0);

  fs::create_symlink(home.path() / "nowhere", home.path() / "dangling");
  // A dangling link counts as an existing entry: it is refused, and the place it points to is
  // never made.
  EXPECT_EQ(ioError([&] { BinaryStream::Create(item(home.path() / "dangling"), false); }), 104);
  EXPECT_FALSE(fs::exists(home.path() / "nowhere"));
}

TEST(BinaryStream, FailuresToOpenRaiseTheSystemsErrorCode) {
  TempHome home;
  fs::create_directory(home.path() / "folder");
  struct Case {
    const char* label;
    fs::path path;
    bool create, writable;
    int error;
  };
  for (const Case& c : std::vector<Case>{
           {"open a missing file", home.path() / "missing", false, false, ENOENT},
           {"open a missing file for writing", home.path() / "missing", false, true, ENOENT},
           {"open a folder", home.path() / "folder", false, false, EISDIR},
           {"open a folder for writing", home.path() / "folder", false, true, EISDIR},
           {"create in a missing folder", home.path() / "no" / "file", true, false, ENOENT},
           {"create over a folder", home.path() / "folder", true, true, EISDIR},
       }) {
    SCOPED_TRACE(c.label);
    Ref<FolderItem> file = item(c.path);
    // Whatever the case, the error number raised also stays behind in the FolderItem's
    // LastErrorCode, for example EISDIR when creating over a folder.
    EXPECT_EQ(ioError([&] {
                c.create ? BinaryStream::Create(file, c.writable)
                         : BinaryStream::Open(file, c.writable);
              }),
              c.error);
    EXPECT_EQ(file->LastErrorCode(), c.error);
  }
  // A null item raises NilObjectException, which ioError does not catch, rather than an
  // IOException.
  EXPECT_THROW(BinaryStream::Create(nullptr, true), platform::NilObjectException);
  EXPECT_THROW(BinaryStream::Open(nullptr, false), platform::NilObjectException);
}

// What a link or a special file at the name leads to is never read, written
// or shortened: reading finds nothing there, writing makes a regular file in
// its place, and a device node is left alone.
TEST(BinaryStream, AnEntryThatIsNoRegularFileOfItsOwnIsNeverOpenedForWhatItLeadsTo) {
  TempHome home;
  const fs::path outside = home.path() / "outside";
  const fs::path folder = home.path() / "folder";
  fs::create_directory(folder);
  struct Case {
    const char* label;
    std::function<bool(const fs::path&)> plant;  // false: cannot be planted here
    bool replaced;                               // writing makes a regular file in its place
  };
  const std::vector<Case> cases{
      {"link to a file",
       [&](const fs::path& e) {
         fs::create_symlink(outside, e);
         return true;
       },
       true},
      {"dangling link",
       [&](const fs::path& e) {
         fs::create_symlink(home.path() / "nowhere", e);
         return true;
       },
       true},
      {"link to a folder",
       [&](const fs::path& e) {
         fs::create_symlink(folder, e);
         return true;
       },
       true},
      {"FIFO", [](const fs::path& e) { return mkfifo(e.c_str(), 0600) == 0; }, true},
      {"second name of a file",
       [&](const fs::path& e) {
         fs::create_hard_link(outside, e);
         return true;
       },
       true},
      // A copy of /dev/full, made where only this test can reach it.
      {"device node",
       [](const fs::path& e) { return mknod(e.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
       false},
  };
  const fs::path entry = home.path() / "entry.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Four modes per case: 0 opens read-only, 1 opens for writing, 2 creates with overwrite, 3
    // creates without. Each pass restores outside and plants the entry afresh, so no mode sees
    // what an earlier one did.
    for (int write = 0; write < 4; ++write) {
      writeFile(outside, "outside");
      fs::remove(entry);
      // A case that cannot be planted skips all its modes; only EPERM is let pass without a
      // failure.
      if (!c.plant(entry)) {
        // Only the administrator may make a device node.
        if (errno != EPERM) ADD_FAILURE() << "cannot plant: " << std::strerror(errno);
        break;
      }
      // symlink_status looks at the entry itself, not at what it leads to, so later checks tell a
      // kept entry from a replaced one.
      const fs::file_type planted = fs::symlink_status(entry).type();
      Ref<FolderItem> file = item(entry);
      switch (write) {
        case 0: {
          Ref<BinaryStream> in = BinaryStream::Open(file, false);
          // Outside holds seven bytes, yet a link to it reads with length 0, so nothing behind the
          // entry is read.
          EXPECT_EQ(in->Length(), 0);
          EXPECT_EQ(in->ReadInt16(), 0);
          EXPECT_FALSE(in->ReadBoolean());
          EXPECT_EQ(in->LastErrorCode(), 0);
          EXPECT_EQ(ioError([&] { in->WriteBoolean(true); }), EBADF) << "read only";
          EXPECT_EQ(fs::symlink_status(entry).type(), planted) << "left as it is";
          break;
        }
        case 1:
        case 2: {
          // Opening for writing and creating with overwrite behave alike here. The expectations
          // inside the lambda run only if opening did not throw.
          const std::int64_t error = ioError([&] {
            Ref<BinaryStream> out =
                write == 1 ? BinaryStream::Open(file, true) : BinaryStream::Create(file, true);
            EXPECT_EQ(out->Length(), 0);
            out->WriteInt16(0x4142);
          });
          if (c.replaced) {
            EXPECT_EQ(error, -1);
            EXPECT_EQ(file->LastErrorCode(), 0);
            EXPECT_EQ(fs::symlink_status(entry).type(), fs::file_type::regular);
            // A single link shows that the second name no longer shares the inode of outside,
            // which keeps its own content.
            EXPECT_EQ(fs::hard_link_count(entry), 1u);
            EXPECT_EQ(readFile(entry), "AB");
          } else {
            EXPECT_EQ(error, EPERM);
            EXPECT_EQ(fs::symlink_status(entry).type(), planted);
          }
          break;
        }
        case 3:
          // Even a dangling link or a FIFO counts as existing, so creating without overwrite
          // refuses every case.
          EXPECT_EQ(ioError([&] { BinaryStream::Create(file, false); }), 104);
          EXPECT_EQ(fs::symlink_status(entry).type(), planted);
          break;
      }
      EXPECT_EQ(readFile(outside), "outside");
      EXPECT_FALSE(fs::exists(home.path() / "nowhere"));
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

TEST(BinaryStream, OpenForWritingOverwritesInPlace) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "ten.bin");
  writeFile(file->NativePath(), "0123456789");
  // Opening for writing keeps the ten bytes. Reads and writes share one position: after "01" (0x30
  // 0x31) is read, the boolean lands at offset 2 and replaces '2'.
  Ref<BinaryStream> stream = BinaryStream::Open(file, true);
  EXPECT_EQ(fs::file_size(file->NativePath()), 10u) << "opening leaves the length";
  EXPECT_EQ(stream->ReadInt16(), 0x3031) << "and starts at the first byte";
  stream->WriteBoolean(true);
  stream->Close();
  EXPECT_EQ(readFile(file->NativePath()), std::string("01\x01"
                                                      "3456789"));
}

TEST(BinaryStream, AReplacementTakesTheEntrysPlaceOnlyWhenClosed) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "ten.bin");
  writeFile(file->NativePath(), "0123456789");
  const std::size_t before = openDescriptors();
  {
    // Replace works on a new file beside the entry, starting as a copy of the old bytes, so the
    // folder holds two entries while it is open.
    Ref<BinaryStream> unclosed = BinaryStream::Replace(file);
    EXPECT_EQ(unclosed->Length(), 10) << "a copy of the old bytes";
    EXPECT_EQ(unclosed->ReadInt16(), 0x3031) << "from the first byte";
    unclosed->WriteBoolean(true);
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 2) << "a new file beside";
  }
  // Dropped without Close, the replacement is thrown away: the original stays, the side file is
  // gone, and no descriptor is left open.
  EXPECT_EQ(readFile(file->NativePath()), "0123456789");
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 1);
  EXPECT_EQ(openDescriptors(), before);

  Ref<BinaryStream> stream = BinaryStream::Replace(file);
  stream->WriteInt16(0x4142);
  EXPECT_EQ(readFile(file->NativePath()), "0123456789") << "in place only once closed";
  stream->Close();
  stream->Close();
  // Only the first two bytes were written, so the rest comes from the copy; the second Close
  // changes nothing.
  EXPECT_EQ(readFile(file->NativePath()), "AB23456789");
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 1);
  EXPECT_EQ(openDescriptors(), before);
  try {
    stream->WriteInt16(1);
    ADD_FAILURE() << "a closed replacement was written";
  } catch (const IOException& e) {
    EXPECT_EQ(e.ErrorNumber(), EBADF);
    // A write after Close fails with EBADF, and the message names the path and the system's text
    // for that code.
    EXPECT_EQ(e.what(), "cannot save " + file->NativePath() + ": " + std::strerror(EBADF));
  }
}

TEST(BinaryStream, WriteErrorsRaiseOrShowInLastErrorCode) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "ro.bin");
  writeFile(file->NativePath(), "abc");
  Ref<BinaryStream> readOnly = BinaryStream::Open(file, false);
  // A write on a read-only stream raises EBADF and also records it.
  EXPECT_EQ(ioError([&] { readOnly->WriteInt16(1); }), EBADF);
  EXPECT_EQ(readOnly->LastErrorCode(), EBADF);

  // With exceptions off, the same failure only shows in LastErrorCode.
  readOnly->UseIOExceptions = false;
  readOnly->WriteBoolean(true);
  EXPECT_EQ(readOnly->LastErrorCode(), EBADF);
  // The code tells of the last operation only.
  EXPECT_EQ(readOnly->ReadInt16(), 0x6162);
  EXPECT_EQ(readOnly->LastErrorCode(), 0);
  EXPECT_EQ(readFile(file->NativePath()), "abc");

  // While noRoom is in scope, even the first byte written to a new file fails with EFBIG.
  FileSizeLimit noRoom(0);
  Ref<BinaryStream> full = BinaryStream::Create(item(home.path() / "full.bin"), true);
  EXPECT_EQ(ioError([&] { full->WriteBoolean(false); }), EFBIG);
}

TEST(BinaryStream, CloseIsFinalAndTheDestructorCloses) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "c.bin");
  std::size_t before = openDescriptors();
  {
    Ref<BinaryStream> stream = BinaryStream::Create(file, false);
    // A live stream holds exactly one descriptor, and the destructor alone gives it back.
    EXPECT_EQ(openDescriptors(), before + 1);
  }
  EXPECT_EQ(openDescriptors(), before);

  Ref<BinaryStream> stream = BinaryStream::Open(file, true);
  stream->Close();
  stream->Close();
  EXPECT_EQ(openDescriptors(), before);
  // After Close, both reads and writes raise EBADF. The file stays at zero bytes, because opening
  // for writing does not grow it.
  EXPECT_EQ(ioError([&] { stream->WriteInt16(1); }), EBADF);
  EXPECT_EQ(ioError([&] { stream->ReadBoolean(); }), EBADF);
  EXPECT_EQ(fs::file_size(file->NativePath()), 0u);
}

}  // namespace
