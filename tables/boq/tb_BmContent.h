#pragma once
// Bm contents with their creation and change stamps. Bm database, table 'C', record t_BmContent.
//   index '1' (11): Id
// A new content is stamped with the program's module, today and now; a save fills the creator and
// the last changer, each only while its id is -1 and its name empty, with the current user.

#include "dbkernel/BmRecords.h"
#include "tables/SpecTable.h"

inline constexpr TGUID IID_INimBMContentRecord{
    0x67EAFE65, 0x1A09, 0x4084, {0xB0, 0x3F, 0x7F, 0x26, 0xF0, 0xB1, 0xE0, 0x25}};

// The id of a user stamp that no save filled yet.
inline constexpr int32_t kBmUnsetUserId = -1;
// User names of the stamps hold at most this many characters.
inline constexpr size_t kBmUserNameLength = 10;

class TTbBmContent : public TSpecTableClass<TTbBmContent> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();
    void InitRecord(void* record) override;
    bool ValidateRecordBeforeUpdate(void* record) override;
};

// Today's date and the time now as the host's integers; both 0 when the host cannot give them.
void BmTodayAndNow(int32_t& date, int32_t& time);
