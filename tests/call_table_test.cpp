// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The test seam of the platform layer: each raw call, by its name, replaced
// and put back; a name the layer lacks is refused.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/platform.h"

namespace {

struct RawCall {
  const char* name;
  platform::SystemCall system;
};

template <typename Function>
platform::SystemCall erased(Function* function) {
  return reinterpret_cast<platform::SystemCall>(function);
}

// The raw calls that platform.h names for this system, each with the
// system's own function; the other system's names are not this layer's.
#if defined(_WIN32)
const RawCall rawCalls[] = {
    {"CreateFileA", erased(&::CreateFileA)}, {"ReadFile", erased(&::ReadFile)},
    {"WriteFile", erased(&::WriteFile)},     {"GetFileType", erased(&::GetFileType)},
    {"CloseHandle", erased(&::CloseHandle)},
};
const char* const unknownNames[] = {"open", "read", "write", "close", "", "CreateFileW", "readfile"};
#else
const RawCall rawCalls[] = {
    {"open", erased(&::open)},   {"close", erased(&::close)}, {"read", erased(&::read)},
    {"write", erased(&::write)}, {"fstat", erased(&::fstat)}, {"fcntl", erased(&::fcntl)},
    {"ftruncate", erased(&::ftruncate)}, {"lseek", erased(&::lseek)},
};
const char* const unknownNames[] = {"CreateFileA", "ReadFile", "WriteFile", "", "open64", "Read"};
#endif

void standIn() {}

TEST(RawCallSeam, EachCallReplacedByNameAndPutBackByNull) {
  for (const RawCall& raw : rawCalls) {
    EXPECT_EQ(platform::systemCall(raw.name), raw.system) << raw.name;
    ASSERT_TRUE(platform::replaceSystemCall(raw.name, &standIn)) << raw.name;
    platform::SystemCall replaced = platform::systemCall(raw.name);
    ASSERT_TRUE(platform::replaceSystemCall(raw.name, nullptr)) << raw.name;
    EXPECT_EQ(replaced, &standIn) << raw.name;
    EXPECT_EQ(platform::systemCall(raw.name), raw.system) << raw.name;
  }
}

TEST(RawCallSeam, NameTheLayerLacksIsRefused) {
  for (const char* name : unknownNames) {
    EXPECT_FALSE(platform::replaceSystemCall(name, &standIn)) << '"' << name << '"';
    EXPECT_EQ(platform::systemCall(name), nullptr) << '"' << name << '"';
  }
  for (const RawCall& raw : rawCalls) EXPECT_EQ(platform::systemCall(raw.name), raw.system) << raw.name;
}

}  // namespace
