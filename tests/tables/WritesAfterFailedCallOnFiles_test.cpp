// One process writes a texts database on and on while one call on its files fails (EIO): each
// write, flush, cut, read or length query in turn, one per run. The process goes on with its next
// writes; then a fresh process reads every write answered 0 as it was answered, by key and in every
// walk of the table, and the check answers 0. A write that answered a failure left its row as
// before or as after it, and no other row changed. The same over longer runs of random inserts,
// growths, shrinks and deletes. A call that a signal interrupts or cuts short is no failure: with
// each one in turn, every operation answers 0.

#include "TextsDbOnFiles.h"

#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace stddbtest;
using namespace textsdb;
namespace fs = std::filesystem;

const char* KindName(file_faults::Kind kind) {
    switch (kind) {
        case file_faults::Kind::Write: return "write";
        case file_faults::Kind::Sync: return "flush";
        case file_faults::Kind::Cut: return "cut";
        case file_faults::Kind::Read: return "read";
        case file_faults::Kind::Length: return "length";
        case file_faults::Kind::Lock: return "lock";
        default: return "other";
    }
}

// How the armed call goes wrong: it fails (EIO), a signal interrupts it (EINTR) before it moved a
// byte, or it moves only part of its bytes.
enum class Fault { Fails, Interrupted, CutShort };

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::Fails: return "fails";
        case Fault::Interrupted: return "is interrupted";
        case Fault::CutShort: return "is cut short";
    }
    return "";
}

void Arm(file_faults::Kind kind, int nth, Fault fault) {
    if (fault == Fault::CutShort) file_faults::ShortNth(kind, nth);
    else file_faults::FailNth(kind, nth, fault == Fault::Interrupted ? EINTR : EIO);
}

// Answers of the writing process besides the operations' statuses.
constexpr int kThrown = -1, kNoAnswer = -2;
// The exit status of a writing process a fatal state ended.
constexpr int kFatal = 3;

class WritesAfterFailedCall : public TextsFolderTest<kLines> {
protected:
    // Whether a run makes calls of the kind: no flush reaches files in memory.
    static bool Made(file_faults::Kind kind) { return kind != file_faults::Kind::Sync || OnDisk(); }

    // What a writing process answered: a status per operation (kNoAnswer for those after a fatal
    // state ended the process) and the calls of the failing kind it made.
    struct Run {
        std::vector<int> Answers;
        int Calls = 0;
        bool Fatal = false;
    };
    // Runs the operations in a process of its own with the nth call of `kind` going wrong as
    // `fault` says (none with nth 0), counted from the first operation on, or with `fromOpen` from
    // the database's open on. The answers come back through shared memory: a pipe's write would be
    // a call of the kind that fails.
    Run RunFailing(const std::vector<Operation>& ops, file_faults::Kind kind, int nth, Fault fault = Fault::Fails,
                   bool fromOpen = false) {
        const size_t bytes = (ops.size() + 1) * sizeof(int);
        void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return {};
        static int* told;
        told = static_cast<int*>(shared);
        std::fill(told, told + ops.size() + 1, kNoAnswer);
        const pid_t child = fork();
        if (child == 0) {
            // A fatal state ends the process where it stands, as it would without the test's handler.
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            try {
                file_faults::ResetCounts();
                if (nth > 0 && fromOpen) Arm(kind, nth, fault);
                TextsDb db(Folder);
                if (!db.Db->DbOpen(nullptr)) {
                    told[ops.size()] = file_faults::Count(kind);
                    _exit(1);
                }
                if (!fromOpen) file_faults::ResetCounts();
                if (nth > 0 && !fromOpen) Arm(kind, nth, fault);
                for (size_t i = 0; i < ops.size(); ++i) {
                    told[i] = kThrown;
                    try {
                        told[i] = db.Run(ops[i]);
                    } catch (...) {
                    }
                }
                told[ops.size()] = file_faults::Count(kind);
                file_faults::Clear();
            } catch (...) {
            }
            _exit(0);
        }
        const int status = WaitChild(child);
        Run run{std::vector<int>(told, told + ops.size()), told[ops.size()], status == kFatal};
        munmap(shared, bytes);
        EXPECT_TRUE(status == 0 || status == kFatal) << status;
        return run;
    }

    // The run with the nth call of `kind` failing, and what a fresh process then reads; false when
    // the operations made fewer such calls.
    bool RunAndRead(const std::vector<Operation>& ops, file_faults::Kind kind, int nth) {
        Restore();
        const Run run = RunFailing(ops, kind, nth);
        if (!run.Fatal && run.Calls < nth) return false;
        std::string told = std::string(KindName(kind)) + " " + std::to_string(nth) + " fails; answers";
        for (int rc : run.Answers) told.append(" ").append(std::to_string(rc));
        SCOPED_TRACE(told);
        ExpectTextRows(Folder, ExpectedRows(Initial, ops, run.Answers));
        return true;
    }
};

// Line K 3 grows from 120 to 2,060 bytes (its record moves to the end), is deleted (the record
// last in the file: the file is cut), line K 5 grows to 1,500 bytes (it moves too) and text line
// I 2 is written anew.
std::vector<Operation> GrowthDeleteAndRewrite() {
    return {
        {Operation::Put, {'K', 3}, TextOf({'K', 3}, 1, 2000)},
        {Operation::Delete, {'K', 3}, {}},
        {Operation::Put, {'K', 5}, TextOf({'K', 5}, 1, 1440)},
        {Operation::Put, {'I', 2}, TextOf({'I', 2}, 1, kTextLength)},
    };
}

constexpr file_faults::Kind kFailing[] = {file_faults::Kind::Write, file_faults::Kind::Sync, file_faults::Kind::Cut,
                                          file_faults::Kind::Read, file_faults::Kind::Length};

}  // namespace

// The growths, the delete and the rewrite with each call failing in turn. A failed write of the
// moved line's old block must not let the delete that follows answer 0 while the old copy stays for
// the repair to bring back; a failed cut must not let the next growth land where this process
// believed the file ended, over the record still there.
// Each run is read back after each of its operations from the failed call on.
TEST_F(WritesAfterFailedCall, EachFailedCallOfAGrowthADeleteAndARewrite) {
    const std::vector<Operation> ops = GrowthDeleteAndRewrite();
    for (file_faults::Kind kind : kFailing) {
        int met = 0;
        for (int nth = 1; !HasFatalFailure(); ++nth) {
            // A fresh process reads the rows back after each operation, from the one the call fails
            // in on: the same run cut after that operation.
            bool reached = false;
            for (size_t done = 1; done <= ops.size(); ++done)
                reached = RunAndRead({ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(done)}, kind, nth) || reached;
            if (!reached) break;
            ++met;
        }
        if (Made(kind)) {
            EXPECT_GT(met, 0) << KindName(kind);
        }
    }
}

// Longer runs of random inserts, growths, shrinks, rewrites and deletes of both tables, each with
// each write and cut of the run failing in turn and flushes failing at random among those it makes.
TEST_F(WritesAfterFailedCall, RandomRunsWithAFailedCallAnywhere) {
    constexpr int kOperations = 30;
    constexpr size_t kLongLengths[] = {10, 60, 64, 200, 1440, 3000};
    // Each call of the kind failing in turn (0), or so many of them at random.
    const std::pair<file_faults::Kind, int> kFailures[] = {
        {file_faults::Kind::Write, 0}, {file_faults::Kind::Cut, 0}, {file_faults::Kind::Sync, 4}};
    std::map<file_faults::Kind, int> met;
    for (const unsigned seed : {11u, 23u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::vector<Operation> ops;
        for (int i = 0; i < kOperations; ++i) {
            const RowId row{pick(2) == 0 ? 'K' : 'I', static_cast<int16_t>(1 + pick(kLines + 2))};
            if (pick(3) == 0) {
                ops.push_back({Operation::Delete, row, {}});
                continue;
            }
            const size_t length = row.table == 'K' ? kLongLengths[pick(std::size(kLongLengths))] : 1 + pick(70);
            ops.push_back({Operation::Put, row, TextOf(row, i + 1, length)});
        }
        // Half way, a row the largest of all, at the end of the file, deleted again: the file is cut.
        const RowId last{'K', kLines + 3};
        ops.insert(ops.begin() + kOperations / 2,
                   {{Operation::Put, last, TextOf(last, 0, 4000)}, {Operation::Delete, last, {}}});
        for (const auto& [kind, failures] : kFailures) {
            SCOPED_TRACE(KindName(kind));
            // A run without a failure reads as the model says, and counts the calls of the kind.
            Restore();
            const Run clean = RunFailing(ops, kind, 0);
            ASSERT_FALSE(clean.Fatal);
            for (size_t i = 0; i < ops.size(); ++i) {
                if (ops[i].kind == Operation::Put) {
                    EXPECT_EQ(clean.Answers[i], 0) << i;  // a delete may find no row
                }
            }
            ExpectTextRows(Folder, ExpectedRows(Initial, ops, clean.Answers));
            const int runs = failures > 0 ? std::min(failures, clean.Calls) : clean.Calls;
            for (int i = 0; i < runs && !HasFatalFailure(); ++i, ++met[kind])
                EXPECT_TRUE(RunAndRead(ops, kind, failures > 0 ? 1 + pick(clean.Calls) : i + 1));
        }
    }
    for (const auto& [kind, failures] : kFailures) {
        if (Made(kind)) {
            EXPECT_GT(met[kind], 0) << KindName(kind);
        }
    }
}

// A call on the database's files that a signal interrupts (EINTR) or that moves fewer bytes than
// asked is no failure: it is made again, or goes on behind the bytes it moved. From the open on,
// each read, write, cut, flush and lock call of the run interrupted in turn, and each read and write
// cut short in turn: the open and every operation answer 0, no fatal state ends the process, and a
// fresh process reads every row as written. Each operation goes through the database's write lock,
// its data file, its key file's and lock file's nodes and the folder's control file.
TEST_F(WritesAfterFailedCall, EachInterruptedOrShortCallGoesOn) {
    const std::vector<Operation> ops = GrowthDeleteAndRewrite();
    const std::vector<int> allAnswered(ops.size(), 0);
    const Allowed written = ExpectedRows(Initial, ops, allAnswered);
    const std::pair<file_faults::Kind, Fault> kCases[] = {
        {file_faults::Kind::Write, Fault::Interrupted}, {file_faults::Kind::Read, Fault::Interrupted},
        {file_faults::Kind::Cut, Fault::Interrupted},   {file_faults::Kind::Sync, Fault::Interrupted},
        {file_faults::Kind::Lock, Fault::Interrupted},  {file_faults::Kind::Write, Fault::CutShort},
        {file_faults::Kind::Read, Fault::CutShort},
    };
    for (const auto& [kind, fault] : kCases) {
        int met = 0;
        for (int nth = 1; !HasFatalFailure(); ++nth) {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(nth) + " " + FaultName(fault));
            Restore();
            const Run run = RunFailing(ops, kind, nth, fault, true);
            if (!run.Fatal && run.Calls < nth) break;
            ++met;
            EXPECT_FALSE(run.Fatal);
            EXPECT_EQ(run.Answers, allAnswered);
            ExpectTextRows(Folder, written);
        }
        if (Made(kind)) {
            EXPECT_GT(met, 0) << KindName(kind) << " " << FaultName(fault);
        }
    }
}
