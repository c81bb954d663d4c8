#pragma once
// An open file descriptor with one owner, closed when the owner goes, so that
// no error path has to remember it.

namespace posix {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes fd, or nothing when it is negative (a failed open's result).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over to a caller who closes it; -1 when none.
  int release();

 private:
  int fd_ = -1;
};

}  // namespace posix
