/*
 * Presents one fixed-layout record through typed getters and setters, generated from a single
 * property list that is expanded several times with different macros. Plain accessors go straight
 * to the buffer, while amounts, costs and discounts go through sub-view objects kept in arrays.
 * Setting the buffer must rebuild those arrays through CreateSubViews before the sub-views are
 * used. Without a buffer, getters give default values or null and setters do nothing.
 */
#pragma once
// The record object of a bill-of-quantities header record (t_Lv_DB_VERSION_3100). Plain fields
// are read and written in the buffer; every amount, the six ZKosten elements and the three cash
// discounts are sub-views over the same buffer, built anew each time the buffer pointer is set.
// Short strings travel as their stored single-byte characters.

#include "dbaccess/INimLvRecord.h"
#include "dbaccess/c_NimRecordImpl.h"

#include <array>
#include <cstddef>

// Generates one enumerator for each amount property, writable or read-only. A new property kind
// needs an entry in this macro family, in the accessor family below and in the offset family of
// the source file.
#define NIM_LV_SLOT_(kind, Name, Field, extra) NIM_LV_SLOT_##kind(Name)
#define NIM_LV_SLOT_REF(Name)
#define NIM_LV_SLOT_VAL(Name)
#define NIM_LV_SLOT_STR(Name)
#define NIM_LV_SLOT_BLOCK(Name)
#define NIM_LV_SLOT_DRUCK(Name)
#define NIM_LV_SLOT_AMT(Name) kSlot##Name,
#define NIM_LV_SLOT_AMTRO(Name) kSlot##Name,
#define NIM_LV_SLOT_ZK(Name)
#define NIM_LV_SLOT_CD(Name)

// The amount sub-views by slot, in property order, SchaetzGPDeckung last.
enum TLvAmountSlot : int { NIM_LV_PROPERTIES(NIM_LV_SLOT_) kSlotSchaetzGPDeckung, kLvAmountSlots };

// The meaning of `extra` depends on the kind: a length limit for STR, the value type for BLOCK.
#define NIM_LV_IMPL_(kind, Name, Field, extra) NIM_LV_IMPL_##kind(Name, Field, extra)
// Hands out the buffer itself, not a copy, so writes through the pointer change the record.
#define NIM_LV_IMPL_REF(Name, Field, extra) \
    pLv Get##Name() override { return static_cast<pLv>(GetRecordPointer()); }
// Reads convert the stored field to TLvValue of its type; without a buffer the result is a
// value-initialised one.
#define NIM_LV_IMPL_VAL(Name, Field, extra)                                     \
    TLvValue<NIM_LV_FIELD_TYPE(Field)> Get##Name() override {                   \
        using V = TLvValue<NIM_LV_FIELD_TYPE(Field)>;                           \
        return Rec() ? V(Rec()->Field) : V{};                                   \
    }                                                                           \
    void Set##Name(TLvValue<NIM_LV_FIELD_TYPE(Field)> value) override {         \
        if (Rec()) Rec()->Field = value;                                        \
    }
// Text is cut to `extra` characters in both directions: with a limit of 5, "ABCDEFG" is passed on
// for storing as "ABCDE", and a longer stored text is also read back as 5 characters.
#define NIM_LV_IMPL_STR(Name, Field, extra)                                     \
    std::string Get##Name() override {                                          \
        return Rec() ? std::string(Rec()->Field.View().substr(0, extra)) : std::string(); \
    }                                                                           \
    void Set##Name(const std::string& value) override {                         \
        if (Rec()) Rec()->Field.Assign(std::string_view(value).substr(0, extra)); \
    }
// Works on copies: changing the returned block leaves the record alone until it is set again.
#define NIM_LV_IMPL_BLOCK(Name, Field, extra)                                   \
    extra Get##Name() override { return LoadBlock<extra>(offsetof(t_Lv_DB_VERSION_3100, Field)); } \
    void Set##Name(const extra& value) override { StoreBlock(offsetof(t_Lv_DB_VERSION_3100, Field), value); }
// The getter returns a pointer into the buffer, valid just as long as that buffer. A caller may
// pass the same pointer back to the setter, hence memmove.
#define NIM_LV_IMPL_DRUCK(Name, Field, extra)                                   \
    PLvDruckOptionen Get##Name() override { return Rec() ? &Rec()->Field : nullptr; } \
    void Set##Name(const LvDruckOptionen* value) override {                     \
        if (Rec() && value) std::memmove(&Rec()->Field, value, sizeof(LvDruckOptionen)); \
    }
// Adds a setter to the read-only form. It hands the value to the existing sub-view and does not
// store the passed object, so the slot keeps its place over the buffer.
#define NIM_LV_IMPL_AMT(Name, Field, extra)                                     \
    NIM_LV_IMPL_AMTRO(Name, Field, extra)                                       \
    void Set##Name(const std::shared_ptr<INimWaeBetragRecord>& value) override { AssignAmount(kSlot##Name, value); }
#define NIM_LV_IMPL_AMTRO(Name, Field, extra) \
    std::shared_ptr<INimWaeBetragRecord> Get##Name() override { return FAmounts[kSlot##Name]; }
// Indexes run from 1 to 6: index 1 is array element 0 and index 6 is element 5. For 0 or 7 the
// getter gives null and the setter, which goes through the getter, does nothing.
#define NIM_LV_IMPL_ZK(Name, Field, extra)                                      \
    std::shared_ptr<INimWaeBetragRecord> Get##Name(int index) override {        \
        return index >= 1 && index <= 6 ? FZKosten[index - 1] : nullptr;       \
    }                                                                           \
    void Set##Name(int index, const std::shared_ptr<INimWaeBetragRecord>& value) override { \
        if (auto element = Get##Name(index)) element->Assign(value);            \
    }
// Same scheme with indexes 1 to 3; index 4 gives null and setting it is ignored.
#define NIM_LV_IMPL_CD(Name, Field, extra)                                      \
    std::shared_ptr<INimCashDiscountRecord> Get##Name(int index) override {     \
        return index >= 1 && index <= 3 ? FCashDiscounts[index - 1] : nullptr;  \
    }                                                                           \
    void Set##Name(int index, const std::shared_ptr<INimCashDiscountRecord>& value) override { \
        if (auto element = Get##Name(index)) element->Assign(value);            \
    }

class TNimLvRecord : public TNimRecord, public INimLvRecord {
public:
    static constexpr int32_t kSize = sizeof(t_Lv_DB_VERSION_3100);
    static const TNimRecordClass kClass;

    TNimLvRecord() : TNimRecord(kSize) {}
    // Overlays a typed record; the reported size stays 0.
    explicit TNimLvRecord(pLv buffer) { SetOverlay(buffer); }
    TNimLvRecord(void* buffer, int32_t size) : TNimRecord(buffer, size) { RequireSize(kSize); }

    // Expands to the accessors of every listed property; the ones written out below complete the
    // interface by hand.
    NIM_LV_PROPERTIES(NIM_LV_IMPL_)

    TDBLVState GetDBState() override { return Rec() ? Rec()->DBState : lvOK; }
    void SetDBState(TDBLVState value) override {
        if (Rec()) Rec()->DBState = value;
    }
    void SetDeckungsbeitrag(double value) override {
        if (Rec()) Rec()->Deckungsbeitrag = value;
    }
    void SetSchaetzGPDeckung(const std::shared_ptr<INimWaeBetragRecord>& value) override {
        AssignAmount(kSlotSchaetzGPDeckung, value);
    }
    double GetDeckungsbeitrag() override { return Rec() ? Rec()->Deckungsbeitrag : 0.0; }
    std::shared_ptr<INimWaeBetragRecord> GetSchaetzGPDeckung() override { return FAmounts[kSlotSchaetzGPDeckung]; }

    // Bytes 48..1911 equal: the header with its time stamps and modifier is not compared.
    bool IsEqual(const void* p1) override;
    // False when the other object is not an LV view or when either side has no buffer.
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override;
    // Copies all 1912 bytes of another LV view, header included, and tells the observers code 2.
    void Assign(const std::shared_ptr<INimRecord>& value) override;

protected:
    void CreateSubViews() override;

private:
    // Null when no buffer is set, so each use has to test it before touching a field.
    t_Lv_DB_VERSION_3100* Rec() { return static_cast<t_Lv_DB_VERSION_3100*>(GetRecordPointer()); }
    template <class T>
    T LoadBlock(size_t offset) {
        T value{};
        // Copying bytes by offset needs no particular alignment of the block, but T must be a type
        // that can be copied bytewise.
        if (Rec()) std::memcpy(static_cast<void*>(&value), reinterpret_cast<const uint8_t*>(Rec()) + offset, sizeof value);
        return value;
    }
    template <class T>
    void StoreBlock(size_t offset, const T& value) {
        if (Rec()) std::memcpy(reinterpret_cast<uint8_t*>(Rec()) + offset, static_cast<const void*>(&value), sizeof value);
    }
    void AssignAmount(int slot, const std::shared_ptr<INimWaeBetragRecord>& value) {
        // The slot is empty while there is no buffer, and the value is then dropped.
        if (FAmounts[slot]) FAmounts[slot]->Assign(value);
    }

    // Rebuilding puts new objects into these arrays. A view that a caller kept from before is not
    // redirected to the new buffer, so it should be fetched again after a buffer change.
    std::array<std::shared_ptr<INimWaeBetragRecord>, kLvAmountSlots> FAmounts;
    std::array<std::shared_ptr<INimWaeBetragRecord>, 6> FZKosten;
    std::array<std::shared_ptr<INimCashDiscountRecord>, 3> FCashDiscounts;
};
