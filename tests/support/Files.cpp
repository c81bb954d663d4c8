#include "support/Files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace files {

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

}  // namespace files
