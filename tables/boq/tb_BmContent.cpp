/*
 * Describes the table of Bm contents and maintains its two stamps. Dates and times are set when a
 * record is initialised, user ids and names only when it is saved, so a new record carries no user
 * until then. A host that cannot supply time or user does not stop either operation: the time
 * becomes 0 and the user stamp stays unset.
 */
#include "tables/boq/tb_BmContent.h"

#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"

#include <charconv>

namespace {
using R = t_BmContent;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Byte52, 5),
                                       NIM_DEFAULT(R, CreatedById, kBmUnsetUserId),
                                       NIM_DEFAULT(R, ChangedById, kBmUnsetUserId)};

constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(R, Id), NIM_CHECK_ID(R, Id, "Id")};

// The lock-user line of a user holds the user's numeric id in its fourth '|'-separated field.
constexpr int kLockUserIdField = 4;

// The name is already cut to the stamp's length.
struct TUserStamp {
    int32_t Id;
    std::string Name;
};

// The current user's id and name; nothing when the host cannot tell.
std::optional<TUserStamp> CurrentUserStamp() {
    try {
        const std::string name = CurrentUserName();
        // In a line such as "a|b|c|17" the fourth field is 17.
        const std::string field = GetDelimitedField(GetLockUserEntry(name), kLockUserIdField, '|');
        int32_t id = NoId;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), id);
        // The whole field must be a number: "17x" or an empty field gives NoId, while the name is
        // still returned.
        if (ec != std::errc() || end != field.data() + field.size()) id = NoId;
        return TUserStamp{id, name.substr(0, kBmUserNameLength)};
    } catch (Exception&) {
        return std::nullopt;
    }
}

// The user's id and name into an unset stamp; the id is a packed field, so it comes and goes by
// value.
int32_t Stamp(int32_t id, TShortString<10>& name, const std::optional<TUserStamp>& user) {
    // Either an id or a name marks the stamp as filled. A stamp saved with a name but NoId is
    // therefore not replaced by a later user.
    if (id != kBmUnsetUserId || name.Len != 0 || !user) return id;
    name = user->Name;
    return user->Id;
}
}  // namespace

void BmTodayAndNow(int32_t& date, int32_t& time) {
    try {
        date = TodayToInt();
        time = NowTimeToInt();
    } catch (Exception&) {
        date = time = 0;  // no host to give them
    }
}

const TTableSpec& TTbBmContent::Spec() {
    static const TTableSpec spec{.ClassName = "TTbBmContent",
                                 .DbKind = dfNONE,
                                 .TableLetter = 'C',
                                 .DbRecLen = kBmDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimBMContentRecord,
                                 .CheckAsksPredecessor = true,
                                 .NotUsedInit = TNotUsedInit::Nothing};
    return spec;
}

void TTbBmContent::InitRecord(void* record) {
    // Runs first, since the defaults would otherwise overwrite the values set below.
    TSpecTable::InitRecord(record);
    auto& r = *static_cast<R*>(record);
    r.Modul = ProgramKind;
    int32_t date, time;  // the fields are packed: no reference binds to them
    BmTodayAndNow(date, time);
    r.CreatedDate = date;
    r.CreatedTime = time;
    // Copied rather than read again, so both stamps of a new content show the same moment.
    r.ChangedDate = r.CreatedDate;
    r.ChangedTime = r.CreatedTime;
}

bool TTbBmContent::ValidateRecordBeforeUpdate(void* record) {
    auto& r = *static_cast<R*>(record);
    // The host is asked only when a stamp is open, and once for both, so creator and changer of a
    // first save agree.
    if ((r.CreatedById == kBmUnsetUserId && r.CreatedByName.Len == 0) ||
        (r.ChangedById == kBmUnsetUserId && r.ChangedByName.Len == 0)) {
        const std::optional<TUserStamp> user = CurrentUserStamp();
        r.CreatedById = Stamp(r.CreatedById, r.CreatedByName, user);
        r.ChangedById = Stamp(r.ChangedById, r.ChangedByName, user);
    }
    return TSpecTable::ValidateRecordBeforeUpdate(record);
}
