/*
 * Replaces a file by writing a copy beside it under a fresh hidden name and renaming that copy
 * over the target. CreateReplacement checks the folder and target for immutable or append-only
 * attributes, opens the old regular file, makes the new one and copies the old bytes and
 * permission bits into it. The caller then writes through the returned descriptor and ends with
 * PutInPlace (sync, rename, sync the folder) or Discard (close and unlink). A NewFile's fd and
 * path record what exists and still needs cleaning up.
 */
#include "internal/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "posix/RegularFile.h"

namespace platform {

namespace {

// How often a name taken meanwhile is drawn again before giving up.
constexpr int kNameAttempts = 100;

// A path without a slash lies in the current folder; "/f" lies in "/"; "a/b" gives "a".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The kernel refuses to rename over or unlink an entry that is immutable or
// append-only, or one in such a folder; an administrator included.
int RefusalOf(const std::string& path, int flags) {
  struct statx st;
  // A failing statx returns its errno, ENOENT included, and the caller judges it.
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE, &st) != 0) return errno;
  const auto locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  // An attribute counts only where the mask says the file system reports it.
  return (st.stx_attributes & st.stx_attributes_mask & locked) ? EPERM : 0;
}

int Close(int& fd) {
  // fd becomes -1 in every case, so a later Close or Discard closes nothing.
  const int result = fd >= 0 ? close(fd) : 0;
  fd = -1;
  return result == 0 ? 0 : errno;
}

int CopyAll(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    // At end of input the new file is rewound, so its writer starts at the first byte.
    if (got == 0) return lseek(to, 0, SEEK_SET) == 0 ? 0 : errno;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t w = write(to, buffer + put, static_cast<std::size_t>(got - put));
      if (w < 0 && errno != EINTR) return errno;
      if (w > 0) put += w;
    }
  }
}

NewFile MakeUniqueBeside(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".";
  NewFile made;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = stem;
    // Eight hex digits come from the low 32 bits of one draw: target "/d/f" gives a name such as
    // "/d/.f.3fa0c21b.new".
    for (std::uint64_t bits = random(), i = 0; i < 8; ++i, bits >>= 4) {
      path += "0123456789abcdef"[bits & 15];
    }
    path += ".new";
    // O_EXCL makes an existing name fail with EEXIST, which draws again; any other error ends the
    // loop at once.
    made.fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (made.fd >= 0) {
      made.path = std::move(path);
      return made;
    }
    made.error = errno;
    if (made.error != EEXIST) break;
  }
  return made;
}

}  // namespace

NewFile CreateReplacement(const std::string& target) {
  if (int refusal = RefusalOf(FolderOf(target), 0)) return {-1, {}, refusal};
  const int targetRefusal = RefusalOf(target, AT_SYMLINK_NOFOLLOW);
  if (targetRefusal && targetRefusal != ENOENT) return {-1, {}, targetRefusal};

  // Opened for reading only: what is no regular file of its own is never opened.
  posix::OpenedFile old = posix::OpenRegularFile(target, O_RDONLY);
  // A missing old file is no error: the new file then starts empty.
  if (old.error && old.error != ENOENT) return {-1, {}, old.error};
  NewFile made = MakeUniqueBeside(target);
  int error = made.error;
  if (!error && old.fd >= 0) {
    struct stat st;
    error = fstat(old.fd, &st) == 0 && fchmod(made.fd, st.st_mode & 07777) == 0
                ? CopyAll(old.fd, made.fd)
                : errno;
  }
  Close(old.fd);
  if (error) {
    Discard(made);
    made.error = error;
  }
  return made;
}

int PutInPlace(NewFile& file, const std::string& target) {
  int error = fsync(file.fd) == 0 ? 0 : errno;
  // The close's error counts only when fsync succeeded, so the first failure is the one reported.
  if (const int closing = Close(file.fd); !error) error = closing;
  if (!error && rename(file.path.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    Discard(file);
    return error;
  }
  // Cleared because the path now names the target, so a later Discard must unlink nothing.
  file.path.clear();
  // The rename itself reaches the disk with the folder.
  int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened here, so a failure to sync the folder is reported but nothing
  // is undone.
  if (folder < 0) return errno;
  error = fsync(folder) == 0 ? 0 : errno;
  const int closing = Close(folder);
  return error ? error : closing;
}

void Discard(NewFile& file) {
  Close(file.fd);
  if (!file.path.empty()) unlink(file.path.c_str());
  file.path.clear();
}

}  // namespace platform
