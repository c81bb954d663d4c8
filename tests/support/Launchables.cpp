/*
 * Builds real files for the launch tests. makeBundle places a marker program from
 * writeMarkerProgram under Contents/MacOS and adds an Info.plist only when one is given. The
 * marker the script writes is the file markerOf names, so a test can wait on markerOf of the
 * executable.
 */
#include "support/Launchables.h"

#include "support/Files.h"

namespace fs = std::filesystem;

namespace launchables {

using files::writeFile;

// The program's own path with ".ran" appended, the same name the script builds from $0.
fs::path markerOf(const fs::path& program) { return program.string() + ".ran"; }

void writeMarkerProgram(const fs::path& path) {
  // Renamed into place, so that a marker that exists is complete.
  writeFile(path, "#!/bin/sh\npwd > \"$0.part\" && mv \"$0.part\" \"$0.ran\"\n");
  // The owner needs the execute bit for the program to be started directly, and others get no
  // access.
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
