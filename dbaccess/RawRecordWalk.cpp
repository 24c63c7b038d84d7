#include "dbaccess/RawRecordWalk.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbHandleTable.h"
#include "dbkernel/DbStatus.h"
#include "foundation/ExceptionHandler.h"
#include "platform/file_calls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// A block begins with its length; a live record's core header holds its table letter behind it.
constexpr int kLengthSize = 4;
constexpr int kCoreHeaderSize = 5;

bool ReadAt(int fd, int64_t position, void* buffer, int64_t count) {
    return ReadWholeAt(fd, buffer, count, position) == count;
}

// Bytes [position, position + count) of the walk's file: from the bytes read ahead when they hold
// them; for a walk that goes on where its last record ended, from a new read-ahead; else straight
// from the file.
bool WalkRead(TRawRecordWalk& walk, int fd, int64_t position, void* buffer, int64_t count) {
    if (!walk.Unchanging) return ReadAt(fd, position, buffer, count);
    const auto held = static_cast<int64_t>(walk.Ahead.size());
    if (walk.AheadFile == fd && position >= walk.AheadPos && position + count <= walk.AheadPos + held) {
        std::memcpy(buffer, walk.Ahead.data() + (position - walk.AheadPos), static_cast<size_t>(count));
        return true;
    }
    if (position != walk.LastEnd || count > kWalkReadAheadBytes || walk.AheadFileSize < 0)
        return ReadAt(fd, position, buffer, count);
    // The walk's checks keep position + count within the file's length.
    const int64_t take = std::min<int64_t>(kWalkReadAheadBytes, walk.AheadFileSize - position);
    walk.Ahead.resize(static_cast<size_t>(take));
    walk.AheadFile = -1;
    if (take < count || !ReadAt(fd, position, walk.Ahead.data(), take)) {
        walk.Ahead.clear();
        return ReadAt(fd, position, buffer, count);
    }
    walk.AheadFile = fd;
    walk.AheadPos = position;
    std::memcpy(buffer, walk.Ahead.data(), static_cast<size_t>(count));
    return true;
}

// The length of the walk's file: asked of the file at each step, or once per walk of a file that
// does not change.
bool WalkFileSize(TRawRecordWalk& walk, int fd, bool first, int64_t& size) {
    if (walk.Unchanging && !first && walk.AheadFileSize >= 0 && walk.AheadFile == fd) {
        size = walk.AheadFileSize;
        return true;
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    size = st.st_size;
    if (walk.Unchanging) {
        if (walk.AheadFile != fd) walk.Ahead.clear();
        walk.AheadFile = fd;
        walk.AheadFileSize = size;
    }
    return true;
}

int NextRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size, bool first);

}  // namespace

void FreeWalkRecord(void*& record) {
    delete[] static_cast<uint8_t*>(record);
    record = nullptr;
}

int GetPureFirstRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size) {
    walk.FilePos = datafile::kHeaderSize;
    walk.LastEnd = walk.FilePos;
    return NextRecord(walk, fileHandle, record, size, true);
}

int GetPureNextRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size) {
    return NextRecord(walk, fileHandle, record, size, false);
}

namespace {

int NextRecord(TRawRecordWalk& walk, int fileHandle, void*& record, int& size, bool first) {
    walk.Error = 0;
    int64_t fileSize = 0;
    if (!WalkFileSize(walk, fileHandle, first, fileSize)) return walk.Error = DK_IO_ERROR;
    int32_t length = 0;
    char table = 0;
    for (;;) {
        // Only a walk that stands exactly at the end of the file has come to the end of the data;
        // a block that does not fit into the file is damage.
        if (walk.FilePos == fileSize) return walk.Error = DK_IO_ERROR;
        if (walk.FilePos < 0 || walk.FilePos > fileSize) return walk.Error = DK_IO_ERROR;
        // A free block may be no longer than its length field, also at the end of the file.
        if (walk.FilePos + int64_t{kLengthSize} > fileSize) return walk.Error = DK_DAMAGED;
        const int count = static_cast<int>(std::min<int64_t>(kCoreHeaderSize, fileSize - walk.FilePos));
        uint8_t head[kCoreHeaderSize] = {};
        if (!WalkRead(walk, fileHandle, walk.FilePos, head, count)) return walk.Error = DK_IO_ERROR;
        std::memcpy(&length, head, kLengthSize);
        table = static_cast<char>(head[4]);
        const int64_t extent = length < 0 ? -int64_t{length} : length;
        // A block that would not advance the walk past its own header.
        if (extent < (length < 0 ? kLengthSize : kCoreHeaderSize)) return walk.Error = DK_DAMAGED;
        if (walk.FilePos + extent > fileSize || walk.FilePos + extent > INT32_MAX) return walk.Error = DK_DAMAGED;
        if (length > 0) break;
        walk.FilePos += static_cast<int32_t>(extent);  // a deleted block
        if (walk.LastEnd == walk.FilePos - extent) walk.LastEnd = walk.FilePos;
    }
    size = length;
    if (table < 'A' || table > 'Z') {
        DebugBreakMessage("");
        return walk.Error = DK_DAMAGED;
    }
    FreeWalkRecord(record);
    record = new uint8_t[static_cast<size_t>(length)];
    if (!WalkRead(walk, fileHandle, walk.FilePos, record, length)) {
        FreeWalkRecord(record);
        return walk.Error = DK_IO_ERROR;
    }
    walk.FilePos += length;
    walk.LastEnd = walk.FilePos;
    return 0;
}

}  // namespace

int GetFirstRecord(TRawRecordWalk& walk, int dbHandle, void*& record, int& size) {
    walk.FilePos = datafile::kHeaderSize;
    const TDKHandleSlot* slot = DbSlot(dbHandle);
    if (!slot) return walk.Error = DK_BAD_HANDLE;
    return GetPureFirstRecord(walk, slot->DataFile, record, size);
}

int GetNextRecord(TRawRecordWalk& walk, int dbHandle, void*& record, int& size) {
    const TDKHandleSlot* slot = DbSlot(dbHandle);
    if (!slot) return walk.Error = DK_BAD_HANDLE;
    return GetPureNextRecord(walk, slot->DataFile, record, size);
}
