#include "support/Launchables.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace launchables {

void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Whole buffers, not a character at a time: bundles of tens of megabytes
  // are read back.
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

fs::path markerOf(const fs::path& program) { return program.string() + ".ran"; }

void writeMarkerProgram(const fs::path& path) {
  // Renamed into place, so that a marker that exists is complete.
  writeFile(path, "#!/bin/sh\npwd > \"$0.part\" && mv \"$0.part\" \"$0.ran\"\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

fs::path makeBundle(const fs::path& folder, const std::string& name, const std::string& executable,
                    const std::optional<std::string>& infoPlist) {
  fs::path bundle = folder / name;
  fs::create_directories(bundle / "Contents" / "MacOS");
  writeMarkerProgram(bundle / "Contents" / "MacOS" / executable);
  if (infoPlist) writeFile(bundle / "Contents" / "Info.plist", *infoPlist);
  return bundle;
}

std::string infoPlistNaming(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleName</key>\n  <string>Quorvane 2</string>\n"
         "  <key>CFBundleExecutable</key>\n  <string>" +
         executable +
         "</string>\n"
         "</dict>\n</plist>\n";
}

}  // namespace launchables
