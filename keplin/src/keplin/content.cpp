/*
 * Computes SHA-256 and SHA-512 digests of memory spans and files. A shared HashState template
 * buffers input into whole blocks and hands them to a compressor chosen per algorithm. SHA-256
 * uses the processor's SHA extensions when CPUID reports them and the portable rounds otherwise;
 * SHA-512 always uses the portable rounds. hash_file streams a file through the same state in 64
 * KiB chunks. The hex helpers format digests with text::hex.
 */
#include "keplin/content.h"

#include <cpuid.h>
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

#include "keplin/text.h"

namespace keplin::content {
namespace {

// The per-step constants and initial words of FIPS 180-4.
constexpr std::array<std::uint32_t, 64> kSha256Rounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The 80 SHA-512 round constants, one per round.
constexpr std::array<std::uint64_t, 80> kSha512Rounds = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Most significant byte first: bytes 01 02 03 04 give 0x01020304 for a 32-bit word.
template <class Word>
Word load_big_endian(const std::uint8_t* bytes) {
    Word value = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The inverse of load_big_endian: the top byte of value goes to bytes[0].
template <class Word>
void store_big_endian(std::uint8_t* bytes, Word value) {
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(Word) - 1 - i)));
    }
}

// The two algorithms differ only in word size, round count and the rotation
// amounts of their six mixing functions.
struct Sha256Traits {
    using Word = std::uint32_t;
    // kRounds entries of kConstants are read, one per round.
    static constexpr std::size_t kRounds = 64;
    static constexpr const auto& kConstants = kSha256Rounds;
    static constexpr std::array<Word, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    static Word big_sigma0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
    static Word big_sigma1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
    static Word small_sigma0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
    static Word small_sigma1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

struct Sha512Traits {
    using Word = std::uint64_t;
    static constexpr std::size_t kRounds = 80;
    static constexpr const auto& kConstants = kSha512Rounds;
    static constexpr std::array<Word, 8> kInitial = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    static Word big_sigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
    static Word big_sigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
    static Word small_sigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static Word small_sigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

// Compresses whole blocks into the chaining words.
template <class Traits>
void compress_portable(std::array<typename Traits::Word, 8>& words, const std::uint8_t* data, std::size_t blocks) {
    using Word = typename Traits::Word;
    // Each block is 16 words: 64 bytes for SHA-256, 128 for SHA-512. A block count of zero leaves
    // words unchanged.
    for (; blocks > 0; --blocks, data += 16 * sizeof(Word)) {
        std::array<Word, 16> schedule;
        for (std::size_t i = 0; i < 16; ++i) {
            schedule[i] = load_big_endian<Word>(data + i * sizeof(Word));
        }

        Word a = words[0], b = words[1], c = words[2], d = words[3];
        Word e = words[4], f = words[5], g = words[6], h = words[7];
        for (std::size_t round = 0; round < Traits::kRounds; ++round) {
            // The schedule is a 16-slot ring. Slot round & 15 still holds W[round-16] and is
            // turned into W[round] in place. Round 20, for example, writes slot 4 from slots 2, 13
            // and 5, that is rounds 18, 13 and 5.
            Word& w = schedule[round & 15];
            if (round >= 16) {
                w += Traits::small_sigma1(schedule[(round - 2) & 15]) + schedule[(round - 7) & 15] +
                     Traits::small_sigma0(schedule[(round - 15) & 15]);
            }
            // choose takes f's bits where e is 1 and g's where e is 0; majority takes each bit's
            // value in at least two of a, b and c.
            const Word choose = (e & f) ^ (~e & g);
            const Word majority = (a & b) ^ (a & c) ^ (b & c);
            const Word t1 = h + Traits::big_sigma1(e) + choose + Traits::kConstants[round] + w;
            const Word t2 = Traits::big_sigma0(a) + majority;
            // The working words shift down one place each round, with new values entering at e and
            // a.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Unsigned addition wraps modulo 2^32 or 2^64, as the chaining feed-forward requires.
        words[0] += a;
        words[1] += b;
        words[2] += c;
        words[3] += d;
        words[4] += e;
        words[5] += f;
        words[6] += g;
        words[7] += h;
    }
}

// SHA-256 on the processor's SHA extensions: two rounds per instruction and
// the message schedule in four more, several times the portable speed.
[[gnu::target("sha,sse4.1")]] void compress_sha_extensions(std::array<std::uint32_t, 8>& words,
                                                           const std::uint8_t* data, std::size_t blocks) {
    // Shuffle mask applied to each 16 loaded message bytes, so the lanes hold the same words that
    // load_big_endian produces on the portable path.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    // The round instructions want the words as ABEF and CDGH.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&words[0])), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&words[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);

    // The state before each block is kept for the feed-forward addition after its 64 rounds.
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        // Each pass handles four rounds, so 16 passes make 64. schedule[n & 3] first holds the
        // words from four passes back and is replaced in place.
        __m128i schedule[4];  // message words 4n..4n+3 in schedule[n % 4]
        for (int n = 0; n < 16; ++n) {
            __m128i& current = schedule[n & 3];
            if (n < 4) {
                // The first four passes take the 16 message words straight from the block.
                current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * n)), byte_swap);
            } else {
                // For words 4n..4n+3: minus7 gathers W[4n-7..4n-4] from the previous two vectors.
                // msg1 combines W[t-16] with sigma0 of W[t-15], and msg2 adds sigma1 of the two
                // words before.
                const __m128i minus7 = _mm_alignr_epi8(schedule[(n - 1) & 3], schedule[(n - 2) & 3], 4);
                const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(current, schedule[(n - 3) & 3]), minus7);
                current = _mm_sha256msg2_epu32(partial, schedule[(n - 1) & 3]);
            }
            // Adds the round constants K[4n..4n+3], matching the constants term the portable round
            // adds.
            __m128i message = _mm_add_epi32(
                current,
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256Rounds[static_cast<std::size_t>(4 * n)])));
            // sha256rnds2 runs two rounds from the low two lanes of message. Shuffle 0x0E then
            // moves lanes 2 and 3 down for the next two rounds.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    // Restores the words to a..h order before storing them back into words.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[4]), _mm_alignr_epi8(dchg, feba, 8));
}

template <class Traits>
using Compressor = void (*)(std::array<typename Traits::Word, 8>&, const std::uint8_t*, std::size_t);

// Chosen once, on first use (possibly during static initialisation), for the
// processor the program runs on.
Compressor<Sha256Traits> fastest_sha256() {
    // The function-local static makes the CPUID probe run once, with thread-safe initialisation.
    static const Compressor<Sha256Traits> chosen = [] {
        // Read from CPUID itself: not every compiler knows "sha" as a
        // feature name of __builtin_cpu_supports.
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // Both bits are needed: SHA for the round and schedule instructions, SSE4.1 for the
        // blends. __get_cpuid returns false when the leaf is not supported.
        const bool sse41 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_1) != 0;
        const bool sha = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA) != 0;
        return sse41 && sha ? compress_sha_extensions : compress_portable<Sha256Traits>;
    }();
    return chosen;
}

template <class Traits>
class HashState {
public:
    using Word = typename Traits::Word;
    // Block and length-field sizes: 64 and 8 bytes for SHA-256, 128 and 16 for SHA-512.
    static constexpr std::size_t kBlockBytes = 16 * sizeof(Word);
    static constexpr std::size_t kLengthBytes = 2 * sizeof(Word);
    using Digest = std::array<std::uint8_t, 8 * sizeof(Word)>;

    explicit HashState(Compressor<Traits> compress) : compress_(compress) {}

    // First tops up a partial buffer. Whole blocks are then compressed straight from the caller's
    // data, and the tail is buffered. With SHA-256, fill_ 60 plus 10 new bytes compresses the
    // buffer after taking 4 bytes and leaves the other 6 with fill_ 6.
    void update(std::span<const std::uint8_t> data) {
        total_ += data.size();
        if (fill_ > 0) {
            const std::size_t taken = std::min(kBlockBytes - fill_, data.size());
            std::memcpy(buffer_.data() + fill_, data.data(), taken);
            fill_ += taken;
            data = data.subspan(taken);
            // The input ran out before the buffer filled, so nothing more is compressed.
            if (fill_ < kBlockBytes) {
                return;
            }
            compress_(words_, buffer_.data(), 1);
            fill_ = 0;
        }
        // After the top-up fill_ is 0, so the remainder is copied to the start of the buffer.
        const std::size_t blocks = data.size() / kBlockBytes;
        compress_(words_, data.data(), blocks);
        data = data.subspan(blocks * kBlockBytes);
        std::memcpy(buffer_.data(), data.data(), data.size());
        fill_ = data.size();
    }

    // Pads with one 0x80 byte, then zeros, then the big-endian bit length at the end of a block. A
    // HashState yields one digest; finish consumes its buffer and words.
    Digest finish() {
        const std::uint64_t bit_length = total_ * 8;
        buffer_[fill_++] = 0x80;
        // If the length no longer fits, an extra block is needed. With SHA-256, 55 buffered bytes
        // still fit in one block (fill_ 56), while 56 bytes give fill_ 57 and take two.
        if (fill_ > kBlockBytes - kLengthBytes) {
            std::memset(buffer_.data() + fill_, 0, kBlockBytes - fill_);
            compress_(words_, buffer_.data(), 1);
            fill_ = 0;
        }
        std::memset(buffer_.data() + fill_, 0, kBlockBytes - fill_);
        // SHA-512's length field is 128 bits; its upper half holds what a
        // 64-bit byte count shifted left by three pushes out.
        if constexpr (kLengthBytes == 16) {
            // The top three bits of the byte count: a count of 2^61 bytes puts 1 in the upper
            // half.
            store_big_endian<std::uint64_t>(buffer_.data() + kBlockBytes - 16, total_ >> 61);
        }
        store_big_endian<std::uint64_t>(buffer_.data() + kBlockBytes - 8, bit_length);
        compress_(words_, buffer_.data(), 1);

        Digest digest;
        // Eight words in big-endian order give 32 bytes for SHA-256 and 64 for SHA-512.
        for (std::size_t i = 0; i < 8; ++i) {
            store_big_endian(digest.data() + i * sizeof(Word), words_[i]);
        }
        return digest;
    }

private:
    Compressor<Traits> compress_;
    std::array<Word, 8> words_ = Traits::kInitial;
    std::array<std::uint8_t, kBlockBytes> buffer_{};
    // fill_ stays below kBlockBytes between calls; total_ counts every byte passed to update.
    std::size_t fill_ = 0;
    std::uint64_t total_ = 0;
};

// SHA-256 goes through the CPUID-chosen compressor.
struct Sha256State : HashState<Sha256Traits> {
    Sha256State() : HashState(fastest_sha256()) {}
};

struct Sha512State : HashState<Sha512Traits> {
    // SHA-512 has no extension path here and always uses the portable rounds.
    Sha512State() : HashState(compress_portable<Sha512Traits>) {}
};

template <class State>
std::optional<typename State::Digest> hash_file(const std::filesystem::path& path, std::string& error,
                                                std::string_view algorithm) {
    // Reads through a 64 KiB heap buffer. The final short read still reports its byte count
    // through gcount and is hashed. An empty file hashes as empty input.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open file for " + std::string(algorithm) + ": " + path.string();
        return std::nullopt;
    }
    constexpr std::size_t kChunk = 65536;
    const auto chunk = std::make_unique<char[]>(kChunk);
    State state;
    while (file) {
        file.read(chunk.get(), kChunk);
        state.update({reinterpret_cast<const std::uint8_t*>(chunk.get()), static_cast<std::size_t>(file.gcount())});
    }
    // The loop stops on any failed read; eof tells a normal end of file apart from a read error.
    if (!file.eof()) {
        error = "cannot read file for " + std::string(algorithm) + ": " + path.string();
        return std::nullopt;
    }
    error.clear();
    return state.finish();
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256State state;
    state.update(data);
    return state.finish();
}

Sha512Digest sha512(std::span<const std::uint8_t> data) {
    Sha512State state;
    state.update(data);
    return state.finish();
}

namespace detail {

// Forces the portable compressor whatever the processor, so its results can be set beside those of
// sha256.
Sha256Digest sha256_portable(std::span<const std::uint8_t> data) {
    HashState<Sha256Traits> state(compress_portable<Sha256Traits>);
    state.update(data);
    return state.finish();
}

}  // namespace detail

std::optional<Sha256Digest> sha256_file(const std::filesystem::path& path, std::string& error) {
    return hash_file<Sha256State>(path, error, "SHA-256");
}

std::optional<Sha512Digest> sha512_file(const std::filesystem::path& path, std::string& error) {
    return hash_file<Sha512State>(path, error, "SHA-512");
}

// Both digests are formatted by text::hex.
std::string sha256_hex(const Sha256Digest& digest) { return text::hex(digest); }

std::string sha512_hex(const Sha512Digest& digest) { return text::hex(digest); }

}  // namespace keplin::content
