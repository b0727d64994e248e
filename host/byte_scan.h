// Searching and moving text sixteen bytes at a time, for the copy loops
// that run over every byte of a flow file. Only where SSE2 is at hand
// (every x86-64); elsewhere the callers take their byte-by-byte paths.
#ifndef HOLDXFER_HOST_BYTE_SCAN_H
#define HOLDXFER_HOST_BYTE_SCAN_H

#ifdef __SSE2__
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// Bit i is set where p[i] == c, for i below 64.
inline std::uint64_t match_mask64(const char* p, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted))))
            << (16 * i);
  }
  return mask;
}

// Moves len bytes in sixteen-byte pieces, reading and writing up to 15
// bytes past them.
inline void move_pieces(char* out, const char* in, std::size_t len) {
  for (std::size_t i = 0; i < len; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
}
#endif

#endif
