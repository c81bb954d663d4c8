/*
 * Implements BinaryStream over a POSIX file descriptor. Create and Open go through OpenFile, which
 * raises IOException when the open fails. Replace takes a new file from CreateReplacement; Close
 * hands it to PutInPlace, while Discard or the destructor throws it away. ReadBytes and WriteBytes
 * retry on EINTR and short transfers and store errno in lastError_, which CheckError raises when
 * UseIOExceptions is set. The typed reads and writes use these, big-endian unless LittleEndian is
 * set.
 */
#include "platform/BinaryStream.h"

#include "internal/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "posix/RegularFile.h"

namespace platform {

namespace {

// The error code Create reports when the file is there and may not be replaced.
constexpr int64 kFileExists = 104;

}  // namespace

Ref<BinaryStream> BinaryStream::OpenFile(FolderItem& file, int flags, const char* what) {
  const posix::OpenedFile opened = posix::OpenRegularFile(file.NativePath(), flags);
  int error = opened.error;
  // Only with O_EXCL does EEXIST become 104, the code Create documents, and its message reads "it
  // exists" instead of strerror text.
  if (error == EEXIST && (flags & O_EXCL)) error = kFileExists;
  // Set even on success, so an earlier error on the entry is cleared.
  file.lastError_ = error;
  if (error) {
    throw IOException(error, std::string("cannot ") + what + " " + file.NativePath() + ": " +
                                 (error == kFileExists ? "it exists" : std::strerror(error)));
  }
  auto stream = New<BinaryStream>(opened.fd);
  stream->UseIOExceptions = true;
  return stream;
}

Ref<BinaryStream> BinaryStream::Create(Ref<FolderItem> file, bool overwrite) {
  // O_EXCL rather than a look beforehand: a file that appears in between is
  // refused too.
  return OpenFile(*file, O_RDWR | O_CREAT | (overwrite ? O_TRUNC : O_EXCL), "create");
}

Ref<BinaryStream> BinaryStream::Open(Ref<FolderItem> file, bool readWrite) {
  return OpenFile(*file, readWrite ? O_RDWR : O_RDONLY, "open");
}

Ref<BinaryStream> BinaryStream::Replace(Ref<FolderItem> file) {
  const std::string& target = file->NativePath();
  NewFile made = CreateReplacement(target);
  file->lastError_ = made.error;
  // The stream is built before the check, so when CheckError throws, the stream going out of scope
  // discards whatever was made.
  auto stream = New<BinaryStream>(made.fd);
  stream->UseIOExceptions = true;
  stream->newPath_ = std::move(made.path);
  stream->replaced_ = target;
  stream->lastError_ = made.error;
  stream->CheckError();
  return stream;
}

void BinaryStream::ProbeReplace(Ref<FolderItem> file, int64 length) {
  Ref<BinaryStream> probe = Replace(file);
  // The bytes are zeros; only their count matters.
  const std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  probe->WriteBytes(bytes.data(), bytes.size());
  probe->lastError_ = fsync(probe->fd_) == 0 ? 0 : errno;
  probe->CheckError();
}  // The probe's file goes with the stream, unclosed.

BinaryStream::BinaryStream(int fd) : fd_(fd) {}

BinaryStream::~BinaryStream() {
  // Unclosed, a replacement is unfinished: it never takes the entry's place.
  Discard();
  // Discard runs first so an unclosed replacement is never put in place; Close then only closes
  // the descriptor and cannot throw.
  Close();
}

void BinaryStream::Discard() {
  if (newPath_.empty()) return;
  NewFile made{fd_, std::move(newPath_)};
  fd_ = -1;
  newPath_.clear();
  platform::Discard(made);
}

void BinaryStream::Close() {
  if (!newPath_.empty()) {
    // Fields are reset before PutInPlace, so a failing rename leaves the stream closed and the
    // destructor does not try again.
    NewFile made{fd_, newPath_};
    fd_ = -1;
    newPath_.clear();
    closed_ = true;
    if (const int error = PutInPlace(made, replaced_)) {
      lastError_ = error;
      CheckError();
    }
    return;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  closed_ = true;
}

int64 BinaryStream::Length() const {
  struct stat st;
  // Measures the open descriptor with fstat, so it gives 0 for fd -1 or a failed fstat.
  return fd_ >= 0 && fstat(fd_, &st) == 0 ? st.st_size : 0;
}

bool BinaryStream::ReadBytes(unsigned char* out, std::size_t n) {
  // A stream with fd -1 that was never closed skips the loop with no error, so it simply reads
  // nothing.
  lastError_ = closed_ ? EBADF : 0;
  std::size_t got = 0;
  while (fd_ >= 0 && !lastError_ && got < n) {
    ssize_t r = read(fd_, out + got, n - got);
    // End of file stops the loop with got below n, which is reported as false without an error.
    if (r == 0) break;
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (errno != EINTR) {
      lastError_ = errno;
    }
  }
  CheckError();
  return got == n;
}

void BinaryStream::WriteBytes(const unsigned char* in, std::size_t n) {
  // A stream with nothing to read is one opened for reading only.
  lastError_ = fd_ < 0 ? EBADF : 0;
  std::size_t put = 0;
  while (!lastError_ && put < n) {
    ssize_t w = write(fd_, in + put, n - put);
    if (w >= 0) {
      put += static_cast<std::size_t>(w);
    } else if (errno != EINTR) {
      lastError_ = errno;
    }
  }
  CheckError();
}

void BinaryStream::CheckError() {
  if (lastError_ && UseIOExceptions) {
    const std::string what = replaced_.empty() ? "file stream" : "cannot save " + replaced_;
    throw IOException(lastError_, what + ": " + std::strerror(static_cast<int>(lastError_)));
  }
}

std::int16_t BinaryStream::ReadInt16() {
  unsigned char b[2];
  if (!ReadBytes(b, 2)) return 0;
  if (LittleEndian) std::swap(b[0], b[1]);
  // Bytes 0xFF 0xFE give 0xFFFE, which wraps to -2.
  return static_cast<std::int16_t>(b[0] << 8 | b[1]);
}

bool BinaryStream::ReadBoolean() {
  unsigned char b;
  return ReadBytes(&b, 1) && b != 0;
}

void BinaryStream::WriteInt16(std::int16_t value) {
  // -2 becomes 0xFFFE, written as 0xFF then 0xFE.
  auto bits = static_cast<std::uint16_t>(value);
  unsigned char b[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
  if (LittleEndian) std::swap(b[0], b[1]);
  WriteBytes(b, 2);
}

void BinaryStream::WriteBoolean(bool value) {
  unsigned char b = value ? 1 : 0;
  WriteBytes(&b, 1);
}

}  // namespace platform
