// The AES-128-ECB buffer cipher and the "AES" envelope, with the key read from its setting.

#include "foundation/AesEnvelope.h"
#include "foundation/CRCLib.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The FIPS-197 example key 00 01 .. 0F in the Windows folder's cipher settings.
class AesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cipher finds its settings file through this variable, so it must be set before the
        // first cipher call of a test.
        setenv("NIM_WINDOWS_DIR", Dir.Path.c_str(), 1);
        WriteFile(Dir / kAesKeyFile, "[Cipher]\r\nAesKey=000102030405060708090a0b0C0D0E0F\r\n");
    }
    void TearDown() override { unsetenv("NIM_WINDOWS_DIR"); }

    // An envelope of `plain` with the given header fields (crc 1 stands for the right CRC).
    static std::string Envelope(const std::string& plain, uint32_t crc, uint32_t plainLength) {
        // Builds the envelope the way the reader expects it: a 16-byte header, then the
        // zero-padded ciphertext. The header fields are taken as given, so a test can make them
        // contradict the data.
        std::string cipher = plain;
        // Rounds up to whole blocks: 24 bytes become (24 + 15) / 16 * 16 = 32, and 5 become 16.
        cipher.resize((plain.size() + 15) / 16 * 16, '\0');
        AesEncryptBuffer(cipher.data(), static_cast<int32_t>(cipher.size()));
        // The CRC covers the plain text without its padding.
        if (crc == 1) crc = CalcCrc32(plain.data(), plain.size());
        std::string header(16, '\0');
        // Four bytes, so the terminating zero of the literal belongs to the magic.
        std::memcpy(header.data(), "AES", 4);
        for (int i = 0; i < 4; ++i) {
            // Both numbers are stored lowest byte first, the CRC at offset 4 and the length at
            // offset 8; the last four header bytes stay zero.
            header[4 + i] = static_cast<char>(crc >> (8 * i));
            header[8 + i] = static_cast<char>(plainLength >> (8 * i));
        }
        return header + cipher;
    }

    static std::unique_ptr<TMemoryStream> Stream(const std::string& bytes) {
        auto s = std::make_unique<TMemoryStream>();
        s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing leaves the position at the end, and deciphering starts at the current position.
        s->SetPosition(0);
        return s;
    }

    TempDir Dir;
};

}  // namespace

TEST_F(AesTest, KnownAnswerAndInPlaceRoundTrip) {
    uint8_t block[16];
    // Gives 00 11 22 .. FF, the plaintext that belongs to the FIPS-197 example key.
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i * 0x11);
    AesEncryptBuffer(block, 16);
    const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                  0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(std::memcmp(block, expected, 16), 0);

    // A 64-byte password field: each block on its own (ECB), restored by deciphering.
    char password[64] = {};
    // Only the first 12 bytes are set, so blocks 1 to 3 of the field hold nothing but zeros.
    std::memcpy(password, "s\0e\0c\0r\0e\0t\0", 12);
    char copy[64];
    std::memcpy(copy, password, 64);
    AesEncryptBuffer(password, 64);
    EXPECT_NE(std::memcmp(password, copy, 64), 0);
    EXPECT_EQ(std::memcmp(password + 16, password + 32, 16), 0);  // equal zero blocks, equal ciphertext
    AesDecryptBuffer(password, 64);
    EXPECT_EQ(std::memcmp(password, copy, 64), 0);

    AesEncryptBuffer(password, 0);  // nothing to do
    AesEncryptBuffer(password, -5);
    EXPECT_EQ(std::memcmp(password, copy, 64), 0);
    // 20 is more than one block but not a multiple of 16; a partial block raises instead of being
    // padded.
    EXPECT_THROW(AesEncryptBuffer(password, 20), EAesError);
}

TEST_F(AesTest, KeyComesOnlyFromItsSetting) {
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"no key", "[Cipher]\r\n"},
        {"too short", "[Cipher]\r\nAesKey=0001\r\n"},
        {"not hexadecimal", "[Cipher]\r\nAesKey=009455823664924803047b5m5k1g3x1j\r\n"},
    };
    char block[16] = {};
    for (const Case& c : cases) {
        // Replaces the valid key from SetUp. The call below must fail even if an earlier test in
        // the same process has used a good key, so a key must not outlive its setting.
        WriteFile(Dir / kAesKeyFile, c.file);
        // Caught by hand rather than with EXPECT_THROW, because the message is examined too. Both
        // the short and the non-hexadecimal key text contain "0001".
        try {
            AesEncryptBuffer(block, 16);
            ADD_FAILURE() << c.what;
        } catch (const EAesError& e) {
            EXPECT_EQ(std::string(e.what()).find("0001"), std::string::npos) << "the key text is never shown";
        }
    }
}

TEST_F(AesTest, EnvelopeRoundTripsIntoMemoryAndFileStreams) {
    const std::string plain = "Edition record: ZEQ 3300";  // 24 bytes: two blocks, 8 of padding
    auto source = Stream("PRE" + Envelope(plain, 1, 24));
    // The envelope begins behind "PRE": reading must start at the current position, not at 0. The
    // count 0 passed below takes everything up to the end.
    source->SetPosition(3);
    TMemoryStream dest;
    dest.WriteBuffer("xyz-tail-bytes", 14);
    // Output goes to position 3, over the old tail. The two blocks would reach 3 + 32 = 35, but
    // the stream must end at 3 + 24 = 27, and the position returns to 3.
    dest.SetPosition(3);
    ASSERT_TRUE(AesDecryptStream(source.get(), &dest, 0));
    EXPECT_EQ(std::string(dest.View()), "xyz" + plain);  // cut behind the plain text
    EXPECT_EQ(dest.Position(), 3);

    // A CRC of 0 is not checked; a length below the block gives the first bytes.
    auto five = Stream(Envelope("Hello", 0, 5));
    TMemoryStream out;
    ASSERT_TRUE(AesDecryptStream(five.get(), &out, 0));
    EXPECT_EQ(std::string(out.View()), "Hello");

    // File streams are checked as well.
    WriteFile(Dir / "env.bin", Envelope(plain, 1, 24));
    TFileStream file(Dir / "env.bin", FileAccess::Read, FileShare::Read);
    TFileStream target(Dir / "plain.bin", FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways);
    // The count covers the ciphertext alone, without the header: 24 bytes of plain text make 32.
    ASSERT_TRUE(AesDecryptStream(&file, &target, 32));
    EXPECT_EQ(testsupport::ReadFile(Dir / "plain.bin"), plain);
    WriteFile(Dir / "bad.bin", Envelope(plain, 0x12345678, 24));
    TFileStream bad(Dir / "bad.bin", FileAccess::Read, FileShare::Read);
    TFileStream target2(Dir / "plain2.bin", FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateAlways);
    EXPECT_FALSE(AesDecryptStream(&bad, &target2, 0));
    EXPECT_EQ(target2.Size(), 0);
}

TEST_F(AesTest, DamagedEnvelopesAreRefusedWithoutTouchingTheTarget) {
    // 40 bytes are padded to 48, so the cases below accept no length above 48 and none that would
    // fit into 32.
    const std::string plain(40, 'p');  // three blocks
    const std::string good = Envelope(plain, 1, 40);
    std::string wrongMagic = good;
    wrongMagic[2] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
        int32_t count;
    } falseCases[] = {
        {"16 bytes only", good.substr(0, 16), 0},
        {"wrong magic", wrongMagic, 0},
        {"CRC off", Envelope(plain, 0xDEADBEEF, 40), 0},
        {"plain length larger than the ciphertext", Envelope(plain, 0, 49), 0},
        {"plain length a whole block shorter", Envelope(plain, 0, 32), 0},
        {"plain length huge", Envelope(plain, 0, 0xFFFFFFF0u), 0},
        {"plain length 0", Envelope(plain, 0, 0), 0},
    };
    for (const Case& c : falseCases) {
        auto source = Stream(c.bytes);
        TMemoryStream dest;
        EXPECT_FALSE(AesDecryptStream(source.get(), &dest, c.count)) << c.what;
        EXPECT_EQ(dest.Size(), 0) << c.what;
    }
    auto source = Stream(good);
    // A missing stream gives false, not an exception; the good source merely fills the other
    // argument.
    EXPECT_FALSE(AesDecryptStream(nullptr, source.get(), 0));
    EXPECT_FALSE(AesDecryptStream(source.get(), nullptr, 0));

    // A wrong size or count raises, whereas damaged content above returns false. The count -16 is
    // a multiple of 16, so its sign needs a check of its own. 64 is whole blocks as well, but only
    // 48 bytes follow the header, so the read itself fails, with a different exception type.
    struct Raise {
        const char* what;
        std::string bytes;
        int32_t count;
        bool readError;
    } raiseCases[] = {
        {"ciphertext not whole blocks", good + "x", 0, false},
        {"count not whole blocks", good, 20, false},
        {"negative count", good, -16, false},
        {"count beyond the source", good, 64, true},
    };
    for (const Raise& c : raiseCases) {
        auto s = Stream(c.bytes);
        TMemoryStream dest;
        if (c.readError)
            EXPECT_THROW(AesDecryptStream(s.get(), &dest, c.count), EReadError) << c.what;
        else
            EXPECT_THROW(AesDecryptStream(s.get(), &dest, c.count), EAesError) << c.what;
        // The target must still be empty after an exception, so nothing may be left in it from a
        // failed call.
        EXPECT_EQ(dest.Size(), 0) << c.what;
    }
}
