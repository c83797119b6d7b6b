// The few process services the system-independent tests need, for both builds: the Linux
// programs and the Windows programs run under Wine.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace testing_support {

// Removes a variable from this process's environment.
inline void unsetEnvironmentVariable(const char* name) {
#ifdef _WIN32
  _putenv((std::string(name) + "=").c_str());  // the C runtime's way: NAME= removes it
#else
  unsetenv(name);
#endif
}

// Makes a new, empty folder of this name's prefix under the system's temporary folder (as
// mkdtemp does, which the Windows C runtime lacks) and returns its path; empty on failure.
inline std::filesystem::path makeTemporaryFolder(const std::string& prefix) {
  std::random_device seed;
  std::mt19937 random(seed());
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(folder, error)) return folder;
  }
  return {};
}

}  // namespace testing_support
