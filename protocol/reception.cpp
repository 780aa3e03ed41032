#include "protocol/reception.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "protocol/reception_detail.h"

// SIMD kernels: x86-64 with GCC or clang only (target attributes, <immintrin.h>, cpu checks).
// The AVX-512 one is left out for GCC on Windows: that compiler keeps 32- and 64-byte vectors in
// stack slots aligned to only 16 bytes there (GCC bug 54412), which faults at random, above all in
// debug builds. 16-byte vectors are safe everywhere.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define P05A_RECEPTION_SSSE3 1
#if !(defined(_WIN32) && !defined(__clang__))
#define P05A_RECEPTION_AVX512 1
#endif
#include <immintrin.h>
#endif

namespace p05a {
namespace {

using detail::StripKernel;

constexpr bool IsRemoved(unsigned byte) { return byte == 0 || byte == 2 || byte == 3 || byte == 10 || byte == 13; }

// 1 for the bytes kept, 0 for the five removed ones.
constexpr std::array<std::uint8_t, 256> kKeep = [] {
  std::array<std::uint8_t, 256> keep{};
  for (unsigned b = 0; b < 256; ++b) keep[b] = IsRemoved(b) ? 0 : 1;
  return keep;
}();

// Writes every byte at the next free place and advances past it only when it is kept: no branch
// on the data. dst[k] with k <= i never goes past dst[size - 1].
std::size_t StripScalar(const char* src, std::size_t size, char* dst) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = src[i];
    dst[kept] = c;
    kept += kKeep[static_cast<unsigned char>(c)];
  }
  return kept;
}

#if defined(P05A_RECEPTION_SSSE3)

// Lane classification shared by the SIMD kernels: bytes 0..15 become 0x70..0x7F by a saturating
// add of 0x70 (every other byte saturates at 0x80 or above), and pshufb through this table (its 16
// bytes repeated for each 128-bit lane) gives 0x80 exactly for the removed ones: an index with its
// high bit set gives 0.
alignas(64) constexpr std::array<std::uint8_t, 64> kRemovedLut = [] {
  std::array<std::uint8_t, 64> lut{};
  for (unsigned i = 0; i < 64; ++i) lut[i] = IsRemoved(i % 16) ? 0x80 : 0;
  return lut;
}();

// For an 8-bit mask of the bytes to keep: the pshufb indexes that bring those bytes to the front.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kCompact8 = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned out = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (mask & (1u << bit)) table[mask][out++] = static_cast<std::uint8_t>(bit);
    }
    while (out < 8) table[mask][out++] = 0x80;
  }
  return table;
}();

__attribute__((target("ssse3,popcnt"))) std::size_t StripSsse3(const char* src, std::size_t size, char* dst) {
  const __m128i lut = _mm_load_si128(reinterpret_cast<const __m128i*>(kRemovedLut.data()));
  const __m128i bias = _mm_set1_epi8(0x70);
  const __m128i eight = _mm_set1_epi8(8);
  std::size_t i = 0;
  std::size_t kept = 0;
  // Each 8-byte store starts at kept <= the input position it stands for: it stays inside dst.
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i removed = _mm_shuffle_epi8(lut, _mm_adds_epu8(v, bias));
    const unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(removed)) & 0xFFFFu;
    const unsigned low = keep & 0xFFu;
    const unsigned high = keep >> 8;
    const __m128i lowIndex = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact8[low].data()));
    const __m128i highIndex =
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact8[high].data())), eight);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + kept), _mm_shuffle_epi8(v, lowIndex));
    kept += static_cast<std::size_t>(__builtin_popcount(low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + kept), _mm_shuffle_epi8(v, highIndex));
    kept += static_cast<std::size_t>(__builtin_popcount(high));
  }
  return kept + StripScalar(src + i, size - i, dst + kept);
}

#endif

#if defined(P05A_RECEPTION_AVX512)

#define P05A_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

// Bit j set when byte j of v is kept.
P05A_AVX512_TARGET inline __mmask64 KeepMask(__m512i v, __m512i lut, __m512i bias) {
  return ~_mm512_movepi8_mask(_mm512_shuffle_epi8(lut, _mm512_adds_epu8(v, bias)));
}

// Up to 63 bytes, src[0, size) only: masked load (nothing past src + size is touched), masked
// store of exactly the bytes kept.
P05A_AVX512_TARGET inline std::size_t StripShortAvx512(const char* src, std::size_t size, char* dst, __m512i lut,
                                                       __m512i bias) {
  const __mmask64 part = (std::uint64_t{1} << size) - 1;
  const __m512i v = _mm512_maskz_loadu_epi8(part, src);
  const __mmask64 keep = KeepMask(v, lut, bias) & part;
  const auto count = static_cast<unsigned>(__builtin_popcountll(keep));
  _mm512_mask_storeu_epi8(dst, (std::uint64_t{1} << count) - 1, _mm512_maskz_compress_epi8(keep, v));
  return count;
}

P05A_AVX512_TARGET std::size_t StripAvx512(const char* src, std::size_t size, char* dst) {
  const __m512i lut = _mm512_load_si512(kRemovedLut.data());
  const __m512i bias = _mm512_set1_epi8(0x70);
  // First the bytes up to a 64-byte boundary of src, so that no later load straddles two cache
  // lines (about a fifth faster on 2048-byte chunks here).
  const auto misalignment = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(src) % 64);
  std::size_t i = misalignment == 0 ? 0 : std::min<std::size_t>(64 - misalignment, size);
  std::size_t kept = i == 0 ? 0 : StripShortAvx512(src, i, dst, lut, bias);
  // Whole 64-byte blocks, two at a time (independent work for the out-of-order core): compress
  // in a register, then one unmasked store. A block's store starts at kept <= its input position
  // and so ends at or before that position + 64 <= size: inside dst.
  for (; i + 128 <= size; i += 128) {
    const __m512i a = _mm512_load_si512(src + i);
    const __m512i b = _mm512_load_si512(src + i + 64);
    const __mmask64 keepA = KeepMask(a, lut, bias);
    const __mmask64 keepB = KeepMask(b, lut, bias);
    const auto countA = static_cast<std::size_t>(__builtin_popcountll(keepA));
    const auto countB = static_cast<std::size_t>(__builtin_popcountll(keepB));
    _mm512_storeu_si512(dst + kept, _mm512_maskz_compress_epi8(keepA, a));
    _mm512_storeu_si512(dst + kept + countA, _mm512_maskz_compress_epi8(keepB, b));
    kept += countA + countB;
  }
  if (i + 64 <= size) {
    const __m512i v = _mm512_load_si512(src + i);
    const __mmask64 keep = KeepMask(v, lut, bias);
    _mm512_storeu_si512(dst + kept, _mm512_maskz_compress_epi8(keep, v));
    kept += static_cast<std::size_t>(__builtin_popcountll(keep));
    i += 64;
  }
  // The last 0..63 bytes.
  if (i < size) kept += StripShortAvx512(src + i, size - i, dst + kept, lut, bias);
  return kept;
}

#undef P05A_AVX512_TARGET

#endif

bool Available(StripKernel kernel) {
  switch (kernel) {
    case StripKernel::Scalar:
      return true;
    case StripKernel::Ssse3:
#if defined(P05A_RECEPTION_SSSE3)
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
    case StripKernel::Avx512Vbmi2:
#if defined(P05A_RECEPTION_AVX512)
      // These also tell whether the system saves the AVX-512 registers (XCR0).
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

StripKernel Fastest() {
  for (StripKernel kernel : {StripKernel::Avx512Vbmi2, StripKernel::Ssse3}) {
    if (Available(kernel)) return kernel;
  }
  return StripKernel::Scalar;
}

std::atomic<StripKernel>& Active() {
  static std::atomic<StripKernel> active{Fastest()};
  return active;
}

std::size_t Strip(StripKernel kernel, const char* src, std::size_t size, char* dst) {
  switch (kernel) {
#if defined(P05A_RECEPTION_AVX512)
    case StripKernel::Avx512Vbmi2:
      return StripAvx512(src, size, dst);
#endif
#if defined(P05A_RECEPTION_SSSE3)
    case StripKernel::Ssse3:
      return StripSsse3(src, size, dst);
#endif
    default:
      return StripScalar(src, size, dst);
  }
}

std::size_t Strip(const char* src, std::size_t size, char* dst) {
  return Strip(Active().load(std::memory_order_relaxed), src, size, dst);
}

// Cleaning space for one call: on the stack when it fits, else on the heap.
class CleaningBuffer {
 public:
  explicit CleaningBuffer(std::size_t size) {
    if (size > detail::kStackCleaningBytes) {
      heap_.reset(new char[size]);
      data_ = heap_.get();
    }
  }
  CleaningBuffer(const CleaningBuffer&) = delete;
  CleaningBuffer& operator=(const CleaningBuffer&) = delete;
  char* data() { return data_; }

 private:
  char stack_[detail::kStackCleaningBytes];
  std::unique_ptr<char[]> heap_;
  char* data_ = stack_;
};

// Received texts are Windows-1252 bytes, so the words are too: E1h is the a with acute accent.
const char* StateWords(std::string_view field) {
  if (field == "IIIII") return "Peso inst\xE1vel";
  if (field == "NNNNN") return "Peso negativo";
  if (field == "SSSSS") return "Peso acima";
  return nullptr;
}

}  // namespace

namespace detail {

bool StripKernelAvailable(StripKernel kernel) { return Available(kernel); }

std::size_t StripWith(StripKernel kernel, const char* src, std::size_t size, char* dst) {
  return Strip(Available(kernel) ? kernel : StripKernel::Scalar, src, size, dst);
}

StripKernel ActiveStripKernel() { return Active().load(); }

StripKernel SelectStripKernel(StripKernel kernel) {
  const StripKernel before = Active().load();
  if (Available(kernel)) Active().store(kernel);
  return before;
}

}  // namespace detail

std::string StripControlChars(std::string_view chunk) {
  CleaningBuffer buffer(chunk.size());
  return std::string(buffer.data(), Strip(chunk.data(), chunk.size(), buffer.data()));
}

std::string InterpretWeight(std::string_view field) {
  const char* words = StateWords(field);
  return words ? std::string(words) : std::string(field);
}

std::optional<ReceivedField> AccumulateWeight(ReceptionState& state, std::string_view cleaned) {
  std::string& pending = state.PendingText;
  if (pending.size() + cleaned.size() < 5) {
    pending.append(cleaned);
    return std::nullopt;
  }
  // Pending text and the cleaned chunk go straight into the field, the only allocation of an
  // emitted field (the words are short); the pending text keeps its own buffer (small enough to
  // live inside the string object in practice).
  std::optional<ReceivedField> received(std::in_place);
  received->field.reserve(pending.size() + cleaned.size());
  received->field.append(pending).append(cleaned);
  if (const char* words = StateWords(received->field)) received->words = words;
  pending.clear();
  return received;
}

std::optional<ReceivedField> ReceiveChunk(ReceptionState& state, std::string_view chunk) {
  // Cleaned into a buffer of the call's own, so no intermediate string is made.
  CleaningBuffer buffer(chunk.size());
  return AccumulateWeight(state, std::string_view(buffer.data(), Strip(chunk.data(), chunk.size(), buffer.data())));
}

}  // namespace p05a
