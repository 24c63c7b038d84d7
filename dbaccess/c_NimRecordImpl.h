#pragma once
// Record objects over raw record buffers, and the small views of the money parts of records: an
// amount with its currency, a cash discount and its discount days.
//
// A record object owns its buffer (allocated zero-filled, freed when the object goes) or overlays
// a buffer its caller owns and never frees. Objects are made by NewNimRecord, which builds the
// sub-views of a view and then runs Initialize once, before the object is handed out: a record
// of a registered table then holds the table's initial record. Observers of the object's subject
// are told code 3 when it goes, while an owned buffer is still valid.

#include "dbaccess/INimCashDiscountRecord.h"
#include "dbaccess/INimWaeBetragRecord.h"
#include "dbaccess/IRegisterRecordProvider.h"
#include "foundation/c_NimSubjectImpl.h"
#include "platform/exception.h"

#include <memory>
#include <utility>

// The call of an operation that the plain record object leaves to its views.
class EAbstractError : public Exception {
public:
    EAbstractError() : Exception("Abstract Error") {}
};

// A view made over a caller's buffer that is shorter than the view's record.
class ERecordTooShort : public Exception {
public:
    ERecordTooShort(int32_t size, int32_t layoutSize);
};

inline constexpr uint8_t kNotifyRecordAssigned = 2;

namespace nim_record_detail {
// Holds the buffer; a base of the record object listed before its subject, so an owned buffer is
// freed only after the observers were told that the object goes.
class TRecordStorage {
protected:
    TRecordStorage() = default;
    ~TRecordStorage() { FreeOwned(); }
    void FreeOwned() {
        if (FOwner) delete[] static_cast<uint8_t*>(FRecord);
        FOwner = false;
    }
    int32_t FRecordSize = 0;
    void* FRecord = nullptr;
    bool FOwner = false;
};
}  // namespace nim_record_detail

class TNimRecord : private nim_record_detail::TRecordStorage, public TInterfacedSubjectObject, public virtual INimRecord {
public:
    static const TNimRecordClass kClass;

    TNimRecord() = default;                          // no buffer
    explicit TNimRecord(int32_t size);               // owns `size` zero bytes when size > 0
    TNimRecord(void* buffer, int32_t size);          // overlays buffer (none when null)

    void* GetRecordPointer() override { return FRecord; }
    int32_t GetRecordSize() override { return FRecordSize; }
    // Frees an owned buffer when the pointer changes; the object never owns what it is given.
    void SetRecordPointer(void* value);
    bool IsOwner() const { return FOwner; }

    bool IsEqual(const void*) override { throw EAbstractError(); }
    bool IsEqual(const std::shared_ptr<INimRecord>&) override { throw EAbstractError(); }
    void Assign(const std::shared_ptr<INimRecord>&) override { throw EAbstractError(); }
    // Fills the buffer with the initial record of the table that serves this object (the
    // table-class registry's FindByRecord, then the table class's InitRecord), also a caller's
    // buffer the object overlays. Nothing without a buffer, without the registry (its hook empty),
    // without a serving table, or with a buffer shorter than the table's record. False in every case.
    bool Initialize() override;

    // Second construction step, run once by NewNimRecord.
    void AfterConstruction();

protected:
    // Called each time the buffer pointer is set; views build the objects over parts of their record here.
    virtual void CreateSubViews() {}
    // Views over a record of `layoutSize` bytes refuse a caller's buffer that is shorter.
    void RequireSize(int32_t layoutSize) const;
    void SetOverlay(void* buffer);

private:
    bool FSubViewsPending = false;
};

template <class T, class... A>
std::shared_ptr<T> NewNimRecord(A&&... args) {
    auto record = std::make_shared<T>(std::forward<A>(args)...);
    record->AfterConstruction();
    return record;
}

class TNimWaeBetragRecord : public TNimRecord, public INimWaeBetragRecord {
public:
    static constexpr int32_t kSize = sizeof(t_WaeBetrag);
    static const TNimRecordClass kClass;

    TNimWaeBetragRecord() : TNimRecord(kSize) {}
    TNimWaeBetragRecord(void* buffer, int32_t size) : TNimRecord(buffer, size) { RequireSize(kSize); }

    pWaeBetrag GetRecordByRef() override { return static_cast<pWaeBetrag>(GetRecordPointer()); }
    double GetBetrag() override;
    uint16_t GetIdWaehrung() override;
    void SetBetrag(double value) override;
    void SetIdWaehrung(uint16_t value) override;

    bool IsEqual(const void* p1) override;  // the 10 bytes
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override;
    void Assign(const std::shared_ptr<INimRecord>& value) override;
};

class TNimCashDiscDaysRecord : public TNimRecord, public INimCashDiscDaysRecord {
public:
    static constexpr int32_t kSize = sizeof(TCashDiscDays);
    static const TNimRecordClass kClass;

    TNimCashDiscDaysRecord() : TNimRecord(kSize) {}
    TNimCashDiscDaysRecord(void* buffer, int32_t size) : TNimRecord(buffer, size) { RequireSize(kSize); }

    int32_t GetDays() override;
    PCashDiscDays GetRecordByRef() override { return static_cast<PCashDiscDays>(GetRecordPointer()); }
    TCashDiscDaysTypeOfDays GetTypeOfDays() override;
    void SetDays(int32_t value) override;
    void SetTypeOfDays(TCashDiscDaysTypeOfDays value) override;

    bool IsEqual(const void* p1) override;  // kind byte and days
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override;
    void Assign(const std::shared_ptr<INimRecord>& value) override;
};

class TNimCashDiscountRecord : public TNimRecord, public INimCashDiscountRecord {
public:
    static constexpr int32_t kSize = sizeof(TCashDiscount);
    static constexpr int32_t kDaysOffset = 12;
    static const TNimRecordClass kClass;

    TNimCashDiscountRecord() : TNimRecord(kSize) {}
    TNimCashDiscountRecord(void* buffer, int32_t size) : TNimRecord(buffer, size) { RequireSize(kSize); }

    int32_t GetCashDiscDate() override;
    std::shared_ptr<INimCashDiscDaysRecord> GetCashDiscDays() override { return FCashDiscDays; }
    double GetDiscountPcnt() override;
    PCashDiscount GetRecordByRef() override { return static_cast<PCashDiscount>(GetRecordPointer()); }
    void SetCashDiscDate(int32_t value) override;
    void SetCashDiscDays(const std::shared_ptr<INimCashDiscDaysRecord>& value) override;
    void SetDiscountPcnt(double value) override;

    // The percentage compares as a number (0 equals -0, NaN equals nothing), then date and days.
    bool IsEqual(const void* p1) override;
    bool IsEqual(const std::shared_ptr<INimRecord>& data) override;
    void Assign(const std::shared_ptr<INimRecord>& value) override;

protected:
    void CreateSubViews() override;

private:
    std::shared_ptr<INimCashDiscDaysRecord> FCashDiscDays;
};
