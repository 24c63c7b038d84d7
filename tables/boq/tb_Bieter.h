#pragma once
// Bidders of a bill of quantities: the firm sent the tender documents, with its address
// reference, offer totals, dates, currency factor, cash discounts, weighting and award numbers.
// LV database, table 'G', record t_Bieter_DB_VERSION_3100 (464 bytes).
//   index '1' (11): ID
//   index '2' (17): IDLv (11) + SzLv (6)
//   index '3' (29): IDLv (11) + SzLv (6) + ID (11) + markiert (' ', 'X', #4; TTbBieter_Index_3)
//
// A bidder owns its offer prices, its address references and its supplementary-text headers;
// deleting it deletes them.

#include "dbaccess/ITbIndex.h"
#include "foundation/KeyTexts.h"
#include "tables/SpecTable.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_INimBieterRecord{0xBEEAE451, 0x36FA, 0x4EC9, {0xB5, 0x59, 0x8A, 0x42, 0xEE, 0x74, 0xC5, 0xEE}};
inline constexpr TGUID IID_ITbBieter_Index_3{0x3CFCF01C, 0xA581, 0x4FC2, {0xBA, 0x1A, 0x1E, 0x03, 0x91, 0xAB, 0x5F, 0x82}};

// The value of index '3'. A new value has IDLv and ID NoId, SzLv NoWord and markiert bsUnknown.
class ITbBieter_Index_3 : public ITbIndex {
public:
    virtual int32_t GetIDLv() = 0;
    virtual void SetIDLv(int32_t value) = 0;
    virtual uint16_t GetSzLv() = 0;
    virtual void SetSzLv(uint16_t value) = 0;
    virtual int32_t GetID() = 0;
    virtual void SetID(int32_t value) = 0;
    virtual TBooleanState Getmarkiert() = 0;
    virtual void Setmarkiert(TBooleanState value) = 0;
};

class TTbBieter : public TSpecTableClass<TTbBieter> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The defaults, with today as the date of the currency rate.
    void InitRecord(void* record) override;
    // An unset VAT rate (-1.0) takes the rate of the bill the host is transferring, when it offers
    // one; otherwise it stays unset.
    bool ValidateRecordBeforeUpdate(void* record) override;
    // Rows stored before 810 move their two older number texts into the award numbers.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;
    // The field captions, then one line per bidder in the order of index '2'; rows that could
    // not all be read end with the line WalkFailureText gives.
    void Dump(TStrings& list, char separator) override;
    static std::shared_ptr<ITbBieter_Index_3> Create_Index_3();
};

// The bidders of gDbLV under (index, key), each with its offers, address references and
// supplementary-text headers.
bool DeleteBieterRecs(char index, const std::string& key);
