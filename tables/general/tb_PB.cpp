/*
 * Stores records that end in a data block of variable length, held in memory through a pointer
 * that the record owns. The block goes in and out as a string or a stream, and its length is
 * checked before a record takes it, before a write and after a read. Failures while a block is
 * moved are caught here, logged and turned into a False result or an emptied target, depending on
 * the direction.
 */
#include "tables/general/tb_PB.h"

#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "platform/streams.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <cstring>

namespace {
using R = t_PB;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, IDBezug), NIM_KEY_SMALLINT(R, Nr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, IDBezug, NoId - 1),
                                       NIM_DEFAULT(R, Nr, 32766), NIM_DEFAULT(R, DataLen, 0)};

// The owner's foreign key defaults to the parent of a root (NoId - 1), not NoId.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, Id),
    NIM_CHECK_ID(R, Id, "Id"),
    NIM_CHECK_FOREIGN(R, IDBezug, "IDBezug", NoId - 1, dfTolvy, "TTbLkt"),
};

// The length field and the pointer together describe the block, so they must be changed together;
// SetVarBlock does this for the functions below.
constexpr TVarTail kTail{.Form = TVarTailForm::Pointer,
                         .FixedLength = kPBFixedLen,
                         .LengthAt = offsetof(R, DataLen),
                         .PointerAt = offsetof(R, Data),
                         .FreeOnEmpty = true};
// The pointer has to stand right where the fixed part ends, because the length of the block is
// counted from that point.
static_assert(offsetof(R, Data) == kPBFixedLen);

int32_t LoadInt(const void* at) {
    int32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
void Report(const std::string& text) { DebugLog("TTbPB: " + text); }
}  // namespace

const TTableSpec& TTbPB::Spec() {
    static const TTableSpec spec{.ClassName = "TTbPB",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'L',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimPBRecord,
                                 .CheckAsksPredecessor = true,
                                 .VarTail = &kTail};
    return spec;
}

// Returns a copy, which stays valid when the record's block is replaced or freed.
std::string DataOf(const t_PB& record) { return std::string(VarBlock(TTbPB::Spec(), &record)); }

bool SetData(t_PB& record, std::string_view block) {
    // Checked before the record is touched, so a refused block leaves the old one in place. A
    // block of exactly kPBMaxDataLen bytes is accepted.
    if (block.size() > static_cast<size_t>(kPBMaxDataLen)) {
        Report("a block of " + std::to_string(block.size()) + " bytes is larger than the record takes");
        return false;
    }
    SetVarBlock(TTbPB::Spec(), &record, block);
    return true;
}

bool TTbPB::GetVarDataAsStream(const t_PB& record, TStream* stream) {
    if (!stream) return false;
    try {
        // Emptied first, since a shorter block would leave old bytes behind it: 200 bytes written
        // over 500 would keep the last 300.
        stream->SetSize(0);
        const std::string_view block = VarBlock(Spec(), &record);
        stream->WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
        // Rewound so that the caller can read the block from its start.
        stream->SetPosition(0);
        return true;
    } catch (...) {
        HandleCurrentException("TTbPB.GetVarDataAsStream");
        Report("the block was not written to the stream");
        // Emptying the stream can fail as well; the inner catch keeps that from leaving a method
        // that answers failure with False.
        try {
            stream->SetSize(0);  // no partial block is left behind
        } catch (...) {
            HandleCurrentException("TTbPB.GetVarDataAsStream");
        }
        return false;
    }
}

bool TTbPB::SetStreamAsVarData(t_PB& record, TStream* stream) {
    if (!stream) return false;
    try {
        const int64_t size = stream->Size();
        // The limit is tested before the buffer is allocated. A stream of size 0 passes and gives
        // the record an empty block.
        if (size < 0 || size > kPBMaxDataLen) {
            Report("a stream of " + std::to_string(size) + " bytes is larger than the record takes");
            return false;
        }
        // Read whole before the record changes: a short read leaves the record as it was.
        std::string block(static_cast<size_t>(size), '\0');
        stream->SetPosition(0);
        stream->ReadBuffer(block.data(), size);
        // The rewind comes before the record changes, so an exception from the stream still leaves
        // the old block untouched.
        stream->SetPosition(0);
        // The block the record held is freed here: the record owns its block in one place.
        SetVarBlock(Spec(), &record, block);
        return true;
    } catch (...) {
        HandleCurrentException("TTbPB.SetStreamAsVarData");
        Report("the stream was not taken as the block");
        return false;
    }
}

// What happens on failure depends on the direction. Towards the caller, the exception ends here
// and the target's block is freed. Towards the table, it is thrown on, so that SetKeyString can
// catch it and answer False.
void TTbPB::DataMove(void* source, void* dest, char index, bool toCaller) {
    try {
        TSpecTable::DataMove(source, dest, index, toCaller);
    } catch (...) {
        HandleCurrentException(kPBDataMoveContext);
        if (!toCaller) throw;  // the write stops in SetKeyString
        // The table's own buffer is left out; only a block in a caller's record is freed.
        if (dest && dest != GetDbRecord()) FreeVarBlock(Spec(), dest);  // no partial block
    }
}

bool TTbPB::SetKeyString(void* record, char index, const std::string& key) {
    try {
        return TSpecTable::SetKeyString(record, index, key);
    } catch (...) {
        Report("the record was not taken: its block could not be moved");
        return false;
    }
}

bool TTbPB::ValidateRecordBeforeUpdate(void* record) {
    if (!record) return false;
    const auto& r = *static_cast<const R*>(record);
    const int32_t length = r.DataLen;
    // A length above 0 needs a block behind it, while length 0 passes with or without a pointer.
    // Refusing here keeps the write from reading past the block or through a null pointer.
    if (length < 0 || length > kPBMaxDataLen || (length > 0 && r.Data == nullptr)) {
        Report("record " + std::to_string(r.Id) + " not written: its data length " + std::to_string(length) +
               (length > 0 && r.Data == nullptr ? " has no block" : " is out of range"));
        return false;
    }
    return true;
}

bool TTbPB::ValidateRecordAfterRead(void* record) {
    // The comparison makes sense only for the table's own buffer, since the physical length
    // belongs to the record last read into it.
    if (record && record == GetDbRecord() && GetTbPhysRecLen() >= 0) {
        const int32_t stored = LoadInt(static_cast<const uint8_t*>(record) + offsetof(R, DataLen));
        // The bytes held are what the read brought beyond the fixed part, and 0 for a record
        // shorter than that. With 100 bytes held, a stored length of 250 is logged.
        const int32_t held = std::max(GetTbPhysRecLen() - kPBFixedLen, 0);
        if (stored < 0 || stored > held)
            Report("stored data length " + std::to_string(stored) + " past the record read (" + std::to_string(held) +
                   " bytes held): cut");
    }
    return TSpecTable::ValidateRecordAfterRead(record);
}

bool DeletePBRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbPB>(TDeleteRoutineId::DeletePBRecs, {}, index, key);
}
