#pragma once
// Table classes as data. A table class is a TTableSpec (what it stores and how it keys, fills,
// checks, converts, dumps and cascades) and a thin class over TSpecTable (SpecTable.h) that adds
// code only where its behaviour cannot be written as data.
//
// How a table is declared (see tables/boq/tb_Texte.* for a complete one):
//
//   // tb_Foo.h
//   class TTbFoo : public TSpecTableClass<TTbFoo> {
//   public:
//       using TSpecTableClass::TSpecTableClass;
//       static const TTableSpec& Spec();
//   };
//   bool DeleteFooRecs(char index, const std::string& key);   // unit routine, if the table has one
//
//   // tb_Foo.cpp
//   namespace {
//   constexpr TKeyPart kKey1[] = {NIM_KEY_INT(t_Foo, Id)};
//   constexpr TKeyPart kKey2[] = {NIM_KEY_INT(t_Foo, IdBezug), NIM_KEY_CHAR(t_Foo, Kz), NIM_KEY_SMALLINT(t_Foo, IdLang)};
//   constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};
//   constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(t_Foo, Id, NoId), NIM_DEFAULT(t_Foo, Kz, '\x04')};
//   constexpr TSaveRule kSave[] = {NIM_SAVE_LANGUAGE(t_Foo, IdLang)};
//   constexpr TCheckStep kChecks[] = {NIM_CHECK_RECORD_ID(t_Foo, Id), NIM_CHECK_DOMAIN(t_Foo, Kz, "Kz", '\x04', "A=..., B=...")};
//   constexpr TKeyPart kLinesOfFoo[] = {NIM_KEY_INT(t_Foo, Id), KeyConst('F')};
//   constexpr TCascadeStep kCascade[] = {{"DeleteBarRecs", '1', kLinesOfFoo}};
//   }  // namespace
//   const TTableSpec& TTbFoo::Spec() {
//       static const TTableSpec spec{.ClassName = "TTbFoo", .DbKind = dfLV, .TableLetter = 'X',
//           .DbRecLen = 1916, .RecordSize = sizeof(t_Foo), .Layout = &LayoutOf<t_Foo>(), .Indexes = kIndexes,
//           .Defaults = kDefaults, .SaveRules = kSave, .Checks = kChecks, .ViewGuid = IID_INimFooRecord,
//           .Cascade = kCascade};
//       return spec;
//   }
//   bool DeleteFooRecs(char index, const std::string& key) { return RunDeleteRecs<TTbFoo>(gDbLV, index, key, "DeleteFooRecs"); }
//
//   // HostChoices.cpp, InstallTables: one line per table class
//   RegisterTable<TTbFoo>({{"DeleteFooRecs", DeleteFooRecs}});
//
// RegisterTable (TableRegistry.h) enters the class under its name (foreign-key checks find their
// targets so) and its delete routines into the delete runner's registry, where cascades find them
// by name; InstallTables also fills the host's table-class registry. Behaviour no data describes
// goes into overrides that call the TSpecTable operation: DeleteWith (a cascade with code),
// RunCascade, RunChecks / a TCheckOp::Code step, TStdTB::GetNextFreeKey. CreateIndex gives the
// index value object of any index. A foreign-key check whose target class is not registered
// (not built yet) checks nothing and keeps the value, as a cascade into such a table
// deletes nothing.
//
// Keys: each part is a record field with its encoding; NIM_KEY_* take the field's offset from the
// record type, so a part cannot point at the wrong bytes. Numbers are zero-padded, negative
// numbers '-' and digits, the none value of a type (NoId, NoSmallInt, NoWord) #4 over the width.

#include "dbaccess/IDataCheck.h"
#include "dbkernel/RecordLayout.h"
#include "dbkernel/YTypen.h"
#include "platform/guid.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// ---------------------------------------------------------------------------------------------
// Keys

enum class TKeyCode : uint8_t {
    Int,       // Integer field, 11 characters
    SmallInt,  // SmallInt field, 6 characters
    Word,      // Word field, 6 characters
    Char,      // AnsiChar field, the character itself
    CharZero,  // AnsiChar field; #0 stands as '0' in the key
    Str,       // string[Width] field (length byte and characters), the host's StrToKey of the width
    Guid,      // TGUID field, 38 characters "{...}"
    Const,     // no field: the character Value
    Fill,      // no field: Width x #4 (a wildcard tail of a search key)
};

struct TKeyPart {
    TKeyCode Code;
    uint16_t Offset;  // of the field in the record
    uint8_t Width;    // characters in the key
    char Value;       // of Const
};

inline constexpr uint8_t kIntKeyWidth = 11;
inline constexpr uint8_t kSmallKeyWidth = 6;
inline constexpr uint8_t kGuidKeyWidth = 38;

#define NIM_KEY_INT(Rec, Field)                                                                    \
    TKeyPart { TKeyCode::Int, static_cast<uint16_t>(offsetof(Rec, Field)), kIntKeyWidth, 0 }
#define NIM_KEY_SMALLINT(Rec, Field)                                                               \
    TKeyPart { TKeyCode::SmallInt, static_cast<uint16_t>(offsetof(Rec, Field)), kSmallKeyWidth, 0 }
#define NIM_KEY_WORD(Rec, Field)                                                                   \
    TKeyPart { TKeyCode::Word, static_cast<uint16_t>(offsetof(Rec, Field)), kSmallKeyWidth, 0 }
#define NIM_KEY_CHAR(Rec, Field) TKeyPart{TKeyCode::Char, static_cast<uint16_t>(offsetof(Rec, Field)), 1, 0}
#define NIM_KEY_CHAR0(Rec, Field) TKeyPart{TKeyCode::CharZero, static_cast<uint16_t>(offsetof(Rec, Field)), 1, 0}
#define NIM_KEY_STR(Rec, Field, width)                                                             \
    TKeyPart { TKeyCode::Str, static_cast<uint16_t>(offsetof(Rec, Field)), width, 0 }
#define NIM_KEY_GUID(Rec, Field)                                                                   \
    TKeyPart { TKeyCode::Guid, static_cast<uint16_t>(offsetof(Rec, Field)), kGuidKeyWidth, 0 }
constexpr TKeyPart KeyConst(char c) { return {TKeyCode::Const, 0, 1, c}; }
constexpr TKeyPart KeyFill(uint8_t width) { return {TKeyCode::Fill, 0, width, 0}; }

struct TIndexSpec {
    char Letter;                      // '1', '2', ...
    std::span<const TKeyPart> Parts;  // in key order
    int Length = 0;                   // GetLenIndex when the index has another length; 0: the parts' widths
};

// ---------------------------------------------------------------------------------------------
// Record initialisation: the record is zero-filled, then each default is written.

struct TFieldDefault {
    uint16_t Offset;
    uint8_t Size;   // 1, 2 or 4 bytes, little-endian
    int32_t Value;
};
#define NIM_DEFAULT(Rec, Field, value)                                                             \
    TFieldDefault {                                                                                \
        static_cast<uint16_t>(offsetof(Rec, Field)), static_cast<uint8_t>(sizeof(Rec::Field)),      \
            static_cast<int32_t>(value)                                                            \
    }
// A default inside a field (an element of an array, the currency of an amount): offset and size.
constexpr TFieldDefault DefaultAt(size_t offset, size_t size, int32_t value) {
    return {static_cast<uint16_t>(offset), static_cast<uint8_t>(size), value};
}

// ---------------------------------------------------------------------------------------------
// Save rules: what ValidateRecordBeforeUpdate fills into the caller's record.

enum class TSaveRuleKind : uint8_t {
    CurrencyOfPath,       // t_WaeBetrag at Offset: IdWaehrung -1 becomes the database path's currency
    NewGuidIfEmpty,       // TGUID at Offset: an empty one becomes a new one
    LanguageOfProject,    // SmallInt at Offset: -1 becomes the active project's language
    OptionOfProject,      // Byte at Offset: 128 becomes the active project's option Setting
};
struct TSaveRule {
    TSaveRuleKind Kind;
    uint16_t Offset;
    const char* Setting = nullptr;  // option name of OptionOfProject
};
#define NIM_SAVE_CURRENCY(Rec, Field) TSaveRule{TSaveRuleKind::CurrencyOfPath, static_cast<uint16_t>(offsetof(Rec, Field))}
#define NIM_SAVE_GUID(Rec, Field) TSaveRule{TSaveRuleKind::NewGuidIfEmpty, static_cast<uint16_t>(offsetof(Rec, Field))}
#define NIM_SAVE_LANGUAGE(Rec, Field) TSaveRule{TSaveRuleKind::LanguageOfProject, static_cast<uint16_t>(offsetof(Rec, Field))}
#define NIM_SAVE_OPTION(Rec, Field, setting)                                                       \
    TSaveRule { TSaveRuleKind::OptionOfProject, static_cast<uint16_t>(offsetof(Rec, Field)), setting }

// ---------------------------------------------------------------------------------------------
// The check program of DoValidateRecord: steps run in order on the record (and, where a step
// asks, its predecessor) of the table's record view; each checker result is written back.

enum class TCheckOp : uint8_t {
    RecordId,         // SetRecordId(field)
    Message,          // SetMessage(Text + the character field + Text2)
    CheckId,          // field := CheckId(Name, field, predecessor's field)
    ForeignKey,       // field := CheckForeignKey(Name, field, Default, Db, table class Target)
    OwnerByKind,      // field := the foreign-key check of the owner that the kind character at
                      // KindOffset selects in Owners; a kind without owner: field := NoId
    Domain,           // char field := CheckDomain(Name, field, Default, Domain, 0)
    StopIfDefaultChar,   // the rest runs only when IsDefaultChar(Name, char field, Default) is False
    StopIfDefaultValue,  // the rest runs only when IsDefaultValue(Name, field, Default) is False
    AskDefaultValue,     // IsDefaultValue(Name, field, Default) is asked; its answer changes nothing
    Code,                // the table's own check routine Code (behaviour no data describes)
};

// The owner table of one or more kind characters.
struct TOwnerKind {
    std::string_view Kinds;  // the kind characters
    TNimDBFileTyp Db;
    std::string_view Target;  // table class name
};

struct TCheckStep;
using TCheckCode = void (*)(IDataCheck& check, uint8_t* record, int recordSize, const TCheckStep& step);

struct TCheckStep {
    TCheckOp Op;
    const char* Name;  // the field name passed to the checker, exactly as the table names it
    uint16_t Offset;
    uint8_t Size;      // of the field: 1, 2 or 4 bytes
    int32_t Default = 0;
    const char* Domain = nullptr;                     // Domain; Message: the text before the field
    TNimDBFileTyp Db = dfNONE;                        // ForeignKey
    std::string_view Target = {};                     // ForeignKey: table class name
    std::span<const TOwnerKind> Owners = {};          // OwnerByKind
    uint16_t KindOffset = 0;                          // OwnerByKind
    const char* Text2 = nullptr;                      // Message: the text after the field
    TCheckCode Code = nullptr;                        // Code
};
#define NIM_CHECK_FIELD_(op, Rec, Field, name)                                                     \
    TCheckOp::op, name, static_cast<uint16_t>(offsetof(Rec, Field)), static_cast<uint8_t>(sizeof(Rec::Field))
#define NIM_CHECK_RECORD_ID(Rec, Field) TCheckStep{NIM_CHECK_FIELD_(RecordId, Rec, Field, #Field)}
#define NIM_CHECK_ID(Rec, Field, name) TCheckStep{NIM_CHECK_FIELD_(CheckId, Rec, Field, name)}
#define NIM_CHECK_MESSAGE(Rec, Field, before, after)                                               \
    TCheckStep { NIM_CHECK_FIELD_(Message, Rec, Field, #Field), 0, before, dfNONE, {}, {}, 0, after }
#define NIM_CHECK_FOREIGN(Rec, Field, name, def, db, target)                                       \
    TCheckStep { NIM_CHECK_FIELD_(ForeignKey, Rec, Field, name), def, nullptr, db, target }
#define NIM_CHECK_OWNER(Rec, Field, name, KindField, owners)                                       \
    TCheckStep {                                                                                   \
        NIM_CHECK_FIELD_(OwnerByKind, Rec, Field, name), NoId, nullptr, dfNONE, {}, owners,        \
            static_cast<uint16_t>(offsetof(Rec, KindField))                                        \
    }
#define NIM_CHECK_DOMAIN(Rec, Field, name, def, domain)                                            \
    TCheckStep { NIM_CHECK_FIELD_(Domain, Rec, Field, name), def, domain }
#define NIM_CHECK_STOP_IF_DEFAULT_CHAR(Rec, Field, name, def)                                      \
    TCheckStep { NIM_CHECK_FIELD_(StopIfDefaultChar, Rec, Field, name), def }
#define NIM_CHECK_STOP_IF_DEFAULT_VALUE(Rec, Field, name, def)                                     \
    TCheckStep { NIM_CHECK_FIELD_(StopIfDefaultValue, Rec, Field, name), def }
#define NIM_CHECK_CODE(Rec, Field, name, owners, KindField, code)                                 \
    TCheckStep {                                                                                   \
        NIM_CHECK_FIELD_(Code, Rec, Field, name), NoId, nullptr, dfNONE, {}, owners,               \
            static_cast<uint16_t>(offsetof(Rec, KindField)), nullptr, code                         \
    }
#define NIM_CHECK_ASK_DEFAULT_VALUE(Rec, Field, name, def)                                         \
    TCheckStep { NIM_CHECK_FIELD_(AskDefaultValue, Rec, Field, name), def }

// ---------------------------------------------------------------------------------------------
// Conversion steps of Convert(version): each rebuilds the record from the old one. Offsets of
// From are in the old record, of To in the new one; a byte no action writes is zero.

enum class TConvertOp : uint8_t {
    Copy,           // Len bytes From -> To
    CopyTail,       // the last Len bytes of the old record -> To
    WidenByte,      // Byte at From -> Integer at To
    WidenSmallInt,  // SmallInt at From -> Integer at To, sign kept
    SetWord,        // Word at To := Value
    SetInt,         // Integer at To := Value
    NewGuid,        // a new GUID at To
    OemText,        // string[Len] at To (already copied) through ConvertOemChars, at most Len characters
};
struct TConvertAction {
    TConvertOp Op;
    uint16_t From = 0;
    uint16_t To = 0;
    uint16_t Len = 0;
    int32_t Value = 0;
};

enum class TConvertWhen : uint8_t {
    Below,                    // stored version < Version
    AtOrBelow,                // stored version <= Version
    BelowAndBelowDbVersion,   // stored version < Version and < the database's version
};
struct TConvertStep {
    int Version;
    TConvertWhen When;
    int NewLength;                            // record length afterwards (length field and TbVarRecLen)
    bool KeepOld;                             // the old bytes stay in place before the actions run
    std::span<const TConvertAction> Actions;
};

// ---------------------------------------------------------------------------------------------
// Dump: one column per field, in order; the caption line first.

enum class TDumpKind : uint8_t { Int, SmallInt, Word, Char, Str, Guid };
struct TDumpField {
    const char* Caption;
    uint16_t Offset;
    TDumpKind Kind;
};
#define NIM_DUMP(Rec, Field, kind) TDumpField{#Field, static_cast<uint16_t>(offsetof(Rec, Field)), TDumpKind::kind}

// ---------------------------------------------------------------------------------------------
// Delete cascade: before a row goes, each step calls the delete routine named Routine with
// Index and the key built from the row read (the parts refer to this table's record).

struct TCascadeStep {
    const char* Routine;
    char Index;
    std::span<const TKeyPart> Key;
};

// ---------------------------------------------------------------------------------------------

struct TTableSpec {
    const char* ClassName;
    TNimDBFileTyp DbKind;
    char TableLetter;
    int DbRecLen;      // VariantRecordSize: the database kind's record length
    int RecordSize;    // StaticRecordSize: the record type's size
    const TRecordLayout* Layout = nullptr;
    std::span<const TIndexSpec> Indexes = {};
    std::span<const TFieldDefault> Defaults = {};
    std::span<const TSaveRule> SaveRules = {};
    std::span<const TCheckStep> Checks = {};
    TGUID ViewGuid = {};                      // record view the check program asks for
    bool CheckAsksPredecessor = false;        // the view is asked of the predecessor too
    std::span<const TConvertStep> Conversions = {};
    bool CurrencyPass = false;                // Convert(kCurrencyPassVersion) converts Layout's amounts
    std::span<const TDumpField> Dump = {};
    std::span<const TCascadeStep> Cascade = {};
    // GetNextFreeKey returns the given key unchanged for these indexes (when bit 7 is clear).
    std::string_view CallerChosenKeys = {};
};

// The version with which the database's currency conversion calls Convert.
inline constexpr int kCurrencyPassVersion = 0x7FFFFFFE;