#pragma once
// Whole files written and read back in one call.

#include <filesystem>
#include <string>
#include <string_view>

namespace files {

void writeFile(const std::filesystem::path& path, std::string_view content);
// "" when the file cannot be read.
std::string readFile(const std::filesystem::path& path);

}  // namespace files
