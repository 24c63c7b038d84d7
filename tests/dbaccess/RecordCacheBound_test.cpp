// The records a database object reads are held once and within the database's bound: in the
// kernel's data pages where it keeps them, else in the record cache, which a long walk empties and
// fills again without losing what other processes wrote. Under this process's database lock the
// record cache outlives the writes, which make it forget only the records they cover.

#include "StdDbHost.h"

#include "dbaccess/c_DBFileCacheImpl.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

using namespace stddbtest;

namespace {

std::string Id(int32_t id) { return IntToKey(11, id); }
std::string NameOf(int32_t id) { return "n" + std::to_string(id); }

struct Session {
    TStdDbPtr db;
    TStdTBPtr tablePtr;  // goes before its database
    explicit Session(StdDbHost& host) : db(host.Open()) {
        tablePtr.reset(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    }
    ~Session() { tablePtr.reset(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    TTbTest& table() { return static_cast<TTbTest&>(*tablePtr); }
    TDBFileCacheItem& cache() { return dynamic_cast<TDBFileCacheItem&>(*db->GetDbData()->GetRecordCache()); }
};

bool Put(TTbTest& t, int32_t id, const std::string& name) {
    t_TestRecord r;
    t.InitRec(&r);
    r.Gruppe = id % 7;
    r.Name.Assign(name);
    t.UpDateRec(&r, '1', Id(id));
    return t.GetLastError() == 0;
}

// Walks index '1'; after each step `step(record)`. The ids in the order read.
template <class F>
std::vector<int32_t> Walk(TTbTest& t, F&& step) {
    return WalkById(t, [&](const t_TestRecord& r, int) { step(r); });
}

std::vector<int32_t> Ids(int32_t count) {
    std::vector<int32_t> ids(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = i + 1;
    return ids;
}

// Where the kernel keeps the data file's pages, a walk leaves the records in them and none in the
// record cache.
TEST(RecordCacheBound, RecordsTheKernelsPagesHoldAreNotCopiedIntoTheRecordCache) {
    StdDbHost host;
    Session s(host);
    constexpr int32_t kRows = 300;
    for (int32_t id = 1; id <= kRows; ++id) ASSERT_TRUE(Put(s.table(), id, NameOf(id)));
    const auto ids = Walk(s.table(), [&](const t_TestRecord& r) { EXPECT_EQ(r.Name.Str(), NameOf(r.Id)); });
    EXPECT_EQ(ids, Ids(kRows));
    t_TestRecord r;
    s.table().InitRec(&r);
    ASSERT_EQ(s.table().GetRec(&r, '1', Id(17)), 0);
    EXPECT_EQ(r.Name.Str(), NameOf(17));
    ASSERT_TRUE(DataPagesKept(s.db->GetDbHandle()));
    ASSERT_NE(DataPagesOf(s.db->GetDbHandle()), nullptr);
    EXPECT_GT(DataPagesOf(s.db->GetDbHandle())->PagesHeld(), 0u);
    EXPECT_EQ(s.cache().BytesHeld(), 0u);
}

// Without the kernel's pages the record cache holds the records, within its bound: a walk over
// more records than it holds reads every one right, and after another process rewrote a record the
// walk had read (and the bound had since pushed out), the next walk reads the new one.
TEST(RecordCacheBound, AWalkLongerThanTheBoundStaysWithinItAndSeesAnotherProcesssWrite) {
    StdDbHost host;
    DataPagesAllowed = false;
    RecordCacheBytes = 128 << 10;  // a few hundred records of the test table
    constexpr int32_t kRows = 1500;
    {
        Session filler(host);
        for (int32_t id = 1; id <= kRows; ++id) ASSERT_TRUE(Put(filler.table(), id, NameOf(id)));
        filler.db->DbClose(true);
    }
    Turn go;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int rc = 2;
        try {
            if (go.Take()) {
                Session s(host);
                rc = Put(s.table(), 1, "theirs") ? 0 : 3;
            }
        } catch (...) {
            rc = 9;
        }
        _exit(rc);
    }

    Session s(host);
    ASSERT_TRUE(s.db->DbOpen(nullptr));
    ASSERT_EQ(s.cache().Limit(), static_cast<size_t>(128 << 10));
    size_t largest = 0;
    auto check = [&](const t_TestRecord& r) {
        largest = std::max(largest, s.cache().BytesHeld());
        EXPECT_LE(s.cache().BytesHeld(), s.cache().Limit()) << r.Id;
    };
    auto first = Walk(s.table(), [&](const t_TestRecord& r) {
        check(r);
        EXPECT_EQ(r.Name.Str(), NameOf(r.Id)) << r.Id;
    });
    EXPECT_EQ(first, Ids(kRows));
    EXPECT_GT(largest, s.cache().Limit() / 2);  // the records were in the cache

    go.Give();
    ASSERT_EQ(WaitChild(writer), 0);
    auto second = Walk(s.table(), [&](const t_TestRecord& r) {
        check(r);
        EXPECT_EQ(r.Name.Str(), r.Id == 1 ? std::string("theirs") : NameOf(r.Id)) << r.Id;
    });
    EXPECT_EQ(second, Ids(kRows));
    t_TestRecord r;
    s.table().InitRec(&r);
    ASSERT_EQ(s.table().GetRec(&r, '1', Id(1)), 0);
    EXPECT_EQ(r.Name.Str(), "theirs");
}

// Under this process's database lock a write keeps the records cached before it, except the one it
// rewrote, which is read anew.
TEST(RecordCacheBound, UnderTheOwnLockAWriteKeepsTheCacheButForgetsWhatItWrote) {
    StdDbHost host;
    DataPagesAllowed = false;
    Session s(host);
    for (int32_t id = 1; id <= 20; ++id) ASSERT_TRUE(Put(s.table(), id, NameOf(id)));
    ASSERT_EQ(s.db->LockDb(false), 0);
    t_TestRecord r;
    s.table().InitRec(&r);
    auto positionOf = [&](int32_t id) {
        EXPECT_EQ(s.table().GetRec(&r, '1', Id(id)), 0);
        return s.table().GetLastRecPos();
    };
    const int32_t five = positionOf(5), six = positionOf(6);
    TTableRecordCacheItem* records = s.cache().Table(kTestTableLetter);
    ASSERT_NE(records->Find(five), nullptr);
    ASSERT_NE(records->Find(six), nullptr);

    ASSERT_TRUE(Put(s.table(), 6, "six"));  // rewritten in place
    ASSERT_TRUE(Put(s.table(), 30, "new"));  // a new record
    EXPECT_NE(s.cache().Table(kTestTableLetter)->Find(five), nullptr);
    EXPECT_EQ(s.cache().Table(kTestTableLetter)->Find(six), nullptr);
    EXPECT_EQ(positionOf(6), six);
    EXPECT_EQ(r.Name.Str(), "six");
    EXPECT_EQ(positionOf(5), five);
    EXPECT_EQ(r.Name.Str(), NameOf(5));
    ASSERT_TRUE(s.table().DeleteRec('1', Id(5)));
    EXPECT_EQ(s.cache().Table(kTestTableLetter)->Find(five), nullptr);
    EXPECT_NE(s.table().GetRec(&r, '1', Id(5)), 0);
    EXPECT_EQ(s.db->UnLockDb(), 0);
    EXPECT_EQ(positionOf(6), six);
    EXPECT_EQ(r.Name.Str(), "six");
}

}  // namespace
