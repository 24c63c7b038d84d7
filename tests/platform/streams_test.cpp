// Memory and file streams: positions past the end, size changes, short reads and open errors.

#include "platform/streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Expects an empty stream open for both reading and writing, and leaves it 4 bytes long. `what`
// goes into each failure message to tell which kind of stream broke.
void ExerciseStream(TStream& s, const std::string& what) {
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6) << what;
    EXPECT_EQ(s.Size(), 6) << what;
    s.SetPosition(8);  // past the end: a write fills the gap with zeros
    s.WriteBuffer("z", 1);
    char buf[16] = {};
    s.SetPosition(0);
    // Six letters, two zero bytes and the z make 9, so a request for 16 returns a short count
    // instead of throwing. The expected string needs its explicit length because of the zeros
    // inside it.
    EXPECT_EQ(s.Read(buf, 16), 9) << what;
    EXPECT_EQ(std::string(buf, 9), std::string("abcdef\0\0z", 9)) << what;
    EXPECT_EQ(s.Read(buf, 4), 0) << what;  // at the end
    s.SetPosition(7);
    s.SetSize(4);  // the position follows a cut below it
    EXPECT_EQ(s.Position(), 4) << what;
    EXPECT_EQ(s.Size(), 4) << what;
    // Two bytes remain from position 2 of 4. Read would return 2 here, but ReadBuffer delivers the
    // full count or throws.
    s.SetPosition(2);
    try {
        s.ReadBuffer(buf, 3);
        ADD_FAILURE() << what;
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error") << what;
    }
    s.SetPosition(1);
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "bcd") << what;
}

}  // namespace

TEST(Streams, MemoryAndFileStreamsBehaveAlike) {
    TMemoryStream memory;
    ExerciseStream(memory, "memory");
    const fs::path dir = fs::temp_directory_path() / ("nim-streams-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // CreateNew needs a folder without s.bin, hence the process id in its name. The block ends
        // the stream's exclusive hold on the file before s.bin is used again below.
        TFileStream file((dir / "s.bin").string(), FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateNew);
        ExerciseStream(file, "file");
    }
    try {
        TFileStream missing((dir / "none.bin").string(), FileAccess::Read, FileShare::Read);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(e.Message(), "Cannot open file \"" + (dir / "none.bin").string() + "\". " +
                                   SysErrorMessage(ERROR_FILE_NOT_FOUND));
    }
    // s.bin is still there from the block above, so CreateNew has to fail even though the file
    // could be opened for reading.
    EXPECT_THROW(TFileStream((dir / "s.bin").string(), FileAccess::Read, FileShare::Read, FileDisposition::CreateNew),
                 EFCreateError);
    fs::remove_all(dir);
}
