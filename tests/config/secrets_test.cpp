/*
 * Checks the escaping of INI values, the sealing of stored passwords and the rules for the key
 * that seals them. SealPassword and OpenStoredPassword form a pair, and the second also reads the
 * older form, which is scrambled first and escaped afterwards. Sealing needs a key, from an
 * environment variable or from a key file, so the tests write that file before they seal. The
 * fixture clears the variables around each test because they belong to the whole process.
 */
#include "config_test_support.h"

#include "config/c_SettingsSecrets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class Secrets : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        // The variable goes before the key file, so a value from the calling shell would hide the
        // file under test.
        unsetenv("NIM_SETTINGS_KEY");
        KeyFile = Root + "/keys/settings.key";
        setenv("NIM_SETTINGS_KEY_FILE", KeyFile.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("NIM_SETTINGS_KEY_FILE");
        unsetenv("NIM_SETTINGS_KEY");
        unsetenv("NIM_SCRAMBLE_KEY");
        ConfigEnvironment::TearDown();
    }
    // The key is hex text with a line end, which the reader has to accept. The mode is set by
    // chmod afterwards, so the umask has no influence on it.
    void WriteKeyFile(mode_t mode) {
        WriteFile(KeyFile, std::string(kKeyHex) + "\n");
        chmod(KeyFile.c_str(), mode);
    }
    std::string KeyFile;
};

}  // namespace

TEST(SettingsText, EscapesRoundTripEveryByte) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    const std::string escaped = EscapeSettingText(all);
    EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);  // one INI line
    EXPECT_EQ(UnescapeSettingText(escaped), all);
    // Control bytes are written with two hex digits. Unescaping takes at most two, so a digit that
    // follows in the text is not drawn into the escape.
    EXPECT_EQ(EscapeSettingText(std::string("a\"b\\c\x01\x1f", 7)), "a\\\"b\\\\c\\x01\\x1f");
}

TEST(SettingsText, UnescapeKeepsWhatIsNoEscape) {
    struct Case {
        std::string In, Out;
    };
    // A hex escape ends after two digits or at the first other character: \x414 is 41, the letter
    // A, and then a plain 4. Octal 101 is 65, again A. A backslash that begins no known escape
    // stays in the text.
    const Case cases[] = {
        {"\\x4q", std::string("\x04q", 2)},
        {"\\q", "\\q"},
        {"ab\\", "ab\\"},
        {"\\x", "\\x"},
        {"\\xg", "\\xg"},
        {"\\101\\7", std::string("A\x07", 2)},
        {"\\'\\?", "'?"},
        {"\\x414", "A4"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnescapeSettingText(c.In), c.Out) << c.In;
}

TEST_F(Secrets, LegacyScrambledValueReadsAndIsRewrittenSealed) {
    const std::string password = "p\"a\\s\x05w\xE4rd";
    const std::string legacy = EscapeSettingText(ScrambleString(password));
    EXPECT_EQ(ScrambleString(ScrambleString(password)), password);
    // No key file exists yet at this point: old values must open without a settings key.
    EXPECT_EQ(OpenStoredPassword(legacy), password);

    WriteKeyFile(0600);
    const std::string sealed = SealPassword(password);
    EXPECT_TRUE(IsSealedPassword(sealed));
    EXPECT_EQ(sealed.find(password), std::string::npos);
    EXPECT_EQ(sealed.find(kKeyHex), std::string::npos);
    EXPECT_NE(SealPassword(password), sealed);  // a fresh nonce each time
    EXPECT_EQ(OpenStoredPassword(sealed), password);
    // An empty password stays empty instead of being sealed.
    EXPECT_EQ(SealPassword(""), "");
}

TEST_F(Secrets, TamperedOrForeignSealedValuesDoNotOpen) {
    WriteKeyFile(0600);
    std::string sealed = SealPassword("secret");
    std::string tampered = sealed;
    const size_t inCiphertext = std::string(kSealedPrefix).size() + 20;  // beyond the nonce
    // The nonce makes the sealed text differ from run to run, so a fixed letter might happen to be
    // there already. Choosing between two guarantees a change.
    tampered[inCiphertext] = tampered[inCiphertext] == 'A' ? 'B' : 'A';
    EXPECT_THROW(OpenStoredPassword(tampered), ESettingsSecretError);
    EXPECT_THROW(OpenStoredPassword(std::string(kSealedPrefix) + "!!"), ESettingsSecretError);
    // Only the first byte differs from the key the value was sealed with.
    setenv("NIM_SETTINGS_KEY", "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1);
    EXPECT_THROW(OpenStoredPassword(sealed), ESettingsSecretError);  // another key
}

TEST_F(Secrets, KeyMustBeWellFormedAndPrivate) {
    EXPECT_THROW(SettingsKey(), ESettingsSecretError);  // none
    WriteKeyFile(0644);
    // A try block rather than EXPECT_THROW, because the message has to be examined as well.
    try {
        SettingsKey();
        ADD_FAILURE() << "a key open to others was used";
    } catch (const ESettingsSecretError& e) {
        EXPECT_EQ(std::string(e.what()).find(kKeyHex), std::string::npos);  // errors never show the key
    }
    WriteKeyFile(0640);
    EXPECT_EQ(SettingsKey()[31], 0x1f);
    // A malformed variable is an error even though a good key file is present; there is no falling
    // back to the file.
    setenv("NIM_SETTINGS_KEY", "12", 1);
    EXPECT_THROW(SettingsKey(), ESettingsSecretError);
    setenv("NIM_SETTINGS_KEY", kKeyHex, 1);
    // With the file gone, the key can only have come from the variable.
    std::filesystem::remove(KeyFile);
    EXPECT_EQ(SettingsKey()[1], 0x01);
}

// Only a key file that nobody but the process's user (and root) can have written is used.
TEST_F(Secrets, TheKeyFileMustBeTheUsersOwnInAFolderOthersCannotWrite) {
    const std::string folder = Root + "/keys";
    struct Case {
        const char* What;
        std::function<void()> Prepare;
        bool Used;
    };
    const Case cases[] = {
        {"private file in a private folder", [] {}, true},
        {"file its group may read", [&] { chmod(KeyFile.c_str(), 0640); }, true},
        {"file its group may write", [&] { chmod(KeyFile.c_str(), 0620); }, false},
        {"file of another user", [&] { ASSERT_EQ(chown(KeyFile.c_str(), 65534, -1), 0); }, false},
        {"folder anyone may write", [&] { chmod(folder.c_str(), 0777); }, false},
        {"folder anyone may write, with sticky bit", [&] { chmod(folder.c_str(), 01777); }, false},
        {"folder its group may write", [&] { chmod(folder.c_str(), 0770); }, false},
        {"folder of another user", [&] { ASSERT_EQ(chown(folder.c_str(), 65534, -1), 0); }, false},
        {"link to a file in a folder anyone may write", [&] {
             // The link itself lies in the private folder; what counts is the folder that holds
             // the real file.
             std::filesystem::create_directories(Root + "/open");
             chmod((Root + "/open").c_str(), 0777);
             std::filesystem::rename(KeyFile, Root + "/open/settings.key");
             std::filesystem::create_symlink(Root + "/open/settings.key", KeyFile);
         }, false},
        {"pipe", [&] {
             // Opening a FIFO for reading normally waits for a writer, and none comes here, so the
             // reader must refuse it without blocking.
             std::filesystem::remove(KeyFile);
             ASSERT_EQ(mkfifo(KeyFile.c_str(), 0600), 0);
         }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh folder and file, since the one before may have changed
        // owners and modes or left a link.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(Root + "/open");
        std::filesystem::create_directories(folder);
        chmod(folder.c_str(), 0700);
        WriteKeyFile(0600);
        c.Prepare();
        if (c.Used) {
            EXPECT_NO_THROW(SettingsKey()) << c.What;
        } else {
            EXPECT_THROW(SettingsKey(), ESettingsSecretError) << c.What;
        }
    }
    // The user is the process's: a file root owns is not the key of another user's process, while
    // a folder root owns may hold that user's file.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0755);
    WriteKeyFile(0600);
    // The user id is passed in, so the test can judge the file as user 1234 without changing its
    // own identity.
    EXPECT_THROW(ReadSettingsKeyFile(KeyFile, 1234), ESettingsSecretError);
    ASSERT_EQ(chown(KeyFile.c_str(), 1234, -1), 0);
    EXPECT_EQ(ReadSettingsKeyFile(KeyFile, 1234)[31], 0x1f);
}

TEST_F(Secrets, ScrambleKeyAndAdminDefaultAreSettings) {
    EXPECT_EQ(ScrambleKey(), kDefaultScrambleKey);
    setenv("NIM_SCRAMBLE_KEY", "0x3C", 1);
    EXPECT_EQ(ScrambleKey(), 0x3C);
    EXPECT_EQ(OpenStoredPassword(EscapeSettingText(ScrambleString("abc", 0x3C))), "abc");
    // 300 does not fit into one byte and has to be refused, not cut down to 44.
    setenv("NIM_SCRAMBLE_KEY", "300", 1);
    EXPECT_THROW(ScrambleKey(), ESettingsSecretError);
    EXPECT_EQ(DefaultAdminPassword(), kDefaultAdminPassword);
}
