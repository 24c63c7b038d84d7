/*
 * Describes the table of flag rows attached to an element, location or sub-quantity, and brings
 * the flags to a small set of letters whenever a row is read through GetRec. The other parts are
 * constant data for the shared table code and a delete routine that passes the table type to the
 * common runner.
 */
#include "tables/general/tb_CtryRel.h"

#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/general/RelationChecks.h"

#include <string_view>

namespace {
using R = t_CtryRel;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, IdBezug), NIM_KEY_CHAR(R, KzBezug)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};

// KeyFiller stands for an unset kind and must stay the same value in the domain check below, or a
// fresh row's kind would no longer count as the default.
constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(R, IdBezug, NoId), NIM_DEFAULT(R, KzBezug, KeyFiller),
                                       NIM_DEFAULT_EACH(R, Flags, 'X')};

constexpr TOwnerKind kOwners[] = {
    {"B", dfTolvy, "TTbBauteil"}, {"O", dfTolvy, "TTbLkt"}, {"T", dfTolvy, "TTbTeilmenge"}};

constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, IdBezug),
    NIM_CHECK_MESSAGE(R, KzBezug, "KzBezug='", "'"),
    NIM_CHECK_DOMAIN(R, KzBezug, "KzBezug", KeyFiller, "O=L(O)kalit\xE4t, B=(B)auteil, T=(T)eilmenge"),
    NIM_CHECK_CODE(R, IdBezug, "IdBezug", kOwners, KzBezug, CheckOwnerUnlessUnsetKind),
    NIM_CHECK_ASK_DEFAULT_VALUE(R, IdBezug, "IdBezug", NoId),
};
}  // namespace

const TTableSpec& TTbCtryRel::Spec() {
    static const TTableSpec spec{.ClassName = "TTbCtryRel",
                                 .DbKind = dfTolvy,
                                 .TableLetter = 'T',
                                 .DbRecLen = kDbRecLenTolvy,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimCtryRelRecord,
                                 .CallerChosenKeys = "1"};
    return spec;
}

// KzBezug must already be filled, since it decides what a zero byte becomes: '0' for kind 'T',
// otherwise 'N'. Byte 1 turns into 'X', the five kept characters stay, and anything else, such as
// '5' or a blank, becomes 'N'. Every result is itself a kept character, so a second run changes
// nothing.
void NormaliseCtryRelFlags(t_CtryRel& row) {
    constexpr std::string_view kKept = "0NXnx";
    for (uint8_t& flag : row.Flags) {
        const char c = static_cast<char>(flag);
        if (static_cast<uint8_t>(c) > ' ')
            flag = kKept.find(c) != std::string_view::npos ? flag : 'N';
        else if (c == '\x01')
            flag = 'X';
        else if (c == '\0')
            flag = row.KzBezug == 'T' ? '0' : 'N';
        else
            flag = 'N';
    }
}

// Changes only the caller's copy, not the stored row. It runs whatever the read returned, so a
// non-null record must point to a whole t_CtryRel even when no row is found.
int TTbCtryRel::GetRec(void* record, char index, const std::string& key) {
    const int result = TSpecTable::GetRec(record, index, key);
    if (record) NormaliseCtryRelFlags(*static_cast<R*>(record));
    return result;
}

// The index '1' key is IdBezug followed by KzBezug, so the kind letter separates owners of
// different tables that share an id number.
bool DeleteCtryRelRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbCtryRel>(TDeleteRoutineId::DeleteCtryRelRecs, {}, index, key);
}
