#pragma once
// What the table base needs of layers above it, filled by them at start-up: the name of a staff
// member (the staff table) and the undo manager's recorder. Empty hooks: no name, nothing recorded.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The name of the staff member with that user id; "" when unknown.
using TStaffNameHook = std::function<std::string(int32_t userId)>;
extern TStaffNameHook StaffNameOf;

// One record change as the undo manager records it: kind 1 insert, 2 update, 3 delete.
inline constexpr int kUndoInsert = 1, kUndoUpdate = 2, kUndoDelete = 3;
struct TUndoRecordChange {
    int Kind;
    std::string DbFile;     // folder with trailing delimiter + database file name
    char DbLetter;
    char TableLetter;
    int StaticRecordLength;
    std::vector<uint8_t> Before;  // update: the stored record
    std::vector<uint8_t> After;   // the record written; for a delete the deleted record
};
struct TUndoHooks {
    std::function<bool()> IsRecording;                  // the undo manager records now
    std::function<void(TUndoRecordChange&&)> Push;
};
extern TUndoHooks UndoHooks;
