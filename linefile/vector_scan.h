// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Byte scans a vector at a time.
//
// A block of input is scanned once, when it is read, into bitmaps that tell
// where the bytes of interest lie (bit i of word w for byte 64 × w + i). The
// scans are written once, over a 64-byte Chunk, and each processor gets the
// Chunk that fits it: the base Chunk, which every processor of the build's
// kind runs, and where the build has one, a chosen Chunk that is faster and
// taken at run time when the processor has it.
//
//   x86-64                 base SSE2, chosen AVX2
//   32-bit x86             base SSE2 (built in: the build needs SSE2)
//   64-bit ARM             base NEON
//   32-bit ARM, hard float base NEON when built for it, else plain with
//                          NEON chosen
//   any other              base plain (32-bit ARM with the soft-float
//                          calling convention, RISC-V among them)
//
// The code of each instruction set lies in one header of its own.

#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define LISTINGS_REWRITE_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LISTINGS_REWRITE_ALWAYS_INLINE inline
#endif

#if defined(__GNUC__) || defined(__clang__)
#if defined(__SSE2__)
#include "linefile/scan_x86.h"
#elif defined(__aarch64__) && defined(__AARCH64EL__)
#include "linefile/scan_arm.h"
#elif defined(__arm__) && defined(__ARMEL__) && defined(__ARM_PCS_VFP) && __ARM_ARCH >= 7
#include "linefile/scan_arm.h"
#endif
#endif

namespace linefile {

/// Bytes a scan may read past the end of what it scans: whole Chunks, and a
/// Chunk that begins one byte further on.
inline constexpr std::size_t scanOverrun = 64;

/// 64 bytes, one bit each in the answers. Every Chunk type has
/// `equal(a, b)`: bit i is set where byte i is `a` or `b`.
struct PlainChunk {
  const char* at;
  explicit PlainChunk(const char* bytes) : at(bytes) {}
  std::uint64_t equal(char a, char b) const {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i) bits |= std::uint64_t{at[i] == a || at[i] == b} << i;
    return bits;
  }
};

// BaseChunk: the Chunk that every processor this build runs on has.
// ChosenChunk, where LISTINGS_REWRITE_CHOSEN_SCAN is defined: the faster one,
// for processors that have it; functions that use it carry
// LISTINGS_REWRITE_TARGET_CHOSEN.
#if defined(LISTINGS_REWRITE_TARGET_AVX2) && defined(__x86_64__)
using BaseChunk = Sse2Chunk;
inline constexpr const char* baseScanName = "SSE2";
#define LISTINGS_REWRITE_CHOSEN_SCAN 1
#define LISTINGS_REWRITE_TARGET_CHOSEN LISTINGS_REWRITE_TARGET_AVX2
using ChosenChunk = Avx2Chunk;
inline constexpr const char* chosenScanName = "AVX2";
inline bool processorHasChosenScan() { return processorHasAvx2(); }
#elif defined(LISTINGS_REWRITE_TARGET_AVX2)
using BaseChunk = Sse2Chunk;
inline constexpr const char* baseScanName = "SSE2";
#elif defined(LISTINGS_REWRITE_TARGET_NEON) && defined(__ARM_NEON)
using BaseChunk = NeonChunk;
inline constexpr const char* baseScanName = "NEON";
#elif defined(LISTINGS_REWRITE_TARGET_NEON)
using BaseChunk = PlainChunk;
inline constexpr const char* baseScanName = "plain";
#define LISTINGS_REWRITE_CHOSEN_SCAN 1
#define LISTINGS_REWRITE_TARGET_CHOSEN LISTINGS_REWRITE_TARGET_NEON
using ChosenChunk = NeonChunk;
inline constexpr const char* chosenScanName = "NEON";
inline bool processorHasChosenScan() { return processorHasNeon(); }
#else
using BaseChunk = PlainChunk;
inline constexpr const char* baseScanName = "plain";
#endif

#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
/// Whether the processor runs the chosen scan, found out once before main runs.
inline const bool processorHasChosen = processorHasChosenScan();

/// Whether the scans use the chosen Chunk; tests turn it off to run the base
/// scans on a processor that has both.
inline bool scanWithChosen = processorHasChosen;
#endif

/// True when the scans use the chosen Chunk: the build has one and the
/// processor runs it.
inline bool useChosenScan() {
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
  return scanWithChosen;
#else
  return false;
#endif
}

/// Words of a bitmap for `size` bytes and the bit after them.
inline constexpr std::size_t bitmapWords(std::size_t size) { return size / 64 + 1; }

/// Sets the bit for byte `size` of a bitmap whose words for the bytes before
/// it are set, and clears the bits after it in its word, which no scan may
/// have written.
inline void markEnd(std::uint64_t* bits, std::size_t size) {
  std::uint64_t bit = std::uint64_t{1} << (size % 64);
  std::uint64_t& word = bits[size / 64];
  word = size % 64 == 0 ? bit : (word & (bit - 1)) | bit;
}

/// The first bit at or after `from` that is set in `bits`; one must be.
inline std::size_t nextSetBit(const std::uint64_t* bits, std::size_t from) {
  std::size_t word = from / 64;
  std::uint64_t rest = bits[word] >> (from % 64);
  if (rest != 0) return from + static_cast<std::size_t>(__builtin_ctzll(rest));
  do {
    rest = bits[++word];
  } while (rest == 0);
  return word * 64 + static_cast<std::size_t>(__builtin_ctzll(rest));
}

/// Sets word w of `bits` to `chunkBits(bytes + 64 × w)`, for each Chunk that
/// begins before `size`. (`chunkBits` carries the target of its caller, so
/// that a Chunk needing an instruction set of its own is inlined there.)
template <typename ChunkBits>
LISTINGS_REWRITE_ALWAYS_INLINE void indexBlock(const char* bytes, std::size_t size, std::uint64_t* bits,
                                               ChunkBits chunkBits) {
  for (std::size_t word = 0; word * 64 < size; ++word) bits[word] = chunkBits(bytes + word * 64);
}

}  // namespace linefile
