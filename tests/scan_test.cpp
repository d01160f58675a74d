// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Each vector Chunk against the plain one, byte for byte: every lane of every
// load, at every alignment.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "linefile/vector_scan.h"

namespace {

template <typename Chunk>
std::uint64_t equalBits(const char* at, char a, char b) {
  return Chunk(at).equal(a, b);
}

#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
LISTINGS_REWRITE_TARGET_CHOSEN std::uint64_t chosenBits(const char* at, char a, char b) {
  return linefile::ChosenChunk(at).equal(a, b);
}
#endif

TEST(Scans, EachChunkGivesThePlainBits) {
  // Bytes mostly from the few that the scans look for, with their neighbours
  // and the high bit set, so that every lane meets hits and near misses.
  const std::string alphabet = std::string("\n\r<cdx\x0B\x8A\xBC\xFF", 10) + '\0';
  std::mt19937 random(1);
  std::string bytes(4096 + 128, '\0');
  for (char& byte : bytes) byte = alphabet[random() % alphabet.size()];
  const char pairs[][2] = {{'\n', '\r'}, {'<', '<'}, {'c', 'd'}, {'\0', '\xFF'}};
  for (std::size_t at = 0; at + 64 <= bytes.size(); ++at) {
    for (const auto& pair : pairs) {
      const std::uint64_t plain = equalBits<linefile::PlainChunk>(bytes.data() + at, pair[0], pair[1]);
      ASSERT_EQ(equalBits<linefile::BaseChunk>(bytes.data() + at, pair[0], pair[1]), plain)
          << linefile::baseScanName << " at " << at;
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
      if (linefile::processorHasChosen) {
        ASSERT_EQ(chosenBits(bytes.data() + at, pair[0], pair[1]), plain) << linefile::chosenScanName << " at " << at;
      }
#endif
    }
  }
}

}  // namespace
