// Data, key and lock files of a database: the input holds the three files; the target opens them
// with locking, walks the keys both ways, reads the records the keys name, counts, locks, and
// inserts and deletes a record with its key. A damaged file may end in the kernel's fatal state
// (caught here) or in error codes; it must not hang or touch memory it does not own.
//
// Input: length of the data file (2 bytes), length of the key file (2 bytes), the data file, the
// key file, the lock file (the rest).

#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/Caching.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbLocks.h"
#include "dbkernel/DbRecords.h"
#include "dbkernel/KyClass.h"
#include "fuzz/fuzz_support.h"
#include "platform/fatal.h"

#include <cstring>
#include <exception>
#include <vector>

namespace {

struct FatalState {};

// Steps of a key walk: more than the keys a fuzzed file of this size can hold.
constexpr int kMaxWalkSteps = 5000;
// Key-file nodes cached per database: few, so that a walk also writes back and reloads nodes.
constexpr int kKeyCacheBlocks = 16;

void Setup() {
    static const bool done = [] {
        InstallBlockNodeCache();
        KeyCacheBlockCount = kKeyCacheBlocks;
        SetFatalHandler([](const std::string&, const std::string&) { throw FatalState{}; });
        return true;
    }();
    (void)done;
    InitDbKernel();
    iDK_ConcurrencyDetectionOff();
    DK_SetLockingType('A', true);
}

std::string SearchKey(std::string_view prefix) {
    std::string key(kKeyTextSize, KeyFiller);
    std::memcpy(key.data(), prefix.data(), std::min(prefix.size(), key.size()));
    return key;
}

void WalkKeys(TDKDbHandle h) {
    std::string key = SearchKey("");
    int32_t pos = 0;
    std::vector<uint8_t> record(4096);
    int steps = 0;
    for (int rc = iDK_KeyFirstMatch(h, key.data(), pos); rc == 0 && steps < kMaxWalkSteps;
         rc = iDK_KeyNext(h, key.data(), pos), ++steps) {
        int32_t len = static_cast<int32_t>(record.size());
        DK_RecordRead(h, record.data(), pos, len, true);
    }
    key = SearchKey("");
    steps = 0;
    for (int rc = iDK_KeyLastMatch(h, key.data(), pos); rc == 0 && steps < kMaxWalkSteps;
         rc = iDK_KeyPrev(h, key.data(), pos), ++steps) {
    }
    int32_t count = 0;
    iDK_MatchesCount(h, SearchKey("A").data(), 1, true, count);
    TRecPosList list;
    iDK_SequenceNumbers(h, SearchKey("A").data(), 1, false, list);
    iDK_RecordCount(h, 0);
}

void LockAndWrite(TDKDbHandle h) {
    uint16_t id = 0;
    if (iDK_GetLockId(h, 4711, false, id) != 0) return;
    iDK_RecordLock(h, id, true, "AA00000000001", nullptr);
    iDK_TryWriteLock(h, id, "AA");
    std::vector<uint8_t> record(120, 'r');
    TDbRecordHeader header{};
    header.RecLen = static_cast<int32_t>(record.size());
    header.RecTyp = 'A';
    header.Size = sizeof header;
    header.Version = 1;
    std::memcpy(record.data(), &header, sizeof header);
    int32_t pos = 0;
    if (iDK_RecordInsert(h, record.data(), header.RecLen, pos, true, header.RecLen) == 0) {
        const std::string key = SearchKey("AA00000000001");
        iDK_KeyInsert(h, key.data(), pos);
        iDK_KeyDelete(h, key.data(), pos);
        iDK_RecordDelete(h, header, pos);
    }
    iDK_RecordUnlock(h, id, "AA00000000001");
    iDK_UnlockAll(h, id);
    iDK_ReleaseLockId(h, id);
}

void CloseAll() {
    for (int h = 1; h <= DK_MAX_HANDLES; ++h) {
        if (!DbSlot(h)) continue;
        try {
            iDK_DbClose(h);
        } catch (...) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzInput input(data, size);
    const uint16_t dataLen = input.Word();
    const uint16_t keyLen = input.Word();
    const std::string_view dataFile = input.Take(dataLen);
    const std::string_view keyFile = input.Take(keyLen);
    const std::string_view lockFile = input.Rest();
    const std::string base = FuzzFolder() + "/FUZZ.YA";
    WriteFuzzFile("FUZZ.YA0", dataFile);
    WriteFuzzFile("FUZZ.YA1", keyFile);
    WriteFuzzFile("FUZZ.YA2", lockFile);
    Setup();
    try {
        TDKDbHandle h = 0;
        if (iDK_DbOpen('A', base, h, true) == 0) {
            WalkKeys(h);
            LockAndWrite(h);
        }
    } catch (const FatalState&) {
        // the kernel's answer to a damaged file
    } catch (const std::exception&) {
        // a read the kernel reports by raising
    }
    CloseAll();
    return 0;
}
