#include "tools/ditto/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include "tools/ditto/FileTree.h"
#include "tools/ditto/Unpack.h"

namespace ditto {

namespace {

// One record a line, its fields separated by spaces:
//   add DEVICE INODE PATH
//   replace DEVICE INODE ASIDE PATH
//   restyle DEVICE INODE MODE ATIME ATIME_NS MTIME MTIME_NS PATH
//   done
// The path comes last, with its backslashes and line ends escaped.
//
// Reading stops at the first line that is not a whole record. Lines go to
// disk before their changes are made, so what a kill cuts short, or a power
// loss leaves damaged, is only ever lines whose changes were never made.
//
// A whole record that this program could not have written, though, is no
// damage: someone wrote it to lead the undo elsewhere, and nothing of that
// journal is to be trusted.
constexpr const char* kName = "journal";
constexpr std::string_view kDone = "done";

std::string Escaped(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

bool Unescape(std::string_view text, std::string& path) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') return false;
    if (c == '\\') {
      if (++i == text.size() || (text[i] != '\\' && text[i] != 'n')) return false;
      c = text[i] == 'n' ? '\n' : '\\';
    }
    path += c;
  }
  return !path.empty();
}

bool Field(std::string_view& line, std::string_view& field) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  field = line.substr(0, space);
  line.remove_prefix(space + 1);
  return true;
}

template <typename Integer>
bool Number(std::string_view& line, Integer& value) {
  std::string_view field;
  if (!Field(line, field)) return false;
  const char* end = field.data() + field.size();
  auto [stop, error] = std::from_chars(field.data(), end, value);
  return error == std::errc() && stop == end;
}

std::string Line(const Step& step) {
  std::string line;
  switch (step.kind) {
    case Step::Kind::Added:
      line = "add";
      break;
    case Step::Kind::Replaced:
      line = "replace";
      break;
    case Step::Kind::Restyled:
      line = "restyle";
      break;
  }
  line += " " + std::to_string(step.device) + " " + std::to_string(step.inode) + " ";
  if (step.kind == Step::Kind::Replaced) line += step.aside + " ";
  if (step.kind == Step::Kind::Restyled) {
    line += std::to_string(step.mode) + " ";
    for (const timespec& time : step.times) {
      line += std::to_string(time.tv_sec) + " " + std::to_string(time.tv_nsec) + " ";
    }
  }
  return line + Escaped(step.path) + "\n";
}

bool Parse(std::string_view line, Step& step) {
  std::string_view kind, aside;
  if (!Field(line, kind) || !Number(line, step.device) || !Number(line, step.inode)) return false;
  if (kind == "add") {
    step.kind = Step::Kind::Added;
  } else if (kind == "replace") {
    step.kind = Step::Kind::Replaced;
    if (!Field(line, aside)) return false;
    step.aside = aside;
  } else if (kind == "restyle") {
    step.kind = Step::Kind::Restyled;
    if (!Number(line, step.mode)) return false;
    for (timespec& time : step.times) {
      if (!Number(line, time.tv_sec) || !Number(line, time.tv_nsec)) return false;
    }
  } else {
    return false;
  }
  return Unescape(line, step.path);
}

// Why a parsed step is not one this program writes; empty when it is. Its
// paths are as the unpacking makes them, so that nothing but a plain walk
// down from the folder can be read into them.
std::string Forgery(const Step& step) {
  if (step.kind == Step::Kind::Replaced &&
      !std::ranges::all_of(step.aside, [](char c) { return c >= '0' && c <= '9'; })) {
    return "its aside name is no decimal number";
  }
  if (step.path.starts_with('/')) return "its path is absolute";
  for (std::string_view rest = step.path;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component.empty()) return "its path has an empty component";
    if (component == "." || component == "..") return "its path has a \".\" or \"..\" component";
    if (slash == std::string_view::npos) return {};
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

Journal::Journal(const std::string& staging)
    : path_(staging + "/" + kName),
      fd_(open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600)) {
  if (!fd_) FailOn("make", path_);
  // Its lines are no use after a power loss unless its name, and the
  // staging folder's, are on disk too.
  SyncFolder(staging);
  SyncFolder(staging + "/..");
}

void Journal::Record(const std::vector<Step>& steps) {
  if (steps.empty()) return;
  std::string lines;
  for (const Step& step : steps) lines += Line(step);
  Append(lines);
}

void Journal::Complete() { Append(std::string(kDone) + "\n"); }

void Journal::Append(const std::string& lines) {
  for (std::string_view rest = lines; !rest.empty();) {
    ssize_t written = write(fd_.get(), rest.data(), rest.size());
    if (written < 0) FailOn("write", path_);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fdatasync(fd_.get()) != 0) FailOn("write to disk", path_);
}

Journal::Contents Journal::Read(int staging) {
  // Without waiting: a FIFO put in its place would keep the open waiting.
  const posix::FileDescriptor fd(
      openat(staging, kName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return {};
    FailOn("open", "its journal");
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) FailOn("examine", "its journal");
  if (!S_ISREG(st.st_mode)) throw UnpackError("its journal is no regular file");
  std::string text;
  char block[64 * 1024];
  ssize_t got;
  while ((got = read(fd.get(), block, sizeof block)) > 0) {
    text.append(block, static_cast<size_t>(got));
  }
  if (got < 0) FailOn("read", "its journal");

  Contents contents;
  std::size_t number = 1;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1, ++number) {
    std::string_view line(text.data() + start, end - start);
    Step step{};
    if (line == kDone) {
      contents.complete = true;
    } else if (Parse(line, step)) {
      if (const std::string forgery = Forgery(step); !forgery.empty()) {
        throw UnpackError("line " + std::to_string(number) +
                          " of its journal is forged: " + forgery);
      }
      contents.steps.push_back(std::move(step));
      continue;
    }
    break;
  }
  return contents;
}

}  // namespace ditto
