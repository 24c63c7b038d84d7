/*
 * Provides record objects that read and write fields at fixed byte offsets of a raw buffer, which
 * they own or borrow. Making one takes two steps: the constructor sets only buffer and size and
 * marks the sub-views as pending, then AfterConstruction builds the sub-views and lets the
 * table-class registry fill in the initial record. Field access, comparison and assignment all go
 * through the current buffer pointer, so a view and its sub-views see the same bytes. Without a
 * buffer, reads give zero and writes do nothing.
 */
#include "dbaccess/c_NimRecordImpl.h"

#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/ITableClassRegistry.h"
#include "foundation/YGlobals.h"

#include <cstring>
#include <string>

namespace {

template <class T>
T LoadAt(const void* record, size_t offset) {
    // The bytes go through memcpy because a field may lie unaligned, such as the 4-byte day count
    // at offset 1.
    T v{};
    if (record) std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

template <class T>
void StoreAt(void* record, size_t offset, T v) {
    if (record) std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

// Copies the whole record of `value` when it is a view of interface I with a buffer.
template <class I>
void AssignWhole(void* own, const std::shared_ptr<INimRecord>& value, size_t size) {
    // A null value or a view of another interface fails this cast and leaves the target as it was,
    // without an error.
    auto typed = std::dynamic_pointer_cast<I>(value);
    if (!own || !typed || !typed->GetRecordByRef()) return;
    // Source and target may be views of the same or overlapping memory, which memmove allows and
    // memcpy does not.
    std::memmove(own, typed->GetRecordByRef(), size);
}

template <class T>
std::shared_ptr<INimRecord> MakeOwned() {
    return NewNimRecord<T>();
}
template <class T>
std::shared_ptr<INimRecord> MakeOver(void* buffer, int32_t size) {
    return NewNimRecord<T>(buffer, size);
}

}  // namespace

ERecordTooShort::ERecordTooShort(int32_t size, int32_t layoutSize)
    : Exception("record of " + std::to_string(size) + " bytes is shorter than its layout of " +
                std::to_string(layoutSize) + " bytes") {}

const TNimRecordClass TNimRecord::kClass{"TNimRecord", &MakeOwned<TNimRecord>, &MakeOver<TNimRecord>};
const TNimRecordClass TNimWaeBetragRecord::kClass{"TNimWaeBetragRecord", &MakeOwned<TNimWaeBetragRecord>,
                                                  &MakeOver<TNimWaeBetragRecord>};
const TNimRecordClass TNimCashDiscDaysRecord::kClass{"TNimCashDiscDaysRecord", &MakeOwned<TNimCashDiscDaysRecord>,
                                                     &MakeOver<TNimCashDiscDaysRecord>};
const TNimRecordClass TNimCashDiscountRecord::kClass{"TNimCashDiscountRecord", &MakeOwned<TNimCashDiscountRecord>,
                                                     &MakeOver<TNimCashDiscountRecord>};

TNimRecord::TNimRecord(int32_t size) {
    FRecordSize = size;
    // A size of zero or less leaves the object without a buffer, though GetRecordSize still
    // reports the given number.
    if (size > 0) {
        FRecord = new uint8_t[static_cast<size_t>(size)]();
        FOwner = true;
    }
    // CreateSubViews is virtual and would not reach the derived view from a constructor, so the
    // call is left to AfterConstruction.
    FSubViewsPending = true;
}

// A null buffer equals the initial FRecord, so SetOverlay returns at once and no sub-views become
// pending.
TNimRecord::TNimRecord(void* buffer, int32_t size) {
    FRecordSize = size;
    SetOverlay(buffer);
}

void TNimRecord::SetOverlay(void* buffer) {
    if (buffer == FRecord) return;
    FreeOwned();
    FRecord = buffer;
    FSubViewsPending = true;
}

// The view constructors call this once pointer and size are set: a 9-byte buffer for the 10-byte
// amount record throws before the object exists. An object without a buffer passes whatever its
// size.
void TNimRecord::RequireSize(int32_t layoutSize) const {
    if (FRecord && FRecordSize < layoutSize) throw ERecordTooShort(FRecordSize, layoutSize);
}

// Building a sub-view runs Initialize on its part of the buffer. The parent's Initialize must come
// last, so that the initial record of the whole table, if there is one, is what remains.
void TNimRecord::AfterConstruction() {
    if (FSubViewsPending) CreateSubViews();
    FSubViewsPending = false;
    Initialize();
}

// FRecordSize keeps its earlier value, so the new buffer must hold at least that many bytes. The
// sub-views are rebuilt at once because the old ones still point into the previous buffer.
void TNimRecord::SetRecordPointer(void* value) {
    if (value == FRecord) return;
    FreeOwned();
    FRecord = value;
    CreateSubViews();
}

bool TNimRecord::Initialize() {
    // Without a buffer there is nothing to fill, and without the host's registry no table serves
    // the object: both leave the object as it is.
    if (!FRecord || !TableClassRegistry) return false;
    auto item = TableClassRegistry->FindByRecord(*this);
    // The table's record is written whole; a buffer shorter than it is left alone.
    if (item && FRecordSize >= item->StaticRecordLength()) item->InitRecord(FRecord);
    return false;
}

// --- amount --------------------------------------------------------------------------------------

double TNimWaeBetragRecord::GetBetrag() { return LoadAt<double>(GetRecordPointer(), 0); }
uint16_t TNimWaeBetragRecord::GetIdWaehrung() { return LoadAt<uint16_t>(GetRecordPointer(), 8); }
void TNimWaeBetragRecord::SetBetrag(double value) { StoreAt(GetRecordPointer(), 0, value); }
void TNimWaeBetragRecord::SetIdWaehrung(uint16_t value) { StoreAt(GetRecordPointer(), 8, value); }

// Compares raw bytes, so amounts of 0 and -0 differ here; p1 must point at kSize readable bytes.
bool TNimWaeBetragRecord::IsEqual(const void* p1) {
    return GetRecordPointer() && p1 && std::memcmp(GetRecordPointer(), p1, kSize) == 0;
}

// Two views without buffers are not equal, since the byte comparison requires both pointers.
bool TNimWaeBetragRecord::IsEqual(const std::shared_ptr<INimRecord>& data) {
    auto other = std::dynamic_pointer_cast<INimWaeBetragRecord>(data);
    return other && IsEqual(static_cast<const void*>(other->GetRecordByRef()));
}

void TNimWaeBetragRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    AssignWhole<INimWaeBetragRecord>(GetRecordPointer(), value, kSize);
}

// --- discount days -------------------------------------------------------------------------------

int32_t TNimCashDiscDaysRecord::GetDays() { return LoadAt<int32_t>(GetRecordPointer(), 1); }
TCashDiscDaysTypeOfDays TNimCashDiscDaysRecord::GetTypeOfDays() {
    return LoadAt<TCashDiscDaysTypeOfDays>(GetRecordPointer(), 0);
}
void TNimCashDiscDaysRecord::SetDays(int32_t value) { StoreAt(GetRecordPointer(), 1, value); }
void TNimCashDiscDaysRecord::SetTypeOfDays(TCashDiscDaysTypeOfDays value) { StoreAt(GetRecordPointer(), 0, value); }

bool TNimCashDiscDaysRecord::IsEqual(const void* p1) {
    return GetRecordPointer() && p1 && std::memcmp(GetRecordPointer(), p1, kSize) == 0;
}

bool TNimCashDiscDaysRecord::IsEqual(const std::shared_ptr<INimRecord>& data) {
    auto other = std::dynamic_pointer_cast<INimCashDiscDaysRecord>(data);
    return other && IsEqual(static_cast<const void*>(other->GetRecordByRef()));
}

void TNimCashDiscDaysRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    AssignWhole<INimCashDiscDaysRecord>(GetRecordPointer(), value, kSize);
}

// --- cash discount -------------------------------------------------------------------------------

int32_t TNimCashDiscountRecord::GetCashDiscDate() { return LoadAt<int32_t>(GetRecordPointer(), 8); }
double TNimCashDiscountRecord::GetDiscountPcnt() { return LoadAt<double>(GetRecordPointer(), 0); }
void TNimCashDiscountRecord::SetCashDiscDate(int32_t value) { StoreAt(GetRecordPointer(), 8, value); }
void TNimCashDiscountRecord::SetDiscountPcnt(double value) { StoreAt(GetRecordPointer(), 0, value); }

// The days are copied into this record's own bytes through the existing sub-view, which is not
// replaced; without a buffer there is no sub-view and nothing happens.
void TNimCashDiscountRecord::SetCashDiscDays(const std::shared_ptr<INimCashDiscDaysRecord>& value) {
    if (FCashDiscDays) FCashDiscDays->Assign(value);
}

// The sub-view overlays the bytes from offset 12 of this buffer and does not own them, so it must
// not be used once that buffer is freed.
void TNimCashDiscountRecord::CreateSubViews() {
    auto* record = static_cast<uint8_t*>(GetRecordPointer());
    FCashDiscDays = record ? NewNimRecord<TNimCashDiscDaysRecord>(record + kDaysOffset, TNimCashDiscDaysRecord::kSize)
                           : nullptr;
}

bool TNimCashDiscountRecord::IsEqual(const void* p1) {
    const void* own = GetRecordPointer();
    if (!own || !p1) return false;
    return LoadAt<double>(own, 0) == LoadAt<double>(p1, 0) && LoadAt<int32_t>(own, 8) == LoadAt<int32_t>(p1, 8) &&
           std::memcmp(static_cast<const uint8_t*>(own) + kDaysOffset, static_cast<const uint8_t*>(p1) + kDaysOffset,
                       TNimCashDiscDaysRecord::kSize) == 0;
}

bool TNimCashDiscountRecord::IsEqual(const std::shared_ptr<INimRecord>& data) {
    auto other = std::dynamic_pointer_cast<INimCashDiscountRecord>(data);
    if (!other || !GetRecordPointer() || !other->GetRecordByRef()) return false;
    return GetDiscountPcnt() == other->GetDiscountPcnt() && GetCashDiscDate() == other->GetCashDiscDate() &&
           FCashDiscDays && FCashDiscDays->IsEqual(std::static_pointer_cast<INimRecord>(other->GetCashDiscDays()));
}

void TNimCashDiscountRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    // The copy includes the days at offset 12, so the sub-view shows the new values without being
    // rebuilt.
    AssignWhole<INimCashDiscountRecord>(GetRecordPointer(), value, kSize);
}
