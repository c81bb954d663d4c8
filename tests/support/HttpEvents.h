/*
 * The constructor binds one handler to each of four socket events, and each handler appends its
 * event's name to names, so the order of arrival is kept. PageReceived and DownloadComplete, the
 * final events, fill url, status and headers through Record and then set body and whole.
 * ReceiveProgress only adds a piece to progress, and Error only keeps its code. The handlers
 * capture this, which is why copying is deleted. Clear puts every field back to its initial value,
 * so one recorder can follow several requests on the same socket.
 */
#pragma once
// Records what an HTTPSocket raises, in order, for tests to compare.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/HTTPSocket.h"

struct HttpEvents {
  struct Progress {
    platform::int64 bytesSoFar, total;
    std::string data;
  };

  explicit HttpEvents(platform::HTTPSocket& socket) {
    socket.PageReceived.Bind([this](platform::HTTPSocket&, const std::string& u, platform::int64 s,
                                    const platform::InternetHeaders& h, const std::string& b) {
      Record("PageReceived", u, s, h);
      body = b;
      // whole is judged against the length of the page as received, so a truncated body that the
      // headers describe as longer counts as not whole.
      whole = platform::IsWholeSuccess(s, h, static_cast<platform::int64>(b.size()));
    });
    socket.ReceiveProgress.Bind([this](platform::HTTPSocket&, platform::int64 soFar,
                                       platform::int64 all, const std::string& data) {
      names.push_back("ReceiveProgress");
      progress.push_back({soFar, all, data});
    });
    socket.DownloadComplete.Bind([this](platform::HTTPSocket&, const std::string& u,
                                        platform::int64 s, const platform::InternetHeaders& h,
                                        platform::Ref<platform::FolderItem> f) {
      Record("DownloadComplete", u, s, h);
      file = f;
      // The check runs before the stream below opens the file, so a match can only come from a
      // descriptor that was already open, not from this reader.
      fileOpenAtCompletion = IsOpenHere(f->NativePath());
      std::ifstream in(f->NativePath(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      // body is replaced by the downloaded file's bytes, so later checks compare the same field
      // whichever final event came.
      body = content.str();
      whole = platform::IsWholeSuccess(s, h, static_cast<platform::int64>(body.size()));
    });
    socket.Error.Bind([this](platform::HTTPSocket&, platform::int64 code) {
      names.push_back("Error");
      errorCode = code;
    });
  }

  HttpEvents(const HttpEvents&) = delete;
  HttpEvents& operator=(const HttpEvents&) = delete;

  // Forgets what was recorded, for the next request on the same socket.
  void Clear() {
    names.clear();
    url.clear();
    status = -1;
    headers.clear();
    body.clear();
    whole = false;
    file = nullptr;
    fileOpenAtCompletion = false;
    progress.clear();
    errorCode = 0;
  }

  // A final event arrived: PageReceived, DownloadComplete or Error.
  bool Finished() const {
    for (const std::string& n : names) {
      // Any name that is not a progress piece counts, so an Error also ends the wait.
      if (n != "ReceiveProgress") return true;
    }
    return false;
  }

  // The body of the pieces, put together.
  std::string ProgressData() const {
    std::string all;
    for (const Progress& p : progress) all += p.data;
    return all;
  }

  std::vector<std::string> names;
  std::string url;
  platform::int64 status = -1;
  std::vector<std::pair<std::string, std::string>> headers;
  // The page, or the file's content when DownloadComplete arrived.
  std::string body;
  // What IsWholeSuccess made of the answer the final event carried.
  bool whole = false;
  platform::Ref<platform::FolderItem> file;
  bool fileOpenAtCompletion = false;
  std::vector<Progress> progress;
  platform::int64 errorCode = 0;

 private:
  void Record(const char* name, const std::string& u, platform::int64 s,
              const platform::InternetHeaders& h) {
    names.push_back(name);
    url = u;
    status = s;
    // Cleared first, so a second final event replaces the first one's headers instead of adding to
    // them.
    headers.clear();
    for (platform::int64 i = 0; i < h.Count(); ++i) headers.emplace_back(h.Name(i), h.Value(i));
  }

  // Whether this process still has the file open.
  static bool IsOpenHere(const std::string& path) {
    std::error_code ec;
    // When /proc/self/fd cannot be listed, ec yields an empty range and the answer is false.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      std::error_code linkError;
      // The link target is compared with path as a path, so the same file reached through a
      // relative or differently spelled path does not match.
      if (std::filesystem::read_symlink(fd.path(), linkError) == path) return true;
    }
    return false;
  }
};
