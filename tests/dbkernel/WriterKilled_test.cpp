// A writer killed right after its n-th node write, for every n of a workload that splits, borrows
// and merges nodes and reuses and merges free space: every call that returned before the stop is
// in the files, the data file's block chain walks, no free-space key leads anywhere but to a free
// block of its size, and the database goes on working from that state.

#include "KernelTestSupport.h"

#include "dbkernel/KyClass.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace kt;

namespace {

// Long keys: few entries per node, so a small workload changes the tree's shape often.
constexpr uint8_t kLongKeyLen = 90;

// ---- the stop: counting node writes at the node cache's give-back ----

TCacheNodeIdProc gRealRelease = nullptr;
TCacheNodeIdProc gRealReleaseUpdate = nullptr;
int gWrites = 0;
int gStopAfter = 0;  // 0: never

// A give-back writes the node when it drops the last hold of a changed node.
bool GiveBackWrites(TCacheSlot slot, TNodeId id) {
    const TRandomAccessCache* cache = BlockNodeCacheOf(slot);
    const TRacBufferIndex* block = cache ? cache->FindBlock(id) : nullptr;
    return block && block->UsedCount == 1 && block->DirtyFlag;
}

int Counted(TCacheNodeIdProc real, TCacheSlot slot, TNodeId id) {
    const bool writes = GiveBackWrites(slot, id);
    const int r = real(slot, id);
    if (writes && ++gWrites == gStopAfter) kill(getpid(), SIGKILL);
    return r;
}

void InstallStop(int stopAfter) {
    gRealRelease = CacheReleaseNode;
    gRealReleaseUpdate = CacheReleaseUpdate;
    CacheReleaseNode = [](TCacheSlot slot, TNodeId id) { return Counted(gRealRelease, slot, id); };
    CacheReleaseUpdate = [](TCacheSlot slot, TNodeId id) { return Counted(gRealReleaseUpdate, slot, id); };
    gWrites = 0;
    gStopAfter = stopAfter;
}

// ---- the workload ----

enum class Kind { RecordInsert, KeyInsert, KeyDelete, RecordDelete, FillerDelete };
struct Op {
    Kind kind;
    int id;
    char filler = 0;  // FillerDelete: which of the two filler keys of the id
};

int32_t RecordLength(int id) { return 60 + (id * 37) % 240; }
constexpr int32_t kMaxRecord = 300;

constexpr int kIds = 100, kDeleted = 60, kLater = 20;
constexpr int kFillersFrom = 20, kFillersTo = 70;  // the ids whose filler keys the workload deletes

// Inserts in random order, deletes of the filler keys of half the ids (emptying a part of the
// tree), deletes of most inserted records, inserts into the freed space.
std::vector<Op> Workload() {
    std::mt19937 random(4711);
    std::vector<int> ids(kIds);
    for (int i = 0; i < kIds; ++i) ids[i] = i;
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<Op> ops;
    for (int id : ids) {
        ops.push_back({Kind::RecordInsert, id});
        ops.push_back({Kind::KeyInsert, id});
    }
    std::vector<Op> fillers;
    for (int id = kFillersFrom; id < kFillersTo; ++id)
        for (char c : {'F', 'G'}) fillers.push_back({Kind::FillerDelete, id, c});
    std::shuffle(fillers.begin(), fillers.end(), random);
    ops.insert(ops.end(), fillers.begin(), fillers.end());
    std::shuffle(ids.begin(), ids.end(), random);
    for (int i = 0; i < kDeleted; ++i) {
        ops.push_back({Kind::KeyDelete, ids[i]});
        ops.push_back({Kind::RecordDelete, ids[i]});
    }
    for (int id = kIds; id < kIds + kLater; ++id) {
        ops.push_back({Kind::RecordInsert, id});
        ops.push_back({Kind::KeyInsert, id});
    }
    return ops;
}

std::string RecordKey(int id) { return Key('L', '1', id); }

// Keys that the database holds before the workload, two behind each key of the workload: the
// tree has three levels, and the workload splits, borrows and merges inner nodes as well.
std::string FillerKey(int id, char c) {
    std::string key = RecordKey(id);
    key[13] = c;
    return key;
}

// Runs one call; the record's position comes from or goes to `pos`. 0 when the call succeeded.
int RunCall(TDKDbHandle h, const Op& op, std::map<int, int32_t>& pos) {
    switch (op.kind) {
        case Kind::RecordInsert: {
            auto rec = MakeRecord('L', op.id, "payload", RecordLength(op.id));
            int32_t at = 0;
            const int r = iDK_RecordInsert(h, rec.data(), static_cast<int32_t>(rec.size()), at, true,
                                           static_cast<int32_t>(rec.size()));
            pos[op.id] = at;
            return r;
        }
        case Kind::KeyInsert: return iDK_KeyInsert(h, RecordKey(op.id).data(), pos.at(op.id));
        case Kind::KeyDelete: return iDK_KeyDelete(h, RecordKey(op.id).data(), pos.at(op.id));
        case Kind::RecordDelete: {
            auto rec = ReadRecord(h, pos.at(op.id), kMaxRecord);
            return iDK_RecordDelete(h, HeaderOf(rec), pos.at(op.id));
        }
        case Kind::FillerDelete: return iDK_KeyDelete(h, FillerKey(op.id, op.filler).data(), 0);
    }
    return -1;
}

// Creates the database; a type-2 key file replaces the new type-3 one.
int CreateDatabase(const std::string& base, uint8_t keyFileType, TDKDbHandle& h) {
    if (int r = iDK_DbCreate('A', base, kLongKeyLen, h, false)) return r;
    if (keyFileType == 3) return 0;
    if (int r = iDK_DbClose(h)) return r;
    TOSHandle key = kNoFileHandle;
    int error = 0;
    const TCacheSlot slot = 1;
    if (OsCreateFile(base + "1", key, error) != 0) return error;
    int r = CacheOpen(slot, key, base + "1", KeyCacheBlockCount, false);
    if (r == 0) r = iKC_KeyFileInit(2, slot, key, kLongKeyLen);
    if (int closed = CacheOpen(slot, kNoFileHandle, std::string(), -1, false); r == 0) r = closed;
    OsCloseFile(key);
    return r != 0 ? r : iDK_DbOpen('A', base, h, true);
}

// The child: runs the workload on the database and reports each returned call (its index and
// the record position) through the pipe until the stop. Exit 0: the workload ended before the
// n-th write; 2: a call failed.
[[noreturn]] void Writer(const std::string& base, int stopAfter, int out) {
    TDKDbHandle h = 0;
    if (iDK_DbOpen('A', base, h, true) != 0) _exit(2);
    InstallStop(stopAfter);
    std::map<int, int32_t> pos;
    const std::vector<Op> ops = Workload();
    for (size_t i = 0; i < ops.size(); ++i) {
        if (RunCall(h, ops[i], pos) != 0) _exit(2);
        const int32_t report[2] = {static_cast<int32_t>(i), pos[ops[i].id]};
        if (write(out, report, sizeof report) != sizeof report) _exit(2);
    }
    _exit(0);
}

// ---- the checks ----

struct Block {
    int32_t pos, len;
};

// The block chain of a data file, read from its bytes; nothing when it does not walk to the end.
std::optional<std::vector<Block>> ChainOf(const std::vector<uint8_t>& bytes) {
    std::vector<Block> chain;
    int64_t p = 80;
    while (p < static_cast<int64_t>(bytes.size())) {
        if (p + 5 > static_cast<int64_t>(bytes.size())) return std::nullopt;
        int32_t len;
        std::memcpy(&len, bytes.data() + p, 4);
        if (len == 0 || len == INT32_MIN) return std::nullopt;
        if (len > 0 && bytes[p + 4] != 'L') return std::nullopt;
        chain.push_back({static_cast<int32_t>(p), len});
        p += len > 0 ? len : -int64_t{len};
    }
    if (p != static_cast<int64_t>(bytes.size())) return std::nullopt;
    return chain;
}

// The keys with a prefix in key order, forward or backward.
std::vector<std::pair<std::string, int32_t>> Walk(TDKDbHandle h, const std::string& prefix, bool forward) {
    std::vector<std::pair<std::string, int32_t>> keys;
    std::string key = Prefix(prefix);
    int32_t pos = 0;
    int r = forward ? iDK_KeyFirstMatch(h, key.data(), pos) : iDK_KeyLastMatch(h, key.data(), pos);
    while (r == 0 && key.compare(0, prefix.size(), prefix) == 0 && keys.size() < 10000) {
        keys.emplace_back(key.substr(0, 14), pos);
        r = forward ? iDK_KeyNext(h, key.data(), pos) : iDK_KeyPrev(h, key.data(), pos);
    }
    return keys;
}

class WriterKilled : public KernelTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    // A small key cache: every process of the test opens a database several hundred times.
    void SetUp() override {
        KernelTest::SetUp();
        KeyCacheBlockCount = 64;
    }
    void TearDown() override {
        KernelTest::TearDown();
        KeyCacheBlockCount = 0;
    }

    // What the returned calls left: record positions and keys expected, and the call in flight.
    struct Expected {
        std::map<int, int32_t> records;  // inserted and not deleted
        std::map<int, int32_t> keys;
        std::set<std::string> fillers;
        std::optional<Op> inFlight;
        int32_t inFlightPos = 0;
    };

    static Expected Replay(const std::vector<Op>& ops, const std::vector<std::array<int32_t, 2>>& reports) {
        Expected e;
        for (int id = 0; id < kIds + kLater; ++id)
            for (char c : {'F', 'G'}) e.fillers.insert(FillerKey(id, c).substr(0, 14));
        std::map<int, int32_t> pos;
        for (const auto& [index, at] : reports) {
            const Op& op = ops[index];
            switch (op.kind) {
                case Kind::RecordInsert: pos[op.id] = at, e.records[op.id] = at; break;
                case Kind::KeyInsert: e.keys[op.id] = pos[op.id]; break;
                case Kind::KeyDelete: e.keys.erase(op.id); break;
                case Kind::RecordDelete: e.records.erase(op.id); break;
                case Kind::FillerDelete: e.fillers.erase(FillerKey(op.id, op.filler).substr(0, 14)); break;
            }
        }
        if (reports.size() < ops.size()) {
            e.inFlight = ops[reports.size()];
            e.inFlightPos = pos.count(e.inFlight->id) ? pos[e.inFlight->id] : 0;
        }
        return e;
    }

    static bool IsFiller(const std::string& key) { return key[13] != KeyFiller; }

    // Every returned write is found: through exact, prefix and walking searches, counted once; the
    // chain walks and holds exactly the live records; free keys lead to free blocks of their size.
    void Check(TDKDbHandle h, const std::string& base, Expected& e, const std::string& hint) {
        SCOPED_TRACE(hint);
        // What a stopped writer leaves is whole to the read-through that maintenance asks first.
        ASSERT_EQ(iDK_KeyFileCheck(h), 0);
        const bool keyInFlight = e.inFlight && (e.inFlight->kind == Kind::KeyInsert || e.inFlight->kind == Kind::KeyDelete);
        for (const auto& [id, at] : e.keys) {
            if (keyInFlight && e.inFlight->id == id) continue;
            char found[92] = {};
            ASSERT_EQ(iDK_KeyMatchEx(h, RecordKey(id).data(), 13, at, found), 0);
            ASSERT_EQ(std::string(found, 13), RecordKey(id).substr(0, 13)) << "key of record " << id << " lost";
            std::string key = RecordKey(id);
            int32_t pos = 0;
            ASSERT_EQ(iDK_KeyFirstMatch(h, key.data(), pos), 0) << id;
            ASSERT_EQ(pos, at) << id;
            ASSERT_EQ(IdOf(ReadRecord(h, at, kMaxRecord)), id);
        }
        // The walks in both directions meet every key once and in order.
        std::vector<std::pair<std::string, int32_t>> expected;
        for (const auto& [id, at] : e.keys) expected.emplace_back(RecordKey(id).substr(0, 14), at);
        auto forward = Walk(h, "L1", true);
        auto backward = Walk(h, "L1", false);
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(forward, backward);
        int32_t count = 0;
        ASSERT_EQ(iDK_MatchesCount(h, Prefix("L1").data(), 2, true, count), 0);
        ASSERT_EQ(count, static_cast<int32_t>(forward.size()));
        std::set<std::string> fillers;
        for (const auto& [key, at] : forward)
            if (IsFiller(key)) fillers.insert(key);
        if (e.inFlight && e.inFlight->kind == Kind::FillerDelete)
            fillers.insert(FillerKey(e.inFlight->id, e.inFlight->filler).substr(0, 14));
        ASSERT_EQ(fillers, e.fillers);
        std::erase_if(forward, [](const auto& k) { return IsFiller(k.first); });
        if (keyInFlight) {
            const std::pair<std::string, int32_t> flying{RecordKey(e.inFlight->id).substr(0, 14), e.inFlightPos};
            std::erase(forward, flying);
            std::erase(expected, flying);
        }
        ASSERT_EQ(forward, expected);

        const auto chain = ChainOf(FileBytes(base + "0"));
        ASSERT_TRUE(chain.has_value()) << "the data file's block chain does not walk";
        std::map<int32_t, int32_t> free;
        std::set<int32_t> live;
        for (const Block& b : *chain) {
            if (b.len < 0) free[b.pos] = -b.len;
            else live.insert(b.pos);
        }
        const bool recordInFlight = e.inFlight && e.inFlight->kind == Kind::RecordDelete;
        for (const auto& [id, at] : e.records) {
            if (recordInFlight && e.inFlight->id == id) continue;
            ASSERT_TRUE(live.count(at)) << "record " << id << " left the chain";
        }
        std::set<int32_t> wanted;
        for (const auto& [id, at] : e.records) wanted.insert(at);
        if (e.inFlight && e.inFlight->kind == Kind::RecordDelete) {
            live.erase(e.inFlightPos);
            wanted.erase(e.inFlightPos);
        }
        if (e.inFlight && e.inFlight->kind == Kind::RecordInsert) {  // perhaps written, not returned
            for (int32_t at : live)
                if (!wanted.count(at) && IdOf(ReadRecord(h, at, kMaxRecord)) == e.inFlight->id) e.inFlightPos = at;
            live.erase(e.inFlightPos);
        }
        ASSERT_EQ(live, wanted);
        for (const auto& [key, at] : Walk(h, "~", true)) {
            auto block = free.find(at);
            ASSERT_TRUE(block != free.end()) << "free key " << key << " leads to no free block";
            ASSERT_EQ(std::stoi(key.substr(1, 11)), block->second) << "free key " << key;
        }
    }

    // The database goes on from the stop: every key and record is deleted, new ones fill the space.
    void GoOn(TDKDbHandle h, const std::string& base, Expected e, const std::string& hint) {
        SCOPED_TRACE(hint + ", going on");
        if (e.inFlight && e.inFlight->kind == Kind::KeyInsert) {
            const int r = iDK_KeyDelete(h, RecordKey(e.inFlight->id).data(), e.inFlightPos);
            ASSERT_TRUE(r == 0 || r == DK_KEY_NOT_FOUND) << r;
        }
        for (const auto& [id, at] : e.keys) {
            if (e.inFlight && e.inFlight->kind == Kind::KeyDelete && e.inFlight->id == id) {
                const int r = iDK_KeyDelete(h, RecordKey(id).data(), at);
                ASSERT_TRUE(r == 0 || r == DK_KEY_NOT_FOUND) << r;
            } else {
                ASSERT_EQ(iDK_KeyDelete(h, RecordKey(id).data(), at), 0) << id;
            }
        }
        std::map<int, int32_t> pos = e.records;
        // The record of the call in flight, when the stop left it in the file, is deleted too.
        if (e.inFlight && (e.inFlight->kind == Kind::RecordInsert || e.inFlight->kind == Kind::RecordDelete) &&
            e.inFlightPos >= 80) {
            int32_t len = 0;
            DK_RecordRead(h, nullptr, e.inFlightPos, len, false);
            if (len > 0) pos[e.inFlight->id] = e.inFlightPos;
            else pos.erase(e.inFlight->id);
        }
        for (const auto& [id, at] : std::map<int, int32_t>(pos)) ASSERT_EQ(RunCall(h, {Kind::RecordDelete, id}, pos), 0) << id;
        Expected after;
        after.fillers = e.fillers;
        if (e.inFlight && e.inFlight->kind == Kind::FillerDelete) {
            const int r = RunCall(h, *e.inFlight, pos);
            ASSERT_TRUE(r == 0 || r == DK_KEY_NOT_FOUND) << r;
            after.fillers.erase(FillerKey(e.inFlight->id, e.inFlight->filler).substr(0, 14));
        }
        for (int id = 1000; id < 1040; ++id) {
            ASSERT_EQ(RunCall(h, {Kind::RecordInsert, id}, pos), 0);
            ASSERT_EQ(RunCall(h, {Kind::KeyInsert, id}, pos), 0);
            after.records[id] = after.keys[id] = pos[id];
        }
        Check(h, base, after, hint + ", going on");
    }
};

TEST_P(WriterKilled, EveryReturnedCallSurvivesAStopAfterAnyNodeWrite) {
    const std::vector<Op> ops = Workload();
    const std::string empty = Dir.Base("EMPTY.YA");
    TDKDbHandle h = 0;
    ASSERT_EQ(CreateDatabase(empty, GetParam(), h), 0);
    std::vector<std::string> fillers;
    for (int id = 0; id < kIds + kLater; ++id)
        for (char c : {'F', 'G'}) fillers.push_back(FillerKey(id, c));
    std::shuffle(fillers.begin(), fillers.end(), std::mt19937(815));  // nodes about two thirds full
    for (const std::string& key : fillers) ASSERT_EQ(iDK_KeyInsert(h, key.data(), 0), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    int stops = 0;
    for (int n = 1;; ++n) {
        const std::string base = Dir.Base("W" + std::to_string(n) + ".YA");
        for (const char* file : {"0", "1"}) std::filesystem::copy_file(empty + file, base + file);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            Writer(base, n, fds[1]);
        }
        close(fds[1]);
        std::vector<std::array<int32_t, 2>> reports;
        std::array<int32_t, 2> report;
        while (read(fds[0], report.data(), sizeof report) == sizeof report) reports.push_back(report);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;  // the workload has fewer writes
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "stop " << n << ": status " << status;
        ++stops;

        const std::string hint = "stop after node write " + std::to_string(n) + ", " +
                                 std::to_string(reports.size()) + " calls returned";
        Expected e = Replay(ops, reports);
        ASSERT_EQ(iDK_DbOpen('A', base, h, true), 0) << hint;
        Check(h, base, e, hint);
        if (HasFatalFailure()) return;
        GoOn(h, base, e, hint);
        if (HasFatalFailure()) return;
        ASSERT_EQ(iDK_DbClose(h), 0);
        iDK_DbDelete(base);
    }
    EXPECT_GT(stops, 300) << "the workload ended early";
}

INSTANTIATE_TEST_SUITE_P(BothKeyFileTypes, WriterKilled, ::testing::Values(uint8_t{2}, uint8_t{3}),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

}  // namespace
