// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Helpers shared by the tests, on every system.

#include "tests/support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace testsupport {

// Gives tests a scratch directory that lives as long as its object, whole-file reads and writes
// that keep every byte, and printable text for failure messages. The directory is created in the
// constructor, which stores its path only once creation succeeds; the destructor walks that path
// and removes it.
TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& base) {
  // A random name, taken by the one create that finds it free.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "listings-rewrite-%08X", static_cast<unsigned>(random()));
    std::filesystem::path path = std::filesystem::path(base) / name;
    // False means a directory of that name already exists, so the loop draws another number; other
    // errors throw.
    if (std::filesystem::create_directory(path)) {
      // Replaces the mode the umask left, so group and others lose access.
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
      path_ = path.string();
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory in " + base);
}

TempDir::~TempDir() {
  // A destructor must not throw, so every call here takes an error code and cleanup is best
  // effort.
  std::error_code ignored;
  // Tests may leave read-only directories or files behind; give back write access first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, which could alter a target outside this directory.
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, std::string_view bytes) {
  // Binary mode keeps "\r\n" and "\n" as given on Windows too.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)
bool exists(const std::string& path) {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling one counts.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}
#endif

std::string escaped(std::string_view bytes) {
  std::string text;
  // Unsigned, so that 0x8A prints as \x8A rather than as a sign-extended negative value.
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      // Doubled, so a literal backslash and n stay distinct from an escaped newline.
      text += "\\\\";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace testsupport
