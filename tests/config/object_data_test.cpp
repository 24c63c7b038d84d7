// The settings file frame of a project folder, shown with the project text data: conversion of the
// old text file, load only on change, save under the whole-file lock, the change test, and the
// value helpers.

#include "config/c_ObjectData.h"
#include "config_test_support.h"
#include "foundation/LockingStream.h"
#include "foundation/TextHelpers.h"
#include "platform/file_lock.h"
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <random>
#include <stdexcept>

namespace {

using configtest::ReadFile;
using configtest::WriteFile;

// Gives each test an empty project folder and a lock that gives up soon: one try of 50 ms in a
// single pass, so that a test with a held lock fails fast instead of waiting. The timings and the
// silent flag are process-wide and are put back in TearDown.
class ObjectDataTest : public configtest::ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        UseCommandLinePath(SystemPath);
        Project = Root + "/proj/";
        std::filesystem::create_directories(Project);
        SavedTimings = LockStreamTimings;
        LockStreamTimings.Tries = 1;
        LockStreamTimings.TryWaitMs = 50;
        LockStreamTimings.MaxPasses = 1;
        SilentLockFailure = true;
    }
    void TearDown() override {
        LockStreamTimings = SavedTimings;
        SilentLockFailure = false;
        ConfigEnvironment::TearDown();
    }
    // Tests write and read the settings file directly under this name, past the class under test.
    std::string Ini() const { return Project + "ObjectData.Ini"; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Project + name); }

    std::string Project;
    TLockStreamTimings SavedTimings;
};

// The text data with a writer that can be made to fail part-way.
class FailingTextData : public TProjectTextData {
public:
    using TProjectTextData::TProjectTextData;
    bool FailWrite = false;

protected:
    // Erases the section and leaves half a value behind before it throws, so a save that wrote the
    // INI in spite of the error would be seen in the file. Without the failure the base class goes
    // on and replaces "half" by the real leader.
    void WriteToIni(TVxCustomMemIniFile& ini) override {
        ini.EraseSection("Common");
        ini.WriteString("Common", "Leader", "half");
        if (FailWrite) throw Exception("writer failed");
        TProjectTextData::WriteToIni(ini);
    }
};

// The text data with a reader that stops part-way, as a value the host refuses once stopped it.
class StoppingTextData : public TProjectTextData {
public:
    using TProjectTextData::TProjectTextData;
    bool StopRead = true;

protected:
    // The base class has read the values by the time this throws. The load must still count as
    // failed, even though the fields look filled.
    void ReadFromIni(TVxCustomMemIniFile& ini) override {
        TProjectTextData::ReadFromIni(ini);
        if (StopRead) throw Exception("value refused");
    }
};

TEST_F(ObjectDataTest, OldTextFileIsConvertedOnceAndPutAside) {
    WriteFile(Project + "OBJEKTTXT.DAT", "Meier\r\nLine 1\r\nLine 2\r\n");
    // An earlier backup is in the way, and the conversion is expected to replace it.
    WriteFile(Project + "OBJEKTTXT.bak", "older backup");
    TProjectTextData data(false);
    // The path is given without its closing slash; Path() returns it with one.
    data.SetPath(Project.substr(0, Project.size() - 1));
    EXPECT_TRUE(data.LastResult());
    EXPECT_EQ(data.Path(), Project);
    // The first line of the old file is the leader, and the lines after it form the description.
    EXPECT_EQ(data.ProjektLeiter(), "Meier");
    EXPECT_EQ(data.Beschreibung(), (TStrings{"Line 1", "Line 2"}));
    EXPECT_FALSE(Exists("OBJEKTTXT.DAT"));
    EXPECT_EQ(ReadFile(Project + "OBJEKTTXT.bak"), "Meier\r\nLine 1\r\nLine 2\r\n");
    EXPECT_EQ(ReadFile(Ini()),
              "[Globals]\r\nFileTyp=ObjectData\r\n\r\n"
              "[Common]\r\nLeader=Meier\r\nDescription=\"Line 1\",\"Line 2\"\r\n\r\n");

    // A second object reads the settings file; no old file is looked at again.
    TProjectTextData again(false);
    again.SetPath(Project);
    EXPECT_EQ(again.ProjektLeiter(), "Meier");
    EXPECT_EQ(again.Beschreibung(), (TStrings{"Line 1", "Line 2"}));
}

TEST_F(ObjectDataTest, ReadOnlyObjectReadsTheOldFileAndWritesNothing) {
    WriteFile(Project + "OBJEKTTXT.DAT", "Meier\r\nLine 1\r\n");
    TProjectTextData data(true);
    data.SetPath(Project);
    EXPECT_EQ(data.ProjektLeiter(), "Meier");
    // The old file keeps its name, so a later object that may write can still convert it.
    EXPECT_TRUE(Exists("OBJEKTTXT.DAT"));
    EXPECT_FALSE(Exists("ObjectData.Ini"));
    EXPECT_FALSE(Exists("OBJEKTTXT.bak"));
}

// A writable object creates the file, with an empty Leader but no Description key, and reports
// success. A read-only one has nothing to read, may not create anything and reports failure.
TEST_F(ObjectDataTest, EmptyFolderGetsDefaultsWhenWritable) {
    TProjectTextData writable(false);
    writable.SetPath(Project);
    EXPECT_TRUE(writable.LastResult());
    EXPECT_EQ(ReadFile(Ini()), "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nLeader=\r\n\r\n");

    std::filesystem::remove(Ini());
    TProjectTextData readOnly(true);
    readOnly.SetPath(Project);
    EXPECT_FALSE(readOnly.LastResult());
    EXPECT_FALSE(Exists("ObjectData.Ini"));
}

TEST_F(ObjectDataTest, LoadReadsOnlyWhenTheFileChanged) {
    WriteFile(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n[Common]\r\nLeader=A\r\n");
    TProjectTextData data(false);
    data.SetPath(Project);
    ASSERT_EQ(data.ProjektLeiter(), "A");
    // Set in memory and not saved: if Load read the file again, this value would be overwritten,
    // so it shows whether a read took place.
    data.SetProjektLeiter("held");
    data.Load();
    EXPECT_EQ(data.ProjektLeiter(), "held") << "an unchanged file is not read again";
    // Rewritten at once, within the stamp's resolution.
    ASSERT_EQ(ReplaceFileContent(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n[Common]\r\nLeader=B\r\n"), 0u);
    // The two texts differ in one letter and have the same length, so neither the size nor a
    // coarse time stamp shows the change; it must be noticed all the same.
    data.Load();
    EXPECT_EQ(data.ProjektLeiter(), "B");
}

TEST_F(ObjectDataTest, ASettingsFileReadPartWayIsReportedEveryTimeAndNotSaved) {
    const std::string content = "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nLeader=Meier\r\n\r\n";
    WriteFile(Ini(), content);
    StoppingTextData data(false);
    data.SetPath(Project);
    EXPECT_FALSE(data.LastResult());
    EXPECT_FALSE(data.Load());  // the file is unchanged: the same answer
    data.SetProjektLeiter("Schulz");
    // Refused because the fields may be incomplete after the broken read, and saving them would
    // replace good values in the file. The error text names the failed read as the reason.
    EXPECT_FALSE(data.Save());
    EXPECT_EQ(data.LastErrorString(), kObjectDataReadFailedText);
    EXPECT_EQ(ReadFile(Ini()), content);
    // Once read whole, it saves again.
    data.StopRead = false;
    // The text must change, since an unchanged file would not be read again and the earlier
    // failure would be repeated. The added section is enough for that.
    WriteFile(Ini(), content + "[Other]\r\nKey=1\r\n\r\n");
    EXPECT_TRUE(data.Load());
    data.SetProjektLeiter("Schulz");
    EXPECT_TRUE(data.Save());
}

TEST_F(ObjectDataTest, SaveWritesOneGlobalsSectionFirstAndKeepsOtherSections) {
    WriteFile(Ini(),
              "; comment\r\n[Counter]\r\nL=12\r\n[Globals]\r\nFileTyp=Other\r\n[Common]\r\nObject=P1\r\n"
              "Description=x\r\n[Globals]\r\nStray=1\r\n");
    TProjectTextData data(false);
    // The loaded file has two [Globals] sections, a foreign type, a comment and a section of
    // another owner. The save leaves one [Globals] at the top and drops the comment and the stray
    // key, while Counter and the key Object survive.
    data.SetPath(Project);
    data.SetProjektLeiter("Meier");
    // An empty description removes its key from the file, instead of leaving the old "x" behind.
    data.Beschreibung().clear();
    ASSERT_TRUE(data.Save()) << data.LastErrorString();
    EXPECT_EQ(ReadFile(Ini()),
              "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Counter]\r\nL=12\r\n\r\n"
              "[Common]\r\nObject=P1\r\nLeader=Meier\r\n\r\n");
    // After a save the snapshot equals the written file, so the object does not take its own
    // change for someone else's.
    EXPECT_FALSE(data.Updated());
}

TEST_F(ObjectDataTest, DescriptionWithCommasAndBlanksSurvivesSaveAndLoad) {
    TProjectTextData data(false);
    data.SetPath(Project);
    // Items with a comma, quotes and no text at all; each would be split, cut or lost if the line
    // were joined without quoting.
    data.Beschreibung() = {"a, b", "say \"hi\"", "", "plain"};
    ASSERT_TRUE(data.Save());
    TProjectTextData back(false);
    back.SetPath(Project);
    EXPECT_EQ(back.Beschreibung(), data.Beschreibung());
}

TEST_F(ObjectDataTest, FailedWriterWritesNothingAndKeepsModified) {
    const std::string stored = "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nObject=P1\r\nLeader=Meier\r\n\r\n";
    WriteFile(Ini(), stored);
    FailingTextData data(false);
    data.SetPath(Project);
    // Marked before the failing save, to show that the mark stays and a later save still knows
    // that there is something to write.
    data.SetModified(true);
    data.FailWrite = true;
    // The writer works on the INI in memory. As it throws before the file is replaced, the stored
    // text stays complete, and the message of the exception becomes the error string.
    EXPECT_FALSE(data.Save());
    EXPECT_FALSE(data.LastResult());
    EXPECT_EQ(data.LastErrorString(), "writer failed");
    EXPECT_TRUE(data.Modified());
    EXPECT_EQ(ReadFile(Ini()), stored);
}

TEST_F(ObjectDataTest, FailedFileWriteIsReportedAsFailure) {
    TProjectTextData data(false);
    data.SetPath(Project);
    // SetPath has created the settings file in the empty folder, so it must go before a folder can
    // take its name.
    std::filesystem::remove(Ini());
    std::filesystem::create_directory(Ini());  // the name is taken by a folder: the rename fails
    data.SetModified(true);
    EXPECT_FALSE(data.Save());
    EXPECT_NE(data.LastErrorString(), "");
    EXPECT_TRUE(data.Modified());
}

TEST_F(ObjectDataTest, SaveFailsWhileAnotherHandleHoldsTheLock) {
    const std::string stored = "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nLeader=A\r\n\r\n";
    WriteFile(Ini(), stored);
    TProjectTextData data(false);
    data.SetPath(Project);
    // A handle of its own, opened apart from the one used by the save, so that its lock stands
    // against the save although both are in one process.
    const int other = ::open(Ini().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(LockFileRange(other, 0, 1), 0u);
    data.SetProjektLeiter("B");
    EXPECT_FALSE(data.Save());
    EXPECT_EQ(data.LastErrorString(), kObjectDataLockFailedText);
    EXPECT_EQ(ReadFile(Ini()), stored);
    ::close(other);
    // Closing the other handle released its lock, so the same object can save now without being
    // loaded again.
    EXPECT_TRUE(data.Save());
}

TEST_F(ObjectDataTest, NestedFileLockLocksOnceAndEmptyFileIsLockedToo) {
    // The locked byte 0 lies behind the end of an empty file; a lock may cover bytes that do not
    // exist yet.
    WriteFile(Ini(), "");
    TProjectTextData data(true);
    data.SetPath(Project);
    TVxFileStream stream(Ini(), TVxFileStream::kModeReadWrite);
    const int other = ::open(Ini().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // Tries the lock through the second handle and gives it back at once, so that asking does not
    // itself block the steps after it.
    auto othersCanLock = [&] {
        if (LockFileRange(other, 0, 1) != 0) return false;
        UnlockFileRange(other, 0, 1);
        return true;
    };
    // The result is the nesting depth: 0 without a stream, then 1 and 2. Ending counts down again,
    // and the file is unlocked on the step from 1 to 0. Each begin that succeeded therefore needs
    // its own end.
    EXPECT_EQ(data.BeginFileLock(nullptr), 0);
    EXPECT_EQ(data.BeginFileLock(&stream), 1);
    EXPECT_FALSE(othersCanLock());
    EXPECT_EQ(data.BeginFileLock(&stream), 2);
    EXPECT_EQ(data.EndFileLock(&stream, 1), 1);
    EXPECT_FALSE(othersCanLock()) << "the inner end leaves the lock";
    EXPECT_EQ(data.EndFileLock(&stream, 1), 0);
    EXPECT_TRUE(othersCanLock());

    // A lock held elsewhere: the depth stays 0.
    ASSERT_EQ(LockFileRange(other, 0, 1), 0u);
    // A result of 0 tells the caller that it does not hold the lock, so no EndFileLock follows
    // here.
    EXPECT_EQ(data.BeginFileLock(&stream), 0);
    ::close(other);
}

// A process saves while another holds the lock and replaces the file: the save waits, then works on
// the replaced file and keeps what the holder wrote.
TEST_F(ObjectDataTest, SaveWaitingForTheLockSeesTheFileTheHolderWrote) {
    WriteFile(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Counter]\r\nL=1\r\n\r\n");
    TProjectTextData holder(true);
    holder.SetPath(Project);
    int32_t length = 0;
    // The returned stream holds the lock; it must stay open until EndFileLock, which needs the
    // length given back here.
    std::unique_ptr<TVxFileStream> locked = holder.LockIniFile(length);
    ASSERT_TRUE(locked);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Changed in the child's copy of the memory, so the parent keeps the short times. The long
        // wait covers the time until the holder lets go.
        LockStreamTimings.Tries = 1;
        LockStreamTimings.TryWaitMs = 20000;
        TProjectTextData saver(false);
        saver.SetPath(Project);
        saver.SetProjektLeiter("child");
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        // Leaves without running destructors or the teardown, which would delete the folder the
        // parent is still using. The result of the save travels in the exit code.
        _exit(saver.Save() ? 0 : 1);
    }
    // The read blocks until the child has sent its byte.
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::usleep(100000);  // the child is waiting for the lock (either order gives the same file)
    // The replacement puts a new file under the name while the child may already have the old one
    // open. A save that went on with the old handle or the old text would bring back L=1; the
    // expected file has both L=2 and the child's leader.
    ASSERT_EQ(ReplaceFileContent(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Counter]\r\nL=2\r\n\r\n"), 0u);
    holder.EndFileLock(locked.get(), length);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checking WIFEXITED first matters, as the exit code means nothing for a child ended by a
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(Ini()),
              "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Counter]\r\nL=2\r\n\r\n[Common]\r\nLeader=child\r\n\r\n");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(ObjectDataTest, OldFileBesideTheSettingsFileIsNotConvertedAgain) {
    // A conversion whose renaming failed left the old file; the settings file was changed since.
    WriteFile(Project + "OBJEKTTXT.DAT", "Old\r\nline\r\n");
    const std::string settings = "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nLeader=New\r\n\r\n";
    WriteFile(Ini(), settings);
    TProjectTextData data(false);
    data.SetPath(Project);
    EXPECT_TRUE(data.LastResult());
    // The settings file already has the texts, so its value wins and the old file is merely
    // renamed to the backup.
    EXPECT_EQ(data.ProjektLeiter(), "New");
    EXPECT_EQ(ReadFile(Ini()), settings);
    EXPECT_FALSE(Exists("OBJEKTTXT.DAT"));
    EXPECT_EQ(ReadFile(Project + "OBJEKTTXT.bak"), "Old\r\nline\r\n");
}

TEST_F(ObjectDataTest, OldFileIsConvertedIntoASettingsFileOfAnotherClass) {
    // The settings record converted its old file first; the texts are still in theirs.
    WriteFile(Project + "OBJEKTTXT.DAT", "Meier\r\nLine 1\r\n");
    WriteFile(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nObject=P1\r\n\r\n");
    TProjectTextData data(false);
    // The file exists but has no text keys, so the existence of the file alone must not stop the
    // conversion. Leader and Description are added behind the key Object, which stays.
    data.SetPath(Project);
    EXPECT_EQ(data.ProjektLeiter(), "Meier");
    EXPECT_EQ(ReadFile(Ini()),
              "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nObject=P1\r\nLeader=Meier\r\n"
              "Description=\"Line 1\"\r\n\r\n");
    EXPECT_FALSE(Exists("OBJEKTTXT.DAT"));
}

// Text data whose reading of the old file fails part-way.
class BrokenReader : public TProjectTextData {
public:
    using TProjectTextData::TProjectTextData;

protected:
    // The base class has filled the fields before this throws, so a conversion that looked at the
    // fields alone would save them.
    void ReadFromStream(TStream& stream) override {
        TProjectTextData::ReadFromStream(stream);
        throw EReadError(kStreamReadError);
    }
};

TEST_F(ObjectDataTest, ReadErrorDuringConversionSavesNothing) {
    WriteFile(Project + "OBJEKTTXT.DAT", "Meier\r\nLine 1\r\n");
    BrokenReader data(false);
    data.SetPath(Project);
    // Nothing is created and nothing renamed, so the old file remains as the source for another
    // attempt.
    EXPECT_FALSE(data.LastResult());
    EXPECT_EQ(data.LastErrorString(), kObjectDataReadFailedText);
    EXPECT_FALSE(Exists("ObjectData.Ini"));
    EXPECT_TRUE(Exists("OBJEKTTXT.DAT"));
    EXPECT_FALSE(Exists("OBJEKTTXT.bak"));
}

// Four processes change one key of the file at the same time, each change a read and a rewrite
// under the whole-file lock: no change is lost, although every rewrite replaces the file.
TEST_F(ObjectDataTest, ChangesFromSeveralProcessesUnderTheLockLoseNothing) {
    // No settings file yet: the first writers exclude each other too.
    constexpr int kProcesses = 4;
    constexpr int kChanges = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Long enough for a process to wait until the others have finished their changes.
            LockStreamTimings.TryWaitMs = 20000;
            TProjectTextData data(true);
            data.SetPathText(Project);
            for (int i = 0; i < kChanges; ++i) {
                std::string error;
                // The read of N and the writing of N + 1 happen inside one call and so under one
                // lock. With a lock for each half, two processes could both read 5 and both write
                // 6, and one change would be lost.
                data.ChangeIniFile(
                    [](TVxCustomMemIniFile& ini) {
                        ini.WriteInteger("Counter", "N", ini.ReadInteger("Counter", "N", 0) + 1);
                    },
                    error);
                // An assertion in the child would not reach the parent's test result, so an error
                // is passed on as exit code 1.
                if (!error.empty()) _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 4 processes with 40 changes each give 160; a smaller number would mean that a change was
    // overwritten.
    EXPECT_EQ(ReadFile(Ini()), "[Counter]\r\nN=" + std::to_string(kProcesses * kChanges) + "\r\n\r\n");
}

// A process killed at any moment of a save leaves the old text or the new one.
TEST_F(ObjectDataTest, SaveKilledAtAnyMomentLeavesAWholeFile) {
    // Different letters and lengths make a mixed or cut file differ from both whole texts, and the
    // size makes a write last long enough to be interrupted.
    const std::string a(200000, 'a'), b(300000, 'b');
    auto text = [](const std::string& leader) {
        return "[Globals]\r\nFileTyp=ObjectData\r\n\r\n[Common]\r\nLeader=" + leader + "\r\n\r\n";
    };
    WriteFile(Ini(), text(a));
    // A fixed seed repeats the same row of delays in each run; they lie between 1 ms and just
    // under 21 ms.
    std::mt19937 delays(19);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            TProjectTextData data(false);
            data.SetPathText(Project);
            // Endless on purpose, as the parent ends the child by a signal. Round 0 of the loop
            // writes b, so the file changes from the first save on.
            for (int i = 0;; ++i) {
                data.SetProjektLeiter(i % 2 ? a : b);
                data.Save();
            }
        }
        ::usleep(1000 + delays() % 20000);
        ::kill(child, SIGKILL);
        int status = 0;
        // Only when the child has been collected is it certain that no write is still going on,
        // and the file can be read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string now = ReadFile(Ini());
        EXPECT_TRUE(now == text(a) || now == text(b)) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST_F(ObjectDataTest, UpdatedComparesTheFileWithWhatWasReadOrWritten) {
    TProjectTextData fresh(false);
    WriteFile(Ini(), "[Globals]\r\nFileTyp=ObjectData\r\n");
    fresh.SetPath(Project);  // loads the settings file into the snapshot
    TVxFileStream stream(Ini(), TVxFileStream::kModeRead);
    // This object has no path and has read nothing; it is given the stream to compare.
    TProjectTextData neverRead(false);
    EXPECT_TRUE(neverRead.Updated(&stream)) << "an empty snapshot differs from any non-empty file";
    // The comparison must cover the file from its start wherever the stream stands, and it leaves
    // the position at 0.
    stream.Seek(5, TSeekOrigin::soBeginning);
    EXPECT_FALSE(fresh.Updated(&stream));
    EXPECT_EQ(stream.Position(), 0);
    {
        // The block closes the stream, so the added section is in the file before Updated looks.
        std::ofstream append(Ini(), std::ios::binary | std::ios::app);
        append << "[Other]\r\nX=1\r\n";
    }
    EXPECT_TRUE(fresh.Updated());
    std::filesystem::remove(Ini());
    EXPECT_FALSE(fresh.Updated()) << "an unreadable file reports no change";
}

TEST_F(ObjectDataTest, StreamContainsTextMatchesBytesExactly) {
    TProjectTextData data(true);
    struct Case {
        std::string Content;
        bool Found;
    };
    // The search heeds case, so "[globals]" is not found. In the last case 5000 characters stand
    // before the text, so looking at the beginning of the stream would not be enough.
    for (const Case& c : {Case{"x\r\n[Globals]\r\n", true}, Case{"[globals]", false}, Case{"", false},
                          Case{std::string(5000, 'a') + "[Globals]", true}}) {
        TMemoryStream stream;
        stream.WriteBuffer(c.Content.data(), static_cast<int64_t>(c.Content.size()));
        EXPECT_EQ(data.StreamContainsText("[Globals]", stream), c.Found) << c.Content.substr(0, 20);
        // The same object serves all cases, so the 0 after a hit shows that the count starts anew
        // with each search.
        EXPECT_EQ(data.TextFoundCount(), c.Found ? 1 : 0);
    }
}

TEST_F(ObjectDataTest, AmountTexts) {
    // German uses a decimal comma. The texts must keep the point regardless, or a file written
    // under one locale could not be read under another. If the locale is not installed, setlocale
    // changes nothing.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        std::string Text;
        double Betrag;
        int16_t Id;
    };
    const int16_t base = SystemInfo()->SystemConfig()->IdBasisWae;
    // Without brackets the whole text is the amount and the id becomes the base currency, as for
    // "7.25". An empty text sets the id too but leaves the amount, here the -3 from before. Blanks
    // around the parts are skipped, and a third part such as the 9 is ignored.
    for (const Case& c : {Case{"[1234.5],1", 1234.5, 1}, Case{"7.25", 7.25, base}, Case{"", -3, base},
                          Case{" [1.5] , 12", 1.5, 12}, Case{"[-0.25],32767,9", -0.25, 32767}}) {
        TWaeBetrag value{-3, 99};
        StrToWaeBetrag(c.Text, value);
        EXPECT_DOUBLE_EQ(value.Betrag, c.Betrag) << c.Text;
        EXPECT_EQ(value.IdWaehrung, c.Id) << c.Text;
    }
    EXPECT_EQ(WaeBetragToStr({1234.5, 1}), "[1234.5],1");
    EXPECT_EQ(WaeBetragToStr({0, 32766}), "[0],32766");
    EXPECT_EQ(WaeBetragToStr({-0.5, -1}), "[-0.5],-1");
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_ALL, "C");
}

TEST_F(ObjectDataTest, CurrencyIdsOfOldRecords) {
    // Ids from 887 to 32765 and negative ones become 32766, while 0 to 886, 32766 and 32767 stay.
    // The pairs stand on both sides of these limits.
    for (auto [in, out] : std::initializer_list<std::pair<int16_t, int16_t>>{
             {-1, 32766}, {887, 32766}, {32765, 32766}, {0, 0}, {886, 886}, {32766, 32766}, {32767, 32767}})
        EXPECT_EQ(CheckIdWaehrung(in), out) << in;
    // The amount passes unchanged and the id goes through the same rule: 900 lies above 886 and
    // becomes 32766.
    const TWaeBetrag converted = OldWaeBetragToWaeBetrag(t_WaeBetrag{2.5, 900});
    EXPECT_EQ(converted, (TWaeBetrag{2.5, 32766}));
}

TEST_F(ObjectDataTest, ArrayTexts) {
    TIntArray10 ints{1, -2, 3, 0, 0, 0, 0, 0, 0, 2147483647};
    EXPECT_EQ(IntArrayToStr(ints), "1,-2,3,0,0,0,0,0,0,2147483647");
    TIntArray10 back{};
    // Filled with 7 so that an entry the conversion skips would be noticed.
    back.fill(7);
    StrToIntArray(IntArrayToStr(ints), back);
    EXPECT_EQ(back, ints);
    // A text with fewer than ten numbers sets the remaining entries to 0 and does not keep the
    // earlier ones.
    StrToIntArray("5,6", back);
    EXPECT_EQ(back, (TIntArray10{5, 6, 0, 0, 0, 0, 0, 0, 0, 0}));

    TBoolArray10 bools{};
    StrToBoolArray("1,0,2,1", bools);
    // The value 2 is kept as a number and not reduced to true, so it is also written back as 2.
    EXPECT_EQ(bools[2].Value, 2);
    EXPECT_EQ(BoolArrayToStr(bools), "1,0,2,1,0,0,0,0,0,0");

    // The six entries not named are empty, and they must replace the "old" in the target as well.
    // Blank, comma and quote in the others need quoting to come back in one piece.
    TStringArray10 texts{"a b", "c,d", "", "\"q\""};
    TStringArray10 textsBack;
    textsBack.fill("old");
    StrToStrArray(StrArrayToStr(texts), textsBack);
    EXPECT_EQ(textsBack, texts);
}

TEST_F(ObjectDataTest, OptionClassesCopyEveryField) {
    TPrintOptionKE ke;
    // Values other than the expected defaults are set, so that a field left out of Assign makes
    // the comparison fail.
    ke.Test = 7;
    ke.CalcBeforePrint = true;
    ke.TmVarAnsaetzeDrucken = true;
    TPrintOptionKE keCopy;
    keCopy.Assign(ke);
    EXPECT_EQ(keCopy, ke);
    // Each field gets a value of its own, so two fields exchanged in Assign would show.
    TLage lage{"G", 1, 2, 3, 4, "5/1", "site", 12.5};
    TLage lageCopy;
    lageCopy.Assign(lage);
    EXPECT_EQ(lageCopy, lage);
}

TEST(CommaText, SplitsAsAStringListReadsIt) {
    struct Case {
        std::string Text;
        std::vector<std::string> Items;
    };
    // An empty text has no items, while a pair of quotes is one empty item. A comma at the end
    // opens another empty item, a blank separates like a comma outside quotes, a doubled quote
    // inside quotes stands for one, and a quote that is never closed runs to the end of the text.
    for (const Case& c : std::initializer_list<Case>{
             {"", {}},
             {"\"\"", {""}},
             {"a,b", {"a", "b"}},
             {"a,,b", {"a", "", "b"}},
             {"a,", {"a", ""}},
             {" a , b ", {"a", "b"}},
             {"a b", {"a", "b"}},
             {"\"a, b\",\"say \"\"hi\"\"\"", {"a, b", "say \"hi\""}},
             {"\"open", {"open"}},
         })
        EXPECT_EQ(SplitCommaText(c.Text), c.Items) << c.Text;
}

}  // namespace
