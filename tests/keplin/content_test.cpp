/*
 * Tests keplin::content's SHA-256 and SHA-512 digests. Published vectors and lengths around the
 * padding boundaries are checked for both algorithms and for the portable SHA-256 code. The
 * default sha256 must match the portable one at every length up to 299. File digests must equal
 * the digests of the same bytes in memory, and a failure must leave an error that names the
 * algorithm and the path.
 */
#include "keplin/content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace content = keplin::content;

// A view of the string's own bytes with no copy; it is valid only while `text` lives.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A null digest means that algorithm is not checked for this message.
struct Vector {
    std::string message;
    const char* sha256;
    const char* sha512;
};

// Published vectors plus the lengths on either side of where the length
// field stops fitting into the last block (55/56 and 63/64/65 for SHA-256,
// 111/112 and 127/128/129 for SHA-512).
TEST(ContentDigest, MatchesStandardVectors) {
    const std::vector<Vector> vectors = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
         "7a81a538327af927da3e"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "8"
         "0e2a9ac94fa54ca49f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", nullptr},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         nullptr,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2"
         "6"
         "545e96e55b874be909"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318", nullptr},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a", nullptr},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34", nullptr},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb", nullptr},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0", nullptr},
        {std::string(111, 'a'), nullptr,
         "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e297b0"
         "e"
         "b7b2b4d60fc6b566a2"},
        {std::string(112, 'a'), nullptr,
         "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f1"
         "3"
         "0a407c8830604b70ca"},
        {std::string(127, 'a'), nullptr,
         "828613968b501dc00a97e08c73b118aa8876c26b8aac93df128502ab360f91bab50a51e088769a5c1eff4782ace147dce364255419987"
         "6"
         "374291f5d921629502"},
        {std::string(128, 'a'), nullptr,
         "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300314b95cacdd579f3e33abdfbe35190951"
         "9"
         "a846d465c59582f321"},
        {std::string(129, 'a'), nullptr,
         "4f681e0bd53cda4b5a2041cc8a06f2eabde44fb16c951fbd5b87702f07aeab611565b19c47fde30587177ebb852e3971bbd8d3fd30da1"
         "8"
         "d71037dfbd98420429"},
    };
    // Failures are labelled by message length, since printing the message itself would be
    // unreadable.
    for (const Vector& v : vectors) {
        SCOPED_TRACE(testing::Message() << v.message.size() << " bytes");
        if (v.sha256) {
            EXPECT_EQ(content::sha256_hex(content::sha256(bytes_of(v.message))), v.sha256);
            // The portable SHA-256 code is also checked directly, so it meets the same vectors as
            // the default sha256.
            EXPECT_EQ(content::sha256_hex(content::detail::sha256_portable(bytes_of(v.message))), v.sha256);
        }
        if (v.sha512) {
            EXPECT_EQ(content::sha512_hex(content::sha512(bytes_of(v.message))), v.sha512);
        }
    }
}

// The processor's SHA extensions, when present, against the portable code
// over every length across several blocks.
TEST(ContentDigest, AcceleratedAndPortableAgree) {
    std::string message;
    // Each pass checks the current message and then appends one byte, covering lengths 0 to 299;
    // length * 37 + 11 varies the byte value from one position to the next.
    for (int length = 0; length < 300; ++length) {
        EXPECT_EQ(content::sha256(bytes_of(message)), content::detail::sha256_portable(bytes_of(message)))
            << length << " bytes";
        message += static_cast<char>(length * 37 + 11);
    }
}

class ContentFile : public testing::Test {
protected:
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before it is hashed; binary mode keeps the bytes unchanged.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    testsupport::ScratchDirectory dir_{"content"};
};

// A million bytes crosses many 65,536-byte reads and ends mid-chunk.
TEST_F(ContentFile, FileDigestEqualsSpanDigest) {
    const std::string million(1000000, 'a');
    const auto path = write("big.bin", million);
    // error starts non-empty so that success is seen to clear it.
    std::string error = "stale";
    const auto digest = content::sha256_file(path, error);
    ASSERT_TRUE(digest);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(content::sha256_hex(*digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    const auto wide = content::sha512_file(path, error);
    ASSERT_TRUE(wide);
    // sha512_file must give the same digest as hashing the whole string in memory.
    EXPECT_EQ(*wide, content::sha512(bytes_of(million)));

    // An empty file must hash like an empty span.
    const auto empty = content::sha256_file(write("empty.bin", ""), error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, content::sha256({}));
}

// A failed digest is an empty optional, and error names the algorithm and the path.
TEST_F(ContentFile, FailuresNameThePath) {
    std::string error;
    const auto missing = dir_ / "missing.bin";
    EXPECT_FALSE(content::sha256_file(missing, error));
    EXPECT_EQ(error, "cannot open file for SHA-256: " + missing.string());
    EXPECT_FALSE(content::sha512_file(missing, error));
    EXPECT_EQ(error, "cannot open file for SHA-512: " + missing.string());

    // A directory may fail at open or at its first read depending on the platform, so either
    // message is accepted.
    EXPECT_FALSE(content::sha256_file(dir_.path(), error));
    EXPECT_TRUE(error == "cannot open file for SHA-256: " + dir_.path().string() ||
                error == "cannot read file for SHA-256: " + dir_.path().string())
        << error;
}

}  // namespace
