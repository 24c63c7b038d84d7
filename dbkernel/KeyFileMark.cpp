/*
 * Keeps the mark byte and the slot's KeyMark in step around node writes. KeyMark is 0 after a
 * flush, 1 once this process has set the byte, and -1 when the byte is to be left alone until the
 * next flush.
 */
#include "dbkernel/KeyFileMark.h"

#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbFileIo.h"

#include <cstdint>

bool KeyNodesWriting(TDKDbHandle handle) {
    TDKHandleSlot* slot = DbSlot(handle);
    if (!slot || !slot->Owned || slot->KeyMark != 0) return true;
    uint8_t header[datafile::kHeaderSize];
    if (ReadAt(slot->DataFile, 0, header, sizeof header) != static_cast<int>(sizeof header) ||
        datafile::DetectFormat(header, sizeof header) != datafile::kFormatCurrent ||
        header[datafile::kKeyMarkOffset] != 0) {
        slot->KeyMark = -1;  // of another format, unreadable, or set by a process that was stopped
        return true;
    }
    const uint8_t set = datafile::kKeyMarkSet;
    // On failure KeyMark stays 0, so the next node write tries to set the mark again.
    if (!WriteAt(slot->DataFile, datafile::kKeyMarkOffset, &set, 1)) return false;
    slot->KeyMark = 1;
    return true;
}

void KeyNodesFlushed(TDKDbHandle handle) {
    TDKHandleSlot* slot = DbSlot(handle);
    if (!slot || slot->KeyMark == 0) return;
    // Left set when it cannot be cleared: the next flush tries again.
    const uint8_t clear = 0;
    // For -1 the file is not touched; only the state resets, and the next node write reads the
    // header again.
    if (slot->KeyMark == -1 || WriteAt(slot->DataFile, datafile::kKeyMarkOffset, &clear, 1)) slot->KeyMark = 0;
}

bool KeyFileMarkOf(int dataFile) {
    uint8_t header[datafile::kHeaderSize];
    return ReadAt(dataFile, 0, header, sizeof header) == static_cast<int>(sizeof header) &&
           datafile::DetectFormat(header, sizeof header) == datafile::kFormatCurrent &&
           header[datafile::kKeyMarkOffset] == datafile::kKeyMarkSet;
}
