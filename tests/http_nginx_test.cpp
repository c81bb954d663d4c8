// The HTTP client against a real third-party server: nginx, started on a
// free loopback port with a configuration of our own in a temporary folder.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/HTTPSocket.h"
#include "support/HttpEvents.h"
#include "support/TempHome.h"
#include "support/Wait.h"

// posix_spawn takes the environment as an argument, and passing environ gives nginx the test
// process's own.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::New;

// Returns the first of the two fixed paths the current user may execute, or an empty string, which
// SetUp takes as nginx not installed and skips the test.
std::string findNginx() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// A port nothing listens on right now.
std::uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding to port 0 lets the kernel pick an unused loopback port, which getsockname reads back.
  // The socket is closed before returning, so the port is only known to be free at that moment.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A connect that succeeds means something now listens on the port; the constructor polls this to
// learn that nginx has bound it.
bool accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// nginx in the foreground as our child, serving the folder www under prefix.
class Nginx {
 public:
  // Each of at most five attempts takes a fresh port and rewrites the configuration for it.
  // running_ stays false if every attempt fails, and SetUp then reports the error log.
  Nginx(const std::string& binary, const fs::path& prefix) : prefix_(prefix) {
    fs::create_directories(prefix / "www");
    fs::create_directories(prefix / "temp");
    // Another process may take the port between our look and nginx's bind.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
      port_ = freePort();
      WriteConfig();
      const std::string conf = (prefix / "nginx.conf").string();
      const std::string errorLog = (prefix / "error.log").string();
      // -p sets the prefix, -c the configuration and -e the error log, so startup errors land in
      // the prefix where ErrorLog reads them. posix_spawn needs the array to end with nullptr.
      const char* argv[] = {binary.c_str(), "-p", prefix.c_str(),   "-c",
                            conf.c_str(),   "-e", errorLog.c_str(), nullptr};
      if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
          0) {
        return;
      }
      WaitUntil(
          [&] {
            // Reaping an exited child ends the wait at once, so a failed start moves on to the
            // next attempt instead of waiting out the five seconds.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
              return true;  // it gave up, perhaps on the port
            running_ = accepts(port_);
            return running_;
          },
          5s);
      // Neither exited nor listening within the wait: the child is terminated and reaped before
      // the next port is tried.
      if (!running_) Stop();
    }
  }
  ~Nginx() { Stop(); }

  bool Running() const { return running_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  fs::path Root() const { return prefix_ / "www"; }
  std::string ErrorLog() const {
    std::ifstream in(prefix_ / "error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void WriteConfig() const {
    const std::string p = prefix_.string();
    std::ofstream conf(prefix_ / "nginx.conf");
    // With daemon and master_process off, nginx stays the one process whose pid posix_spawn
    // returned, so Stop's SIGTERM reaches it. All temporary paths lie under the prefix, and it
    // listens only on 127.0.0.1.
    conf << "daemon off;\nmaster_process off;\npid " << p << "/nginx.pid;\n"
         << (geteuid() == 0 ? "user root;\n" : "") << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n"
         << "  client_body_temp_path " << p << "/temp/body;\n"
         << "  proxy_temp_path " << p << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << p << "/temp/fastcgi;\n"
         << "  uwsgi_temp_path " << p << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << p << "/temp/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << p
         << "/www;\n  }\n}\n";
  }
  void Stop() {
    // A pid of 0 means nothing is running. Setting it back after the wait makes the destructor's
    // call a no-op once a failed attempt has already stopped the child.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  fs::path prefix_;
  std::uint16_t port_ = 0;
  pid_t pid_ = 0;
  bool running_ = false;
};

class HttpNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string binary = findNginx();
    if (binary.empty()) GTEST_SKIP() << "nginx is not installed";
    nginx = std::make_unique<Nginx>(binary, home.path() / "nginx");
    ASSERT_TRUE(nginx->Running()) << nginx->ErrorLog();
  }

  // Members are destroyed in reverse order, so nginx is stopped before the temporary home holding
  // its prefix is removed.
  TempHome home;
  std::unique_ptr<Nginx> nginx;
  platform::Ref<platform::HTTPSocket> socket = New<platform::HTTPSocket>();
  HttpEvents events{*socket};
};

TEST_F(HttpNginxTest, DownloadsAFileWhole) {
  // 3 MiB plus 17 bytes of seeded random data: the size is no round multiple, and the fixed seed 7
  // makes the content the same on every run.
  std::string archive(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& c : archive) c = static_cast<char>(random());
  fs::create_directories(nginx->Root() / "qv2" / "updates");
  std::ofstream(nginx->Root() / "qv2/updates/quorvane2_mac.zip", std::ios::binary) << archive;

  const auto file = New<platform::FolderItem>((home.path() / "updatedata.zip").string());
  socket->Get(nginx->Url("/qv2/updates/quorvane2_mac.zip"), file);
  ASSERT_TRUE(WaitUntil([&] { return events.Finished(); }, 20s));

  ASSERT_EQ(events.names.back(), "DownloadComplete");
  EXPECT_EQ(events.status, 200);
  EXPECT_TRUE(events.body == archive) << events.body.size() << " of " << archive.size();
  EXPECT_TRUE(events.ProgressData() == archive);
  ASSERT_FALSE(events.progress.empty());
  // nginx announces a Content-Length for a static file, so the last progress event reports it as
  // the total.
  EXPECT_EQ(events.progress.back().total, static_cast<platform::int64>(archive.size()));
  EXPECT_EQ(events.progress.back().bytesSoFar, static_cast<platform::int64>(archive.size()));
  bool namesItself = false;
  for (const auto& [name, value] : events.headers) {
    // rfind at position 0 is a prefix test, since the Server value may carry more than the name.
    namesItself |= name == "Server" && value.rfind("nginx", 0) == 0;
  }
  EXPECT_TRUE(namesItself) << "the answer came from nginx";
}

TEST_F(HttpNginxTest, PassesPagesAndErrorPagesOn) {
  std::ofstream(nginx->Root() / "version.txt") << "42\n";
  socket->Get(nginx->Url("/version.txt"));
  ASSERT_TRUE(WaitUntil([&] { return events.Finished(); }, 10s));
  EXPECT_EQ(events.names, std::vector<std::string>{"PageReceived"});
  EXPECT_EQ(events.status, 200);
  EXPECT_EQ(events.body, "42\n");

  // Cleared so the second request's checks see only its own events.
  events.Clear();
  socket->Get(nginx->Url("/missing.txt"));
  ASSERT_TRUE(WaitUntil([&] { return events.Finished(); }, 10s));
  EXPECT_EQ(events.status, 404);
  // nginx sends its own error page as the body, and the socket passes it on with the 404.
  EXPECT_NE(events.body.find("404"), std::string::npos);
}

}  // namespace
