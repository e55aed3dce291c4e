// A fresh directory for one test, under $TMPDIR (or /tmp; on Windows the
// system's temporary directory), removed with everything in it when the
// test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#ifdef _WIN32
#include <random>
#endif
#include <stdexcept>
#include <string>
#include <vector>

namespace rollshear {

class ScratchDirectory {
 public:
#ifdef _WIN32
  // Windows has no mkdtemp: a random name is tried until one is new.
  ScratchDirectory() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("rollshear-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate.generic_string();
    }
    if (path_.empty()) throw std::runtime_error("no scratch directory under " + base.generic_string());
  }
#else
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rollshear-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = name.data();
  }
#endif
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace rollshear
