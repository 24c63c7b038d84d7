#pragma once
// The frame of the tests of the delete routines that read their rows as one batch: the locks a
// routine takes seen among its other steps, and the cases every such routine runs (a small batch,
// one of more than 100 rows, a delete that fails part way) with what each leaves and reports.

#include "dbaccess/FakeStdDb.h"
#include "dbaccess/YDataBases.h"
#include "foundation/KeyTexts.h"
#include "tables/DeleteRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// While it lives, every database locker made is one whose Lock notes "lock" in the test's list of
// events (beside the calls a stand-in routine notes there).
class TLockWatch {
public:
    explicit TLockWatch(std::vector<std::string>& events)
        : FPrevious(CoDatabaseLocker::SetMaker([&events](const std::shared_ptr<IStdDB>& db) {
              return std::shared_ptr<IDatabaseLocker>(std::make_shared<TNotingLocker>(db, events));
          })) {}
    ~TLockWatch() { CoDatabaseLocker::SetMaker(std::move(FPrevious)); }
    TLockWatch(const TLockWatch&) = delete;
    TLockWatch& operator=(const TLockWatch&) = delete;

private:
    class TNotingLocker : public TDatabaseLocker {
    public:
        TNotingLocker(std::shared_ptr<IStdDB> db, std::vector<std::string>& events)
            : TDatabaseLocker(std::move(db)), FEvents(events) {}
        void Lock() override {
            FEvents.push_back("lock");
            TDatabaseLocker::Lock();
        }

    private:
        std::vector<std::string>& FEvents;
    };
    CoDatabaseLocker::TMaker FPrevious;
};

// One batch delete of `Count` rows of an owner, of which the `FailingDelete`th delete fails
// (1-based; 0: none).
struct TBatchCase {
    int Count;
    int FailingDelete;
    const char* What;

    // The rows the walk reaches: all, or up to the one that fails.
    size_t Reached() const { return static_cast<size_t>(FailingDelete ? FailingDelete : Count); }
    // Scripts the failure on the database the rows are deleted from.
    void ScriptFailure(TFakeStdDb& db, int status) const {
        if (!FailingDelete) return;
        db.DeleteFailures.assign(static_cast<size_t>(FailingDelete - 1), 0);
        db.DeleteFailures.push_back(status);
    }
    // What the walk notes, row by row of `order` (the batch's order): a lock when `locked`, then
    // the calls the row's delete makes (`calls`). The row that fails has made its calls.
    std::vector<std::string> Events(const std::vector<int32_t>& order, bool locked,
                                    const std::function<std::vector<std::string>(int32_t)>& calls) const {
        std::vector<std::string> events;
        for (size_t n = 0; n < Reached(); ++n) {
            if (locked) events.push_back("lock");
            for (std::string& call : calls(order[n])) events.push_back(std::move(call));
        }
        return events;
    }
    // The index-'1' keys left, in their order: the rows of `order` from the one that failed on,
    // and the `others`.
    std::vector<std::string> KeysLeft(const std::vector<int32_t>& order, const std::vector<int32_t>& others) const {
        std::vector<std::string> left;
        for (size_t n = Reached() - (FailingDelete ? 1 : 0); n < order.size(); ++n)
            left.push_back(IntToKey(11, order[n]));
        for (int32_t id : others) left.push_back(IntToKey(11, id));
        std::sort(left.begin(), left.end());
        return left;
    }
    // The failed delete's finding, the only one.
    void ExpectFindings(const std::vector<TDeleteFinding>& findings, const std::vector<int32_t>& order) const {
        if (!FailingDelete) return;
        ASSERT_EQ(findings.size(), 1u) << What;
        EXPECT_EQ(findings[0].Key, IntToKey(11, order[Reached() - 1])) << What;
        EXPECT_EQ(findings[0].What, kDeleteFailed) << What;
    }
};

inline constexpr TBatchCase kBatchCases[] = {
    {3, 0, "a small batch"},
    {150, 0, "more than 100 rows"},
    {150, 60, "the 60th delete fails"},
    {3, 2, "the second of three fails"},
};

// The order of `count` rows whose sort field runs against their ids (from `firstId`): row n gets
// the sort value n * 77 % count (77 is prime to every count of kBatchCases). `put` stores a row
// (id, sort value from 0); the answer is the ids in the order of the sort values.
inline std::vector<int32_t> PutAgainstIdOrder(int32_t firstId, int count, const std::function<void(int32_t, int)>& put) {
    std::vector<int32_t> bySort(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        const int sort = n * 77 % count;
        put(firstId + n, sort);
        bySort[static_cast<size_t>(sort)] = firstId + n;
    }
    return bySort;
}
