/*
 * Lays the amount, cost and discount sub-views over the record buffer, and compares and copies
 * whole records. A table of byte offsets, generated from the same property list as the slot enum,
 * tells where each amount lies. Copying a record changes bytes in place, so existing sub-views
 * stay attached to the buffer.
 */
#include "dbaccess/c_NimLvRecordImpl.h"

#include <cstring>

namespace {

// Picks a macro by property kind; just the two amount kinds yield an offset, the others expand to
// nothing.
#define NIM_LV_OFFSET_(kind, Name, Field, extra) NIM_LV_OFFSET_##kind(Field)
#define NIM_LV_OFFSET_REF(Field)
#define NIM_LV_OFFSET_VAL(Field)
#define NIM_LV_OFFSET_STR(Field)
#define NIM_LV_OFFSET_BLOCK(Field)
#define NIM_LV_OFFSET_DRUCK(Field)
#define NIM_LV_OFFSET_AMT(Field) offsetof(t_Lv_DB_VERSION_3100, Field),
#define NIM_LV_OFFSET_AMTRO(Field) offsetof(t_Lv_DB_VERSION_3100, Field),
#define NIM_LV_OFFSET_ZK(Field)
#define NIM_LV_OFFSET_CD(Field)

// Must follow the order of TLvAmountSlot, as the slot number is the index here. The assertion
// below checks the count, not the order.
constexpr size_t kAmountOffsets[] = {NIM_LV_PROPERTIES(NIM_LV_OFFSET_) offsetof(t_Lv_DB_VERSION_3100,
                                                                                  SchaetzGPDeckung)};
static_assert(std::size(kAmountOffsets) == kLvAmountSlots);

std::shared_ptr<INimRecord> MakeOwned() { return NewNimRecord<TNimLvRecord>(); }
std::shared_ptr<INimRecord> MakeOver(void* buffer, int32_t size) { return NewNimRecord<TNimLvRecord>(buffer, size); }

}  // namespace

const TNimRecordClass TNimLvRecord::kClass{"TNimLvRecord", &MakeOwned, &MakeOver};

void TNimLvRecord::CreateSubViews() {
    auto* record = reinterpret_cast<uint8_t*>(Rec());
    // Without a buffer the old views are dropped, since they would still point into the former
    // one.
    if (!record) {
        FAmounts = {};
        FZKosten = {};
        FCashDiscounts = {};
        return;
    }
    for (size_t slot = 0; slot < FAmounts.size(); ++slot)
        FAmounts[slot] = NewNimRecord<TNimWaeBetragRecord>(record + kAmountOffsets[slot], TNimWaeBetragRecord::kSize);
    // Element i lies i * sizeof(t_WaeBetrag) bytes into the array; the getters count from 1, so
    // their index 3 is i = 2 here.
    for (size_t i = 0; i < FZKosten.size(); ++i)
        FZKosten[i] = NewNimRecord<TNimWaeBetragRecord>(
            record + offsetof(t_Lv_DB_VERSION_3100, ZKosten) + i * sizeof(t_WaeBetrag), TNimWaeBetragRecord::kSize);
    for (size_t i = 0; i < FCashDiscounts.size(); ++i)
        FCashDiscounts[i] = NewNimRecord<TNimCashDiscountRecord>(
            record + offsetof(t_Lv_DB_VERSION_3100, CashDiscount) + i * sizeof(TCashDiscount),
            TNimCashDiscountRecord::kSize);
}

bool TNimLvRecord::IsEqual(const void* p1) {
    return Rec() && p1 && *Rec() == *static_cast<const t_Lv_DB_VERSION_3100*>(p1);
}

bool TNimLvRecord::IsEqual(const std::shared_ptr<INimRecord>& data) {
    auto other = std::dynamic_pointer_cast<INimLvRecord>(data);
    return other && IsEqual(static_cast<const void*>(other->GetRecordByRef()));
}

void TNimLvRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    auto other = std::dynamic_pointer_cast<INimLvRecord>(value);
    if (!other || !Rec() || !other->GetRecordByRef()) return;
    // Both objects may be views of the same buffer, which memmove allows. Observers are notified
    // after the bytes are in place, and not at all when the copy is refused.
    std::memmove(Rec(), other->GetRecordByRef(), kSize);
    Subject()->Notify(kNotifyRecordAssigned);
}
