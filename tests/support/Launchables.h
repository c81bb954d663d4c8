#pragma once
// Real files for the tests of opening entries: small /bin/sh programs that
// leave a marker file behind when they run, and application bundles that
// hold them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/Wait.h"

namespace launchables {

// An executable /bin/sh program that, when run, writes its working folder
// into markerOf(path).
void writeMarkerProgram(const std::filesystem::path& path);
std::filesystem::path markerOf(const std::filesystem::path& program);

// A bundle folder `name` in `folder` with the marker program
// Contents/MacOS/<executable> and, when given, Contents/Info.plist.
std::filesystem::path makeBundle(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& executable,
                                 const std::optional<std::string>& infoPlist = std::nullopt);
// An XML property list whose top-level dictionary maps CFBundleExecutable to `executable`.
std::string infoPlistNaming(const std::string& executable);

// A detached program writes its file some time after its start.
inline bool waitForFile(const std::filesystem::path& path,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return WaitUntil([&] { return std::filesystem::exists(path); }, limit);
}

}  // namespace launchables
