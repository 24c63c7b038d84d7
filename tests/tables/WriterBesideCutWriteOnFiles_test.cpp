// Process B has the texts database open when process A's write is cut: A is killed right after one
// of its counted file calls, that call fails, or it fails and A is killed after its next call; or
// one of A's flushes fails and loses what it could not write, and A goes on with its operations.
// B then reads every row, and deletes, inserts and rewrites the rows A wrote. Each of B's reads
// finds what an answer of A allows; a fresh process reads every row by key and in every walk: each
// operation B answered 0 stands, A's cut operation is there whole or not at all, nothing that no
// write wrote becomes a row, and the check answers 0.

#include "TextsDbOnFiles.h"

#include "support/DiskTempDir.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace stddbtest;
using namespace textsdb;
namespace fs = std::filesystem;

// Lines of each table written before: enough rows that A's inserts split key-file nodes.
constexpr int16_t kSeeded = 40;
constexpr int kNoAnswer = -2;
// The exit status of a process a fatal state ended.
constexpr int kFatal = 3;

enum class Cut { Killed, Failed, FailedThenKilled, FlushLost };

const char* CutName(Cut cut) {
    switch (cut) {
        case Cut::Killed: return "killed after";
        case Cut::Failed: return "failing";
        case Cut::FlushLost: return "flush losing its pages";
        default: return "failing, killed after the next";
    }
}

void KillSelf() { ::kill(::getpid(), SIGKILL); }

// Bytes a pipe end carries between the processes; the answers go through shared memory.
void Tell(int fd) {
    const char c = 1;
    (void)!::write(fd, &c, 1);
}
void Await(int fd) {
    char c;
    (void)!::read(fd, &c, 1);
}

class WriterBesideCutWrite : public TextsFolderTest<kSeeded>, public ::testing::WithParamInterface<Cut> {
protected:
    struct Answers {
        std::vector<int> A, B;
        int Calls = 0;       // A's calls of the kind
        int WrongReads = 0;  // B's reads, before its operations, of what no answer of A allows
    };

    // B opens the database and reads a row; A runs `a` with its nth call of `kind` cut; then B runs
    // `b`. nth 0 cuts nothing.
    Answers RunBeside(const std::vector<Operation>& a, const std::vector<Operation>& b, file_faults::Kind kind,
                      Cut cut, int nth) {
        const size_t count = a.size() + b.size() + 2;
        void* shared = mmap(nullptr, count * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return {};
        int* told = static_cast<int*>(shared);
        std::fill(told, told + count, kNoAnswer);
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) return {};
        const pid_t beside = fork();
        if (beside == 0) {
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            try {
                TextsDb db(Folder);
                if (!db.Db->DbOpen(nullptr) || !db.Read('K', TextsDb::Key({'K', 1}))) _exit(1);
                Tell(ready[1]);
                Await(go[0]);
                // A row that a failed operation of A was writing may read as none until the repair:
                // the files lost some of that write's pages. No read finds what no answer allows.
                int wrong = 0;
                const std::vector<int> answered(told, told + a.size());
                const Allowed allowed = ExpectedRows(Initial, a, answered);
                for (const auto& [row, texts] : allowed) {
                    const RowId id = row;
                    const std::optional<std::string> text = db.Read(id.table, TextsDb::Key(id));
                    const bool failedRow = std::any_of(a.begin(), a.end(), [&](const Operation& op) {
                        return op.row == id && answered[static_cast<size_t>(&op - a.data())] != 0;
                    });
                    if (!texts.count(text) && !(failedRow && !text)) ++wrong;
                }
                told[count - 2] = wrong;
                for (size_t i = 0; i < b.size(); ++i) {
                    told[a.size() + i] = -1;
                    try {
                        told[a.size() + i] = db.Run(b[i]);
                    } catch (...) {
                    }
                }
            } catch (...) {
            }
            _exit(0);
        }
        Await(ready[0]);
        const pid_t cutOne = fork();
        if (cutOne == 0) {
            SetFatalHandler([](const std::string&, const std::string&) { _exit(kFatal); });
            try {
                TextsDb db(Folder);
                if (!db.Db->DbOpen(nullptr)) _exit(1);
                file_faults::ResetCounts();
                file_faults::LosePagesOnFailedSync(cut == Cut::FlushLost);
                if (nth > 0 && cut != Cut::Killed) file_faults::FailNth(kind, nth);
                if (nth > 0 && (cut == Cut::Killed || cut == Cut::FailedThenKilled))
                    file_faults::AfterNth(kind, cut == Cut::Killed ? nth : nth + 1, KillSelf);
                for (size_t i = 0; i < a.size(); ++i) {
                    told[i] = -1;
                    try {
                        told[i] = db.Run(a[i]);
                    } catch (...) {
                    }
                }
                told[count - 1] = file_faults::Count(kind);
                file_faults::Clear();
            } catch (...) {
            }
            _exit(0);
        }
        WaitChild(cutOne);
        Tell(go[1]);
        EXPECT_EQ(WaitChild(beside), 0);
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        Answers answers{std::vector<int>(told, told + a.size()), std::vector<int>(told + a.size(), told + count - 2),
                        told[count - 1], told[count - 2]};
        munmap(shared, count * sizeof(int));
        return answers;
    }

    // Every cut of A's calls of `kind` in turn; each run is read back by a fresh process, with
    // `afterEach` after each of B's operations (the run made anew up to it), else after all of them.
    void Sweep(const std::vector<Operation>& a, const std::vector<Operation>& b, file_faults::Kind kind, Cut cut,
               bool afterEach) {
        for (int nth = 1; !HasFatalFailure(); ++nth) {
            bool reached = true;
            for (size_t done = afterEach ? 1 : b.size(); done <= b.size() && reached && !HasFatalFailure(); ++done) {
                const std::vector<Operation> bDone(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(done));
                Restore();
                const Answers run = RunBeside(a, bDone, kind, cut, nth);
                // A ended on its own, and told how many calls it made: fewer than n, the sweep is done.
                reached = run.Calls < 0 || run.Calls >= nth;
                if (!reached) break;
                std::string said = std::string(CutName(cut)) + " call " + std::to_string(nth) + "; A answered";
                for (int rc : run.A) said.append(" ").append(std::to_string(rc));
                said += ", B";
                for (int rc : run.B) said.append(" ").append(std::to_string(rc));
                SCOPED_TRACE(said);
                EXPECT_EQ(run.WrongReads, 0) << "B read what no answer of A allows";
                std::vector<Operation> all = a;
                all.insert(all.end(), bDone.begin(), bDone.end());
                std::vector<int> answers = run.A;
                answers.insert(answers.end(), run.B.begin(), run.B.end());
                ExpectTextRows(Folder, ExpectedRows(Initial, all, answers));
            }
            if (!reached) break;
        }
    }
};

constexpr file_faults::Kind kChanging[] = {file_faults::Kind::Write, file_faults::Kind::Cut};

RowId Long(int16_t line) { return {'K', line}; }
RowId Short(int16_t line) { return {'I', line}; }

}  // namespace

// A grows long-text line 3 so that its record moves to the end of the file, inserts a long-text
// line there, deletes another, and deletes a text line whose block the text line it inserts then
// takes; B then deletes every row A wrote, or deletes, inserts anew and rewrites them. A's
// inserts split key-file nodes (a clean run of A adds nodes to the key file), so cuts fall inside
// splits too. After a kill the rows are read back after each of B's operations, after a failed
// call after all of them.
TEST_P(WriterBesideCutWrite, EveryAnswerOfTheOtherProcessStands) {
    const Cut cut = GetParam();
    const int16_t added = kSeeded + 1;
    const std::vector<Operation> a = {
        {Operation::Put, Long(3), TextOf(Long(3), 1, 2000)},
        {Operation::Put, Long(added), TextOf(Long(added), 1, 500)},
        {Operation::Delete, Long(4), {}},
        {Operation::Delete, Short(2), {}},
        {Operation::Put, Short(added), TextOf(Short(added), 1, kTextLength)},
    };
    const std::vector<Operation> deletes = {
        {Operation::Delete, Long(3), {}},
        {Operation::Delete, Long(added), {}},
        {Operation::Delete, Long(4), {}},
        {Operation::Delete, Short(added), {}},
        {Operation::Delete, Short(2), {}},
    };
    const std::vector<Operation> rewrites = {
        {Operation::Delete, Long(3), {}},
        {Operation::Put, Long(3), TextOf(Long(3), 2, 300)},
        {Operation::Put, Long(3), TextOf(Long(3), 3, 300)},
        {Operation::Delete, Long(added), {}},
        {Operation::Put, Long(4), TextOf(Long(4), 2, 90)},
        {Operation::Delete, Short(added), {}},
        {Operation::Put, Short(2), TextOf(Short(2), 2, kTextLength)},
        {Operation::Put, Short(added), TextOf(Short(added), 3, kTextLength)},
    };
    {
        Restore();
        const auto keys = fs::file_size(Folder + "DB_Texte.YC1");
        const Answers clean = RunBeside(a, {}, file_faults::Kind::Write, Cut::Killed, 0);
        for (int rc : clean.A) ASSERT_EQ(rc, 0);
        ASSERT_GT(fs::file_size(Folder + "DB_Texte.YC1"), keys) << "A's inserts split no node";
    }
    if (cut == Cut::FlushLost) {
        // The files in memory get no flush.
        if (!OnDisk()) GTEST_SKIP() << testsupport::kNoDiskTempRoot;
        for (const auto& b : {deletes, rewrites}) Sweep(a, b, file_faults::Kind::Sync, cut, false);
        return;
    }
    for (const auto& b : {deletes, rewrites})
        for (file_faults::Kind kind : kChanging) Sweep(a, b, kind, cut, cut == Cut::Killed);
}

INSTANTIATE_TEST_SUITE_P(Cuts, WriterBesideCutWrite,
                         ::testing::Values(Cut::Killed, Cut::Failed, Cut::FailedThenKilled, Cut::FlushLost),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Cut::Killed: return std::string("Killed");
                                 case Cut::Failed: return std::string("Failed");
                                 case Cut::FailedThenKilled: return std::string("FailedThenKilled");
                                 default: return std::string("FlushLost");
                             }
                         });
