// Opening an entry through the operating system: an application bundle or a
// program is started detached, anything else goes to the desktop's handler.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <QXmlStreamReader>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/FolderItem.h"

#include "internal/InstanceLock.h"
#include "internal/Seam.h"
#include "posix/FileDescriptor.h"
#include "posix/RegularFile.h"

namespace platform {

namespace {

// Starts a program that outlives this process. The middle child starts a new
// session, forks the program and exits at once, so the program is never our
// child and leaves no zombie. The program alone keeps handedDown (-1: none)
// open across its exec. Returns 0 once the program's exec succeeded, else
// the errno of the step that failed, passed back through a pipe that the
// exec closes.
int StartDetached(const std::vector<std::string>& command, const std::string& workingFolder,
                  int handedDown) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int report[2];
#ifdef __APPLE__
  if (pipe(report) != 0) return errno;
  fcntl(report[0], F_SETFD, FD_CLOEXEC);
  fcntl(report[1], F_SETFD, FD_CLOEXEC);
#else
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
#endif
  posix::FileDescriptor readEnd(report[0]), writeEnd(report[1]);
  pid_t middle = fork();
  if (middle < 0) return errno;
  if (middle == 0) {
    // Only async-signal-safe calls from here on: other threads' locks may be
    // held in this copy of the process.
    close(report[0]);
    auto fail = [&](int error) {
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    };
    if (setsid() < 0) fail(errno);
    pid_t program = fork();
    if (program < 0) fail(errno);
    if (program > 0) _exit(0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(workingFolder.c_str()) != 0) fail(errno);
    // Cleared in this copy of the descriptor table only: a launch on another
    // thread, or a helper started meanwhile, never inherits it.
    if (handedDown >= 0 && fcntl(handedDown, F_SETFD, 0) != 0) fail(errno);
    execv(argv[0], argv.data());
    fail(errno);
  }
  // Ours goes, so that the read below ends when the program's exec closes
  // the last copy.
  writeEnd = posix::FileDescriptor();
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = read(readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

#ifndef __APPLE__

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

#endif

// The string value of a key in the top-level dictionary of an XML property
// list; nothing when the file is unreadable, no XML, or lacks the key. Only
// a regular file counts: whatever else the bundle holds at the name (a FIFO
// that would keep the start waiting, a link leading elsewhere) is no list.
std::optional<std::string> PropertyListString(const std::string& path, const QString& key) {
  const posix::FileDescriptor fd(posix::OpenRegularFile(path, O_RDONLY).fd);
  if (!fd) return std::nullopt;
  QByteArray text;
  {
    QFile file;
    // A real Info.plist is a few kilobytes; a huge one is not worth reading.
    if (file.open(fd.get(), QIODevice::ReadOnly)) text = file.read(1 << 20);
  }
  QXmlStreamReader xml(text);
  if (!xml.readNextStartElement() || xml.name() != u"plist") return std::nullopt;
  if (!xml.readNextStartElement() || xml.name() != u"dict") return std::nullopt;
  while (xml.readNextStartElement()) {
    if (xml.name() != u"key") {
      xml.skipCurrentElement();
      continue;
    }
    bool wanted = xml.readElementText() == key;
    if (!xml.readNextStartElement()) break;
    if (!wanted) {
      xml.skipCurrentElement();
      continue;
    }
    if (xml.name() != u"string") return std::nullopt;
    QString value = xml.readElementText();
    if (xml.hasError()) return std::nullopt;
    return value.toStdString();
  }
  return std::nullopt;
}

// The program inside a bundle folder: Contents/MacOS/ and the name its
// Info.plist gives, else the bundle's own name without ".app". A name that
// could lead out of Contents/MacOS gives nothing.
std::optional<std::string> BundleExecutable(const std::string& bundle, const std::string& name) {
  std::string executable = name.substr(0, name.size() - 4);
  std::optional<std::string> declared =
      PropertyListString(bundle + "/Contents/Info.plist", QStringLiteral("CFBundleExecutable"));
  if (declared && !declared->empty()) {
    if (declared->find('/') != std::string::npos || declared->find("..") != std::string::npos ||
        declared->find('\0') != std::string::npos) {
      return std::nullopt;
    }
    executable = *declared;
  }
  return bundle + "/Contents/MacOS/" + executable;
}

bool IsBundle(const struct stat& st, const std::string& name) {
  return S_ISDIR(st.st_mode) && name.size() > 4 && name.ends_with(".app");
}

void Announce(const std::string& entry) {
  if (const auto& seamed = seam::Get().launching) seamed(entry);
}

}  // namespace

bool FolderItem::IsLaunchable() const { return IsLaunchableAs(Name()); }

bool FolderItem::IsLaunchableAs(std::string_view name) const {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) return false;
  std::string program = path_;
  const std::string launchedAs(name);
  if (IsBundle(st, launchedAs)) {
    std::optional<std::string> executable = BundleExecutable(path_, launchedAs);
    if (!executable || stat(executable->c_str(), &st) != 0) return false;
    program = *executable;
  }
  return S_ISREG(st.st_mode) && access(program.c_str(), X_OK) == 0;
}

void FolderItem::Launch([[maybe_unused]] bool activate) {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    lastError_ = errno;
    return;
  }
#ifdef __APPLE__
  std::vector<std::string> command{"/usr/bin/open"};
  if (!activate) command.push_back("-g");
  command.push_back(path_);
  Announce(path_);
  lastError_ = StartDetached(command, "/", -1);
#else
  std::string name = Name();
  if (IsBundle(st, name)) {
    std::optional<std::string> executable = BundleExecutable(path_, name);
    if (!executable) {
      lastError_ = EINVAL;
      return;
    }
    Announce(*executable);
    lastError_ = StartDetached({*executable}, FolderOf(*executable), HeldInstanceLock());
    return;
  }
  if (S_ISREG(st.st_mode) && access(path_.c_str(), X_OK) == 0) {
    Announce(path_);
    lastError_ = StartDetached({path_}, FolderOf(path_), HeldInstanceLock());
    return;
  }
  // The desktop's handler needs the GUI engine; without one nothing can open it.
  if (!qGuiApp) {
    lastError_ = ENOEXEC;
    return;
  }
  Announce(path_);
  lastError_ =
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path_))) ? 0 : ENOEXEC;
#endif
}

}  // namespace platform
