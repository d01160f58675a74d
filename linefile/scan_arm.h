// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The ARM Chunk: NEON (Advanced SIMD), which every 64-bit ARM processor has.
// A 32-bit ARM build made for processors without it carries the NEON code
// all the same and runs it only where the processor reports it.

#pragma once

#include <cstdint>

#include <arm_neon.h>

#if defined(__ARM_NEON)
#define LISTINGS_REWRITE_TARGET_NEON
#else
#define LISTINGS_REWRITE_TARGET_NEON __attribute__((target("fpu=neon")))
#include <sys/auxv.h>
#endif

namespace linefile {

struct NeonChunk {
  uint8x16_t part[4];
  LISTINGS_REWRITE_ALWAYS_INLINE LISTINGS_REWRITE_TARGET_NEON explicit NeonChunk(const char* bytes) {
    for (unsigned i = 0; i < 4; ++i) part[i] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(bytes + 16 * i));
  }
  LISTINGS_REWRITE_ALWAYS_INLINE LISTINGS_REWRITE_TARGET_NEON std::uint64_t equal(char a, char b) const {
    // NEON has no byte mask: each hit keeps the bit of its place within its
    // group of 8 bytes, and three rounds of pairwise sums gather the 8 bits of
    // each group into one byte, the groups in order.
    static const std::uint8_t places[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t place = vld1q_u8(places);
    const uint8x16_t first = vdupq_n_u8(static_cast<std::uint8_t>(a));
    const uint8x16_t second = vdupq_n_u8(static_cast<std::uint8_t>(b));
    uint8x8_t pairs[4];
    for (unsigned i = 0; i < 4; ++i) {
      uint8x16_t hits = vandq_u8(vorrq_u8(vceqq_u8(part[i], first), vceqq_u8(part[i], second)), place);
      pairs[i] = vpadd_u8(vget_low_u8(hits), vget_high_u8(hits));
    }
    uint8x8_t bytes = vpadd_u8(vpadd_u8(pairs[0], pairs[1]), vpadd_u8(pairs[2], pairs[3]));
    return vget_lane_u64(vreinterpret_u64_u8(bytes), 0);
  }
};

/// Whether the processor runs NEON. May be asked before main runs.
inline bool processorHasNeon() {
#if defined(__ARM_NEON)
  return true;
#else
  return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#endif
}

}  // namespace linefile
