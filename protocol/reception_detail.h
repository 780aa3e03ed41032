#pragma once
// Internals of the reception path, for its tests and benchmarks only: the programs use
// protocol/reception.h. The removal of the five control bytes exists in several kernels (plain C++
// everywhere, SIMD ones on x86-64 where the compiler and the CPU allow); all of them give the same
// bytes, and StripControlChars and ReceiveChunk use the fastest one this CPU runs.
#include <cstddef>

namespace p05a::detail {

enum class StripKernel {
  Scalar,       // table-driven, branch-free, any platform
  Ssse3,        // 16 bytes a step: pshufb through a table of 8-byte compactions (x86-64, SSSE3 + POPCNT)
  Avx512Vbmi2,  // 64 bytes a step: vpcompressb (x86-64, AVX-512 BW + VBMI2; not with GCC on Windows)
};

// Chunks up to this many bytes are cleaned in a buffer on the stack; longer
// ones in one on the heap.
inline constexpr std::size_t kStackCleaningBytes = 4096;

// Compiled in, and runnable on this CPU.
bool StripKernelAvailable(StripKernel kernel);

// Copies src[0, size) to dst without the bytes 0, 2, 3, 10 and 13 and returns how many bytes it
// kept. dst must hold size bytes; the kernel may write anywhere in dst[0, size) but never past it,
// and reads src[0, size) only. The kernel must be available; an unavailable one falls back to Scalar.
std::size_t StripWith(StripKernel kernel, const char* src, std::size_t size, char* dst);

// The kernel StripControlChars and ReceiveChunk use: the fastest available one at start. Tests can
// choose another (an unavailable one is refused); returns the kernel in use before the call.
StripKernel ActiveStripKernel();
StripKernel SelectStripKernel(StripKernel kernel);

}  // namespace p05a::detail
