// Byte streams on real files in a temporary HOME.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/BinaryStream.h"
#include "support/Launchables.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using launchables::readFile;
using launchables::writeFile;
using platform::BinaryStream;
using platform::FolderItem;
using platform::IOException;
using platform::New;
using platform::Ref;

namespace {

Ref<FolderItem> item(const fs::path& path) { return New<FolderItem>(path.string()); }

std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// The ErrorNumber of the IOException a call raises; -1 when it raises none.
template <class F>
std::int64_t ioError(F&& call) {
  try {
    call();
  } catch (const IOException& e) {
    return e.ErrorNumber();
  }
  return -1;
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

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
      Ref<BinaryStream> out = BinaryStream::Create(file, true);
      out->LittleEndian = little;
      out->WriteInt16(c.value);
      out->Close();
      std::string onDisk = readFile(file->NativePath());
      EXPECT_EQ(onDisk, little ? std::string(c.big.rbegin(), c.big.rend()) : c.big);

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

  writeFile(file->NativePath(), bytes({0x00, 0x01, 0x7f, 0xff}));
  Ref<BinaryStream> in = BinaryStream::Open(file, false);
  for (bool expected : {false, true, true, true}) EXPECT_EQ(in->ReadBoolean(), expected);
}

TEST(BinaryStream, ReadsPastTheEndGiveZeroWithoutAnError) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "short.bin");
  writeFile(file->NativePath(), bytes({0xab}));
  Ref<BinaryStream> in = BinaryStream::Open(file, false);
  ASSERT_TRUE(in->UseIOExceptions);
  // The one byte there is the high byte; the missing low byte reads as 0.
  EXPECT_EQ(in->ReadInt16(), static_cast<std::int16_t>(0xab00));
  EXPECT_EQ(in->LastErrorCode(), 0);
  EXPECT_FALSE(in->ReadBoolean());
  EXPECT_EQ(in->ReadInt16(), 0);
  EXPECT_EQ(in->LastErrorCode(), 0);
}

TEST(BinaryStream, CreateRefusesAnExistingFileUnlessToldToOverwrite) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "settings.bin");
  writeFile(file->NativePath(), "old content");
  EXPECT_EQ(ioError([&] { BinaryStream::Create(file, false); }), 104);
  EXPECT_EQ(readFile(file->NativePath()), "old content");

  Ref<BinaryStream> stream = BinaryStream::Create(file, true);
  EXPECT_TRUE(stream->UseIOExceptions);
  EXPECT_FALSE(stream->LittleEndian);
  EXPECT_EQ(fs::file_size(file->NativePath()), 0u);
  // A created stream reads as well as writes.
  stream->WriteInt16(7);
  EXPECT_EQ(stream->LastErrorCode(), 0);
  EXPECT_EQ(file->LastErrorCode(), 0);

  fs::create_symlink(home.path() / "nowhere", home.path() / "dangling");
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
    EXPECT_EQ(ioError([&] {
                c.create ? BinaryStream::Create(file, c.writable)
                         : BinaryStream::Open(file, c.writable);
              }),
              c.error);
    EXPECT_EQ(file->LastErrorCode(), c.error);
  }
  EXPECT_THROW(BinaryStream::Create(nullptr, true), platform::NilObjectException);
  EXPECT_THROW(BinaryStream::Open(nullptr, false), platform::NilObjectException);
}

TEST(BinaryStream, OpenForWritingOverwritesInPlace) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "ten.bin");
  writeFile(file->NativePath(), "0123456789");
  Ref<BinaryStream> stream = BinaryStream::Open(file, true);
  EXPECT_EQ(fs::file_size(file->NativePath()), 10u) << "opening leaves the length";
  EXPECT_EQ(stream->ReadInt16(), 0x3031) << "and starts at the first byte";
  stream->WriteBoolean(true);
  stream->Close();
  EXPECT_EQ(readFile(file->NativePath()), std::string("01\x01"
                                                      "3456789"));
}

TEST(BinaryStream, WriteErrorsRaiseOrShowInLastErrorCode) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "ro.bin");
  writeFile(file->NativePath(), "abc");
  Ref<BinaryStream> readOnly = BinaryStream::Open(file, false);
  EXPECT_EQ(ioError([&] { readOnly->WriteInt16(1); }), EBADF);
  EXPECT_EQ(readOnly->LastErrorCode(), EBADF);

  readOnly->UseIOExceptions = false;
  readOnly->WriteBoolean(true);
  EXPECT_EQ(readOnly->LastErrorCode(), EBADF);
  // The code tells of the last operation only.
  EXPECT_EQ(readOnly->ReadInt16(), 0x6162);
  EXPECT_EQ(readOnly->LastErrorCode(), 0);
  EXPECT_EQ(readFile(file->NativePath()), "abc");

  Ref<BinaryStream> full = BinaryStream::Create(item("/dev/full"), true);
  EXPECT_EQ(ioError([&] { full->WriteBoolean(false); }), ENOSPC);
}

TEST(BinaryStream, CloseIsFinalAndTheDestructorCloses) {
  TempHome home;
  Ref<FolderItem> file = item(home.path() / "c.bin");
  std::size_t before = openDescriptors();
  {
    Ref<BinaryStream> stream = BinaryStream::Create(file, false);
    EXPECT_EQ(openDescriptors(), before + 1);
  }
  EXPECT_EQ(openDescriptors(), before);

  Ref<BinaryStream> stream = BinaryStream::Open(file, true);
  stream->Close();
  stream->Close();
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(ioError([&] { stream->WriteInt16(1); }), EBADF);
  EXPECT_EQ(ioError([&] { stream->ReadBoolean(); }), EBADF);
  EXPECT_EQ(fs::file_size(file->NativePath()), 0u);
}

}  // namespace
