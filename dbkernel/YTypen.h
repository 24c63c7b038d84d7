/*
 * Fixes the byte layout of the stored records and adds small operations on them. A field list is
 * written once and used twice: by NIM_FIELDS inside the struct, and by NIM_LAYOUT behind it
 * together with the total size, so a changed field means changing both list and size. Amounts,
 * discounts and CAD ids are nested in table records, and some table records in the in-memory
 * positions, so a new size in one moves what follows it in the others. Packing is on for the
 * layouts and off for the plain in-memory types.
 */
#pragma once
// Unit YTypen: the layouts of the records the tables store in the data files, the value types
// shared by the data layer (amounts, cash discounts, the record header, record ids) and the
// in-memory records built around them.
//
// Every stored layout is one field list (see RecordLayout.h): its bytes are the stored record,
// packed little-endian, each offset and size checked at compile time. A table record begins with
// the 48-byte TDbRecordHeader whose RecTyp holds the owning table's letter; the name of a layout
// carries the data version it belongs to (t_Lv_DB_VERSION_3100, t_Vertrag_3300), and an older
// layout stays beside the current one for conversion. Records read from a file go through
// RecordFromBytes, so a short record reads its missing fields as zero.

#include "dbkernel/RecordLayout.h"
#include "foundation/NimVersion.h"
#include "platform/date_time.h"
#include "platform/guid.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Shared value types

using TDbEntityId = int32_t;  // a record id; 2147483647 means no id
using TDbDate = int32_t;      // a date held as a number
using TLvStatus = char;
using TRebBlattNr = uint16_t;

// Enumerators are numbered from 0, and several of these types are one-byte record fields: DBState
// lies at 60 and the next field at 61. Stored numbers keep their meaning only if new names go at
// the end. A field missing from a short record reads as zero, so the first name is also what such
// a field shows: lvOK for the state, wtEuro for the currency kind, aisNone for the special type.
// TBidderState is stored as a set, where the place of a name selects a bit.
NIM_ENUM(TDBLVState, lvOK, lvDummy01, lvDummy02, lvDummy03, lvDummy04, lvDummy05, lvDummy06, lvDummy07, lvDummy08,
         lvDummy09, lvDummy10, lvInvalidCosts)
NIM_ENUM(TWaehrungstyp, wtEuro, wtLand)
NIM_ENUM(TAwardInfoSpecialType, aisNone, aisMaint, aisMastAgree, aisMastMaintAgree)
// The accounting method a quantity determination follows (settings and GAEB files).
NIM_ENUM(TQtyDetermMethodDescription, qdmNONE, qdm23003_1979, qdm23003_2009)
NIM_ENUM(TCOStatus, cosNONE, cosRecog, cosFiled, cosOffered, cosWithdrawn, cosRejected, cosObjToRecj, cosFormAckn,
         cosApproved)
NIM_ENUM(TBidderState, bidsIncomplete, bidsBlanko)
NIM_ENUM(TAlterBidStatus, absNONE, absIdentical, absNA, absModified, absNew)
NIM_ENUM(THoldOutType, hotNONE, hotBaseUseItem, hotExtUseItem, hotRentUseItem)
NIM_ENUM(TUseDurLblTime, ultNONE, ultMinute, ultHour, ultDay, ultWeek, ultMonth)
NIM_ENUM(TPriceInfo, piNONE, piScope, piTo, piApprox, piLump)
NIM_ENUM(TShortTextType, sttUnused, sttCtlgDefinition)
// The library's own catalogue columns of a bill (0 to 17).
NIM_ENUM(TIntCtlgColumnType, ictUnused, ictCtlg1, ictCtlg2, ictCtlg3, ictCtlg4, ictCtlg5, ictCtlg6, ictCtlg7, ictCtlg8,
         ictCtlg9, ictCtlg10, ictVE, ictLB, ictLKT, ictUnits, ictCtlgDefinition, ictBimLvContainer, ictDBDPreisRegion)
NIM_ENUM(TExtCtlgType, ectUnused, ectDIN276_81, ectDIN276_93, ectDIN276_06, ectDIN276_1_2008_12, ectLocality,
         ectWorkCategory, ectCostUnit, ectMiscellaneous, ectDIN276_2018_12)
// The text that names a catalogue type in exchange files ("cost group DIN 276-81" ...); "" for
// ectUnused and a byte beyond the enumeration.
std::string_view ExtCtlgTypeText(TExtCtlgType type);
// Where a record uses one of these types, the order is again the stored value: COPhase and COInit
// in the contract, Status in the measurement, KatTyp in the element, KzStatus in the staff record,
// TypeOfDays in a cash discount. A zeroed staff record therefore has status msNovize. The types
// for windows, fonts, change notices, structure definitions and file kinds occur in no stored
// layout of this unit.
NIM_ENUM(TCOPhase, copNONE, copCallChangOrder, copSupplBid, copSupplAgree)
NIM_ENUM(TCOInit, coiNONE, coiOwner, coiContractor)
NIM_ENUM(TAufmassStatus, asStandard)
NIM_ENUM(TBtKatTyp, ktUndefined, ktSirados)
NIM_ENUM(TMitarbeiterStatus, msNovize, msStandard, msProfi)
NIM_ENUM(TdefOpenUI, uiTree, uiListe, uiMaske, uiDefault, uiFremdmaske, uiDRUCK, uiNone, uiListeDocked)
NIM_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
NIM_ENUM(TNotifyDataChangeTyp, ctDeleteRec, ctInsertRec, ctUpdateRec)
NIM_ENUM(TUseStructDef, usdNONE, usdDefaultStruct, usdFreeStruct)
NIM_ENUM(TCashDiscDaysTypeOfDays, cddtNONE, cddtWorkDays, cddtWeekDays, cddtCalendarDays)
// The kind of a database file, one per database letter.
NIM_ENUM(TNimDBFileTyp, dfNONE, dfLV, dfKat, dfTexte, dfTolvy, dfLvEx, dfRv, dfKR, dfKP, dfAnsatz, dfYOffice, dfStamm,
         dfGlobData, dfPR, dfUP, dfUserFelder, dfUserFelderDef, dfYProjekt, dfContro, dfStruct, dfYPR)

using TBidderStates = TSet8<TBidderState>;
using TFontStyles = TSet8<TFontStyle>;

#pragma pack(push, 1)
// Amount and currency travel together, and nothing here converts between currencies, so code that
// adds two amounts has to compare the ids first. The id has 16 bits, while the contract record
// keeps its own IdWaehrung in 32, so an id must fit 16 bits to be used in an amount. Inside a
// record an amount may start at an odd offset, such as 261 for Budget in the bill header, so its
// double is to be copied out and not referenced.
#define t_WaeBetrag_FIELDS(X, R)   \
    X(R, FIELD, 0, Betrag, double) \
    X(R, FIELD, 8, IdWaehrung, int16_t)
// 8 + 2 = 10 bytes without filling. The arrays of amounts count on this: six take 60 bytes and
// fifteen take 150. The equality below compares the bytes, so the same amount in another currency
// is different, and so are 0.0 and -0.0, although they are equal as numbers.
NIM_LAYOUT(t_WaeBetrag, 10, t_WaeBetrag_FIELDS)

inline bool operator==(const t_WaeBetrag& a, const t_WaeBetrag& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Format("%7.3f" + Separator + "%.5d", [Betrag, IdWaehrung]).
std::string AsString(const t_WaeBetrag& value, char separator);
// The most significant number comes first, but within each number the lowest byte does. Versions
// therefore have to be ordered field by field; memcmp would put minor version 256 before minor
// version 1.
#define TNimVersion_FIELDS(X, R)      \
    X(R, FIELD, 0, FMajor, int32_t)   \
    X(R, FIELD, 4, FMinor, int32_t)   \
    X(R, FIELD, 8, FRelease, int32_t) \
    X(R, FIELD, 12, FBuild, int32_t)
NIM_LAYOUT(TNimVersion, 16, TNimVersion_FIELDS)

using TArray6OfWaeBetrag = std::array<t_WaeBetrag, 6>;
using TArray15OfWaeBetrag = std::array<t_WaeBetrag, 15>;
using PasswortArray = TRawBytes<33>;
using TSmallIntArray10 = int16_t[10];
using TBoolArray10 = std::array<TBoolean, 10>;
using TDoubleArray6 = double[6];
using TLongintArray10 = int32_t[10];
using TFormelArray = std::array<char, 4092>;
using TStringArray10 = std::array<std::string, 10>;
// A staff member's password in enciphered form; the staff table owns the cipher.
using TNimPassword = char16_t[32];
// The former scrambled form of the password.
using TDeprecatedNimPassword = TRawBytes<10>;

// A Windows security identifier as stored: its bytes only.
struct TSid {
    // 28 bytes hold an identifier with five sub-authorities: 8 + 5 * 4. A shorter identifier
    // leaves bytes behind it that still count in the equality below, so these have to be filled
    // the same way each time, for example with zeros. The length also places the password of the
    // staff records at 768 + 28 = 796.
    uint8_t Bytes[28];
    friend bool operator==(const TSid&, const TSid&) = default;
};

// Id of the user who wrote a record last: 8 upper-case hex digits, zero-terminated, in 23 bytes.
using TDBModifiedId = char[23];
// The id of a write that concurrency detection ignores.
inline constexpr std::string_view kIgnoredModifiedId = "FFFFFFFF";

// The whole record header of data files below format 4344.
#define TDbCoreHeader_FIELDS(X, R)  \
    X(R, FIELD, 0, RecLen, int32_t) \
    X(R, FIELD, 4, RecTyp, char)
// The longer header begins with the same two fields at the same offsets. Code that needs just the
// block length and the table letter can thus work on records of old and new files through this
// type.
struct TDbCoreHeader {
    NIM_FIELDS(TDbCoreHeader_FIELDS)
    NIM_EQUAL_BYTES(TDbCoreHeader)
    // "RecLen: %d\tRecTyp: %s"
    std::string ToString() const;
};
NIM_LAYOUT(TDbCoreHeader, 5, TDbCoreHeader_FIELDS)

// The header of every stored record in data files of format 4344 and later.
//   0 RecLen(4) | 4 RecTyp(1) | 5 Size(2) | 7 Version(2) | 9 LastModified(8) | 17 CreationDate(8)
//   | 25 ModifiedById(23)                                                              = 48 bytes
// RecLen is the length of the stored block, negative in a deleted block; RecTyp the owning
// table's letter; Version the version of the record layout (1 for new records). The kernel sets
// LastModified on every insert and update, CreationDate on insert. Bytes 0..4 are the core header
// of older files.
#define TDbRecordHeader_FIELDS(X, R)             \
    X(R, FIELD, 0, RecLen, int32_t)              \
    X(R, FIELD, 4, RecTyp, char)                 \
    X(R, FIELD, 5, Size, uint16_t)               \
    X(R, FIELD, 7, Version, uint16_t)            \
    X(R, DATE, 9, LastModified, TDateTime)       \
    X(R, DATE, 17, CreationDate, TDateTime)      \
    X(R, FIELD, 25, ModifiedById, TDBModifiedId) \
    X(R, VIEW, 0, CoreHeader, TDbCoreHeader)
struct TDbRecordHeader {
    // Apart from RecLen and RecTyp the fields lie off their natural alignment: Size at 5,
    // LastModified at 9, CreationDate at 17. The struct matches the file only with packing 1, and
    // a field is to be read by copying it. ModifiedById is an array and not a text, so it may have
    // no zero at its end; AsString limits itself to the 23 bytes for that reason.
    NIM_FIELDS(TDbRecordHeader_FIELDS)
    NIM_EQUAL_BYTES(TDbRecordHeader)

    TDbCoreHeader& CoreHeader() { return *reinterpret_cast<TDbCoreHeader*>(this); }
    // Nothing is copied. Bytes 0 to 4 mean the same in both types, so the cast gives a second view
    // of this header. A write through the non-const form above changes RecLen or RecTyp here, and
    // the reference ends with the header.
    const TDbCoreHeader& CoreHeader() const { return *reinterpret_cast<const TDbCoreHeader*>(this); }
    // "%d\t%s\t%d\t%d\t%s\t%s\t%s": RecLen, RecTyp, Size, Version, both dates as DateTimeToStr and
    // the 23 characters of ModifiedById (up to the first zero).
    std::string AsString() const;
};
// 25 + 23 = 48, and this is where the table records begin their own fields. A longer header would
// shift the body of those records and make their stored bytes unreadable at the present offsets.
NIM_LAYOUT(TDbRecordHeader, 48, TDbRecordHeader_FIELDS)

inline constexpr uint16_t kDbRecordHeaderSize = sizeof(TDbRecordHeader);
// This is the number for Version in the record header. It describes the layout of one record and
// must not be mixed up with the 32-bit Version in the body of t_DbInfo.
inline constexpr uint16_t kDbRecordLayoutVersion = 1;

// Body of the version record that older data files keep at offset 80 behind a core header 'V'.
#define t_VersionInfo_FIELDS(X, R)   \
    X(R, FIELD, 0, Version, int32_t) \
    X(R, DATE, 4, CreateDate, TDateTime)
// Just the 12 bytes of the body; the short header in front of it is a matter for the reader.
// t_DbInfo has the same two fields in the same order at 48 and 52 in place of 0 and 4, so the body
// can be carried over in one piece.
struct t_VersionInfo {
    NIM_FIELDS(t_VersionInfo_FIELDS)
};
NIM_LAYOUT(t_VersionInfo, 12, t_VersionInfo_FIELDS)

#define TCashDiscDays_FIELDS(X, R)                \
    X(R, FIELD, 0, TypeOfDays, TCashDiscDaysTypeOfDays) \
    X(R, FIELD, 1, Days, int32_t)
struct TCashDiscDays {
    // Days has a meaning only together with TypeOfDays: 14 work days and 14 calendar days end on
    // different dates. A zeroed value has type cddtNONE and 0 days.
    NIM_FIELDS(TCashDiscDays_FIELDS)
    NIM_EQUAL_BYTES(TCashDiscDays)
};
NIM_LAYOUT(TCashDiscDays, 5, TCashDiscDays_FIELDS)

#define TCashDiscount_FIELDS(X, R)        \
    X(R, FIELD, 0, DiscountPcnt, double)  \
    X(R, FIELD, 8, CashDiscDate, int32_t) \
    X(R, FIELD, 12, CashDiscDays, TCashDiscDays)
struct TCashDiscount {
    // The fixed date and the term in days are both stored, and nothing in the type ties one to the
    // other. Whoever writes a discount has to set both, or an old date stays beside a new term.
    NIM_FIELDS(TCashDiscount_FIELDS)
    NIM_EQUAL_BYTES(TCashDiscount)
};
// 8 + 4 + 5 = 17 bytes. Records hold three of these in a row, which makes 51: in the contract they
// run from 521 to 571, and KundenNr follows at 572.
NIM_LAYOUT(TCashDiscount, 17, TCashDiscount_FIELDS)

using TCashDiscountArray = std::array<TCashDiscount, 3>;

// A drawing entity of a CAD application.
#define t_IdCad_FIELDS(X, R)          \
    X(R, FIELD, 0, IdCadApp, int16_t) \
    X(R, FIELD, 2, IdEntity, int32_t)
// The application and the entity number form the id together, so a lookup has to use both. Being 6
// bytes long, it puts SzCad at 70 + 6 = 76 in the sub-quantity record and ReferenzLkt at 192 + 6 =
// 198 in the location record.
struct t_IdCad {
    NIM_FIELDS(t_IdCad_FIELDS)
    NIM_EQUAL_BYTES(t_IdCad)
};
NIM_LAYOUT(t_IdCad, 6, t_IdCad_FIELDS)

// One access right of a user group.
#define t_Recht_FIELDS(X, R)    \
    X(R, FIELD, 0, ID, int32_t) \
    X(R, FIELD, 4, Recht, uint8_t)
struct t_Recht {
    // The id is stored with each right, so an entry of the array can be matched by its ID and need
    // not be known by its place. One right takes 4 + 1 = 5 bytes.
    NIM_FIELDS(t_Recht_FIELDS)
    NIM_EQUAL_BYTES(t_Recht)
};
NIM_LAYOUT(t_Recht, 5, t_Recht_FIELDS)

using t_RechteArray = std::array<t_Recht, 500>;

// The address of a measurement line: sheet 0..9999 and line 0..259 (260 lines a sheet), written
// as the sheet, a letter 'A'..'Z' for the tens of the line and its last digit: sheet 12, line 13
// reads "0012B3".
#define TRebAdresse_FIELDS(X, R)          \
    X(R, FIELD, 0, FBlattNr, TRebBlattNr) \
    X(R, FIELD, 2, FZeile, uint16_t)
struct TRebAdresse {
    NIM_FIELDS(TRebAdresse_FIELDS)

    static constexpr uint16_t kLinesPerSheet = 260;
    // Both limits fit the text form: four digits for the sheet, and 26 letters times 10 digits for
    // the 260 lines. Changing one of them means changing the parsing and formatting too, and texts
    // already written would no longer match.
    static constexpr uint16_t kMaxSheet = 9999;
    static constexpr uint16_t kMaxLine = kLinesPerSheet - 1;
    // The longest text of an address as the short-string conversions hold it.
    static constexpr size_t kTextLength = 7;

    static TRebAdresse Make(uint16_t sheet, uint16_t line) { return TRebAdresse{sheet, line}; }
    // Digits, then optionally a letter and one digit ("12", "0012B3"); anything else, or a sheet
    // beyond 9999, gives the empty address.
    static TRebAdresse FromString(std::string_view text);
    // "" for the empty address.
    std::string AsString() const;
    // The sheet padded to width - 2 digits; below width 4 not padded.
    std::string FormatString(int width) const;
    // AsString cut to the 7 characters of the short-string form.
    std::string AsShortString() const { return AsString().substr(0, kTextLength); }

    bool IsEmpty() const { return FBlattNr == 0 && FZeile == 0; }
    // Here the two ways forward differ: Inc goes on to the empty address, while Increment with n
    // above 0 stays at this one. Testing before the step tells the end of the range from a missing
    // address.
    bool IsMax() const { return FBlattNr == kMaxSheet && FZeile == kMaxLine; }
    // Begins a sheet at its first line. With startNo 0 the result is the empty address, and a
    // number above 9999 is stored unchanged.
    void Init(uint16_t startNo) {
        FBlattNr = startNo;
        FZeile = 0;
    }
    // The next line; past the last address the address becomes empty.
    void Inc();
    // The previous line; the empty address stays empty.
    void Dec();
    // n lines on, but across a sheet the new line is n itself, not the remainder; stored line
    // numbers were made this way, so the rule stays.
    void Increment(uint8_t n);
    // n lines back; across a sheet the line is 259 - (n - line); at sheet 0 the line becomes 0.
    void Decrement(uint8_t n);
    // An address between this one and b in r; False when there is none (r equals this address).
    bool GetBetween(const TRebAdresse& b, TRebAdresse& r) const;

    // The ordering below does not supply == by itself, because it is written out and not
    // defaulted; this operator also gives !=, which GetBetween uses for its result.
    friend bool operator==(const TRebAdresse& a, const TRebAdresse& b) {
        return a.FBlattNr == b.FBlattNr && a.FZeile == b.FZeile;
    }
    // The sheet decides and the line breaks a tie, which is the same order as that of the
    // zero-padded texts. GetBetween depends on it to find the lower of its two addresses.
    friend std::strong_ordering operator<=>(const TRebAdresse& a, const TRebAdresse& b) {
        if (auto c = a.FBlattNr <=> b.FBlattNr; c != 0) return c;
        return a.FZeile <=> b.FZeile;
    }
    // Lines between b and a.
    friend int operator-(const TRebAdresse& a, const TRebAdresse& b) {
        return (a.FBlattNr * kLinesPerSheet + a.FZeile) - (b.FBlattNr * kLinesPerSheet + b.FZeile);
    }
};
NIM_LAYOUT(TRebAdresse, 4, TRebAdresse_FIELDS)

// ---------------------------------------------------------------------------------------------
// Bills of quantities, catalogue and texts

// Print flags inside the bill-of-quantities record; each byte holds 128 when the flag is not set,
// else 0 or 1 (23 bytes).
#define LvDruckOptionen_FIELDS(X, R)                  \
    X(R, FIELD, 0, DruckeVortext, TBoolean)           \
    X(R, FIELD, 1, DruckeLV, TBoolean)                \
    X(R, FIELD, 2, DruckeMengen, TBoolean)            \
    X(R, FIELD, 3, KtextDrucken, TBoolean)            \
    X(R, FIELD, 4, LTextDrucken, TBoolean)            \
    X(R, FIELD, 5, OZDrucken, TBoolean)               \
    X(R, FIELD, 6, StLBNrDrucken, TBoolean)           \
    X(R, FIELD, 7, KogrDruck, TBoolean)               \
    X(R, FIELD, 8, TeilmengenDruck, TBoolean)         \
    X(R, FIELD, 9, PreiseDrucken, TBoolean)           \
    X(R, FIELD, 10, UnformatiertDrucken, TBoolean)    \
    X(R, FIELD, 11, NurBieterAngaben, TBoolean)       \
    X(R, FIELD, 12, KaLohn, TBoolean)                 \
    X(R, FIELD, 13, KaMaterial, TBoolean)             \
    X(R, FIELD, 14, KaBauhilfsstoff, TBoolean)        \
    X(R, FIELD, 15, KaBetriebsstoff, TBoolean)        \
    X(R, FIELD, 16, KaMaschinen, TBoolean)            \
    X(R, FIELD, 17, KaSonstige, TBoolean)             \
    X(R, FIELD, 18, KaFremd, TBoolean)                \
    X(R, FIELD, 19, LvNurTitelsummen, TBoolean)       \
    X(R, FIELD, 20, bFormFeedBG, TBoolean)            \
    X(R, FIELD, 21, DruckeMengenErmittlung, TBoolean) \
    X(R, FIELD, 22, LKTextDrucken, TBoolean)          \
    X(R, ALT, 12, VollstaendigeOZ, TBoolean)          \
    X(R, ALT, 13, OZvorHinweistexten, TBoolean)       \
    X(R, ALT, 14, PersistentPrintedPreText, TBoolean) \
    X(R, ALTNOTI, 15, Reserve, TRawBytes<8>)
struct LvDruckOptionen {
    // Bytes 12 to 22 have two readings: the flags from KaLohn on, or VollstaendigeOZ,
    // OZvorHinweistexten, PersistentPrintedPreText and eight reserve bytes. Setting KaLohn thus
    // changes VollstaendigeOZ, and clearing Reserve clears the flags from KaBetriebsstoff at 15 to
    // LKTextDrucken at 22. The block does not say which reading applies. Zeroing it is not the
    // same as leaving the flags unset, because unset is 128.
    NIM_FIELDS(LvDruckOptionen_FIELDS)
    NIM_EQUAL_BYTES(LvDruckOptionen)
};
// The second reading ends at 15 + 8 = 23, the same place as the first. In the bill header the
// block lies at 447 to 469, directly before KalkAktuell.
NIM_LAYOUT(LvDruckOptionen, 23, LvDruckOptionen_FIELDS)

// Bill-of-quantities (LV) header record of TTbLV; the record object view of the database layer
// reads and writes it field by field (1912 bytes).
#define t_Lv_DB_VERSION_3100_FIELDS(X, R)                                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)                                 \
    X(R, FIELD, 48, FId, TDbEntityId)                                       \
    X(R, FIELD, 52, SzPrj, int32_t)                                         \
    X(R, FIELD, 56, IdCad, int32_t)                                         \
    X(R, FIELD, 60, DBState, TDBLVState)                                    \
    X(R, NOTI, 61, Reserve1, TRawBytes<8>)                                  \
    X(R, FIELD, 69, IdWae, uint16_t)                                        \
    X(R, FIELD, 71, ForceTeilmengen, TBoolean)                              \
    X(R, FIELD, 72, UseLongKT, TBoolean)                                    \
    X(R, FIELD, 73, Datum, int32_t)                                         \
    X(R, NOTI, 77, PreisregionID, TShortString<9>)                          \
    X(R, NOTI, 87, Reserve2, TRawBytes<21>)                                 \
    X(R, FIELD, 108, LBNr, TShortString<9>)                                 \
    X(R, FIELD, 118, Deckungsbeitrag, double)                               \
    X(R, FIELD, 126, SchaetzGPDeckung, t_WaeBetrag)                         \
    X(R, NOTI, 136, Reserve3, TRawBytes<3>)                                 \
    X(R, FIELD, 139, IdLkt, int32_t)                                        \
    X(R, NOTI, 143, Reserve4, TRawBytes<21>)                                \
    X(R, FIELD, 164, Summe, t_WaeBetrag)                                    \
    X(R, FIELD, 174, NachlassProz, double)                                  \
    X(R, FIELD, 182, NachlassAbs, t_WaeBetrag)                              \
    X(R, FIELD, 192, SumNachNL, t_WaeBetrag)                                \
    X(R, FIELD, 202, SummePsch, t_WaeBetrag)                                \
    X(R, FIELD, 212, Ust, double)                                           \
    X(R, NOTI, 220, Reserve5, TRawBytes<25>)                                \
    X(R, FIELD, 245, Status, TLvStatus)                                     \
    X(R, FIELD, 246, KalkStatus, char)                                      \
    X(R, FIELD, 247, LvArt, char)                                           \
    X(R, FIELD, 248, AngVerfahren, char)                                    \
    X(R, FIELD, 249, KalkVerfahren, char)                                   \
    X(R, FIELD, 250, LvForm, char)                                          \
    X(R, FIELD, 251, Aktuell, t_WaeBetrag)                                  \
    X(R, FIELD, 261, Budget, t_WaeBetrag)                                   \
    X(R, FIELD, 271, SchaetzSum, t_WaeBetrag)                               \
    X(R, FIELD, 281, VergabeSum, t_WaeBetrag)                               \
    X(R, FIELD, 291, NachtragsSum, t_WaeBetrag)                             \
    X(R, FIELD, 301, ZahlungsSum, t_WaeBetrag)                              \
    X(R, FIELD, 311, Prognose, t_WaeBetrag)                                 \
    X(R, FIELD, 321, GepruefteSum, t_WaeBetrag)                             \
    X(R, FIELD, 331, Abgerechnet, t_WaeBetrag)                              \
    X(R, FIELD, 341, AngebotsSum, t_WaeBetrag)                              \
    X(R, FIELD, 351, xSkonto, double)                                       \
    X(R, FIELD, 359, xSkontofrist, int32_t)                                 \
    X(R, FIELD, 363, ZKosten, TArray6OfWaeBetrag)                           \
    X(R, FIELD, 423, GkAnteilProz, double)                                  \
    X(R, FIELD, 431, KNFZeit, double)                                       \
    X(R, FIELD, 439, KNFMaterial, double)                                   \
    X(R, FIELD, 447, Druckoptionen, LvDruckOptionen)                        \
    X(R, FIELD, 470, KalkAktuell, TBoolean)                                 \
    X(R, FIELD, 471, PosMaske, TShortString<20>)                            \
    X(R, FIELD, 492, EPGenauigkeit, uint8_t)                                \
    X(R, FIELD, 493, xSchrittweite, uint8_t)                                \
    X(R, FIELD, 494, PreisAnteile, uint8_t)                                 \
    X(R, FIELD, 495, AutoMenge, TBoolean)                                   \
    X(R, FIELD, 496, Autocalc, TBoolean)                                    \
    X(R, FIELD, 497, Ausgelagert, TBoolean)                                 \
    X(R, FIELD, 498, LVWaehrung, TWaehrungstyp)                             \
    X(R, FIELD, 499, Zugriffsrecht, char)                                   \
    X(R, FIELD, 500, Passwort, PasswortArray)                               \
    X(R, FIELD, 533, Zeilenart, char)                                       \
    X(R, FIELD, 534, VergabeArt, char)                                      \
    X(R, FIELD, 535, ErDatum, int32_t)                                      \
    X(R, FIELD, 539, ErUhrzeit, int32_t)                                    \
    X(R, FIELD, 543, ZusEnde, int32_t)                                      \
    X(R, FIELD, 547, AbgabeOrt, TShortString<60>)                           \
    X(R, FIELD, 608, AusfBeginn, int32_t)                                   \
    X(R, FIELD, 612, AusfEnde, int32_t)                                     \
    X(R, FIELD, 616, OZSchrittweiteGT, TSmallIntArray10)                    \
    X(R, FIELD, 636, OZAutoNumGT, TBoolArray10)                             \
    X(R, FIELD, 646, useKatOZ, TBoolean)                                    \
    X(R, FIELD, 647, unterschrift, TBoolean)                                \
    X(R, FIELD, 648, lohnmaterial, TBoolean)                                \
    X(R, FIELD, 649, deckblatt, TBoolean)                                   \
    X(R, FIELD, 650, OZDurchNumGT, TBoolArray10)                            \
    X(R, FIELD, 660, ProzGesamt, double)                                    \
    X(R, FIELD, 668, KontrollID, int32_t)                                   \
    X(R, FIELD, 672, MittelwerteGebildet, TBoolean)                         \
    X(R, FIELD, 673, AngebotsmengenGleichLvMengen, TBoolean)                \
    X(R, FIELD, 674, eLose, TBoolean)                                       \
    X(R, FIELD, 675, mLose, TBoolean)                                       \
    X(R, FIELD, 676, aLose, TBoolean)                                       \
    X(R, FIELD, 677, AbnahmeDatum, int32_t)                                 \
    X(R, FIELD, 681, GwlDauer, int32_t)                                     \
    X(R, FIELD, 685, GwlEinheit, TShortString<6>)                           \
    X(R, FIELD, 692, GwlEnde, int32_t)                                      \
    X(R, FIELD, 696, NachtrNr, int16_t)                                     \
    X(R, FIELD, 698, NachtrPhase, char)                                     \
    X(R, FIELD, 699, LBArt, char)                                           \
    X(R, FIELD, 700, EinzelkostenSum, t_WaeBetrag)                          \
    X(R, NOTI, 710, Reserve6, TRawBytes<10>)                                \
    X(R, FIELD, 720, ZeitAufwand, double)                                   \
    X(R, FIELD, 728, VergabeSumBrutto, t_WaeBetrag)                         \
    X(R, FIELD, 738, NachtragsSumBrutto, t_WaeBetrag)                       \
    X(R, FIELD, 748, ZahlungsSumBrutto, t_WaeBetrag)                        \
    X(R, FIELD, 758, AbgerechnetBrutto, t_WaeBetrag)                        \
    X(R, FIELD, 768, AktuellBrutto, t_WaeBetrag)                            \
    X(R, FIELD, 778, PrognoseBrutto, t_WaeBetrag)                           \
    X(R, FIELD, 788, UstAbrechnung, double)                                 \
    X(R, FIELD, 796, GPPrognoseAusAufmass, t_WaeBetrag)                     \
    X(R, FIELD, 806, Name, TShortString<20>)                                \
    X(R, FIELD, 827, SpecialType, TAwardInfoSpecialType)                    \
    X(R, FIELD, 828, CONo, int32_t)                                         \
    X(R, FIELD, 832, COStatus, TCOStatus)                                   \
    X(R, FIELD, 833, BudgetBrutto, t_WaeBetrag)                             \
    X(R, FIELD, 843, SchaetzSumBrutto, t_WaeBetrag)                         \
    X(R, FIELD, 853, GepruefteSumBrutto, t_WaeBetrag)                       \
    X(R, FIELD, 863, AngebotsSumBrutto, t_WaeBetrag)                        \
    X(R, FIELD, 873, VergabeSumInclNachlass, t_WaeBetrag)                   \
    X(R, FIELD, 883, VergabeSumInclNachlassBrutto, t_WaeBetrag)             \
    X(R, FIELD, 893, BudgetExclVergabeSumInclNachlass, t_WaeBetrag)         \
    X(R, FIELD, 903, BudgetExclVergabeSumInclNachlassBrutto, t_WaeBetrag)   \
    X(R, FIELD, 913, PrognoseExclVergabeSumInclNachlass, t_WaeBetrag)       \
    X(R, FIELD, 923, PrognoseExclVergabeSumInclNachlassBrutto, t_WaeBetrag) \
    X(R, FIELD, 933, ProzVergabeSumInclNachlassToBudget, double)            \
    X(R, FIELD, 941, ProzAbgerechnetToVergabeSumInclNachlass, double)       \
    X(R, FIELD, 949, BudgetExclAbgerechnet, t_WaeBetrag)                    \
    X(R, FIELD, 959, ProzBudgetExclAbgerechnetToBudget, double)             \
    X(R, FIELD, 967, ProzPrognoseToBudget, double)                          \
    X(R, FIELD, 975, AktuellExclNachlassExclSkonto, t_WaeBetrag)            \
    X(R, FIELD, 985, AktuellExclNachlassExclSkontoBrutto, t_WaeBetrag)      \
    X(R, FIELD, 995, SkontoValue, t_WaeBetrag)                              \
    X(R, FIELD, 1005, SkontoValueBrutto, t_WaeBetrag)                       \
    X(R, FIELD, 1015, PrognoseAuftrag, t_WaeBetrag)                         \
    X(R, FIELD, 1025, PrognoseAuftragBrutto, t_WaeBetrag)                   \
    X(R, FIELD, 1035, PrognoseAuftragInclNachlass, t_WaeBetrag)             \
    X(R, FIELD, 1045, PrognoseAuftragInclNachlassBrutto, t_WaeBetrag)       \
    X(R, FIELD, 1055, NotContractedNachtrag, t_WaeBetrag)                   \
    X(R, FIELD, 1065, NotContractedNachtragBrutto, t_WaeBetrag)             \
    X(R, FIELD, 1075, NotContractedNachtragInclNachlass, t_WaeBetrag)       \
    X(R, FIELD, 1085, NotContractedNachtragInclNachlassBrutto, t_WaeBetrag) \
    X(R, FIELD, 1095, markiert, TBoolean)                                   \
    X(R, FIELD, 1096, CtlgAssignCode1, TShortString<50>)                    \
    X(R, FIELD, 1147, CtlgAssignCode2, TShortString<50>)                    \
    X(R, FIELD, 1198, CtlgAssignCode3, TShortString<50>)                    \
    X(R, FIELD, 1249, CtlgAssignCode4, TShortString<50>)                    \
    X(R, FIELD, 1300, CtlgAssignCode5, TShortString<50>)                    \
    X(R, FIELD, 1351, CtlgAssignCode6, TShortString<50>)                    \
    X(R, FIELD, 1402, CtlgAssignCode7, TShortString<50>)                    \
    X(R, FIELD, 1453, CtlgAssignCode8, TShortString<50>)                    \
    X(R, FIELD, 1504, CtlgAssignCode9, TShortString<50>)                    \
    X(R, FIELD, 1555, CtlgAssignCode10, TShortString<50>)                   \
    X(R, FIELD, 1606, GUID, TRecordGuid)                                    \
    X(R, FIELD, 1622, Abzuege1Netto, t_WaeBetrag)                           \
    X(R, FIELD, 1632, Abzuege2Netto, t_WaeBetrag)                           \
    X(R, FIELD, 1642, Abzuege1Brutto, t_WaeBetrag)                          \
    X(R, FIELD, 1652, Abzuege2Brutto, t_WaeBetrag)                          \
    X(R, FIELD, 1662, CashDiscount, TCashDiscountArray)                     \
    X(R, FIELD, 1713, LktCode, TShortString<30>)                            \
    X(R, FIELD, 1744, kumFreigabeExclSkonto, t_WaeBetrag)                   \
    X(R, FIELD, 1754, kumFreigabeExclSkontoBrutto, t_WaeBetrag)             \
    X(R, FIELD, 1764, GewaehrFreigabe, t_WaeBetrag)                         \
    X(R, FIELD, 1774, GewaehrFreigabeBrutto, t_WaeBetrag)                   \
    X(R, FIELD, 1784, DvNr, TShortString<60>)                               \
    X(R, FIELD, 1845, VergabeNr, TShortString<60>)                          \
    X(R, NOTI, 1906, Padding, TRawBytes<6>)
struct t_Lv_DB_VERSION_3100 {
    // Several sums are stored net and gross at distant offsets: Budget at 261 and BudgetBrutto at
    // 833, Abgerechnet at 331 and AbgerechnetBrutto at 758. The differences and percentages made
    // from them, such as ProzPrognoseToBudget, are fields as well. Nothing in the record derives
    // one value from another, so code that changes a sum has to bring its partner and the
    // dependent fields up to date.
    NIM_FIELDS(t_Lv_DB_VERSION_3100_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Lv_DB_VERSION_3100)
    static std::string FieldNames(char separator);
    // The amounts are written without their currency id, so lines of bills in different currencies
    // cannot be told apart in this dump. It covers 14 of the fields, so equal lines do not mean
    // equal records.
    std::string ToString(char separator) const;
    // Changes the id in this copy of the record alone. Records that carry the old id in their IdLv
    // field are not adjusted.
    void SetId(TDbEntityId value) {
        if (FId != value) FId = value;
    }
    // The header is zeroed as well, so block length, table letter and layout version are gone and
    // have to be set again before the record serves as a stored one. The ids become 0, which is
    // not the mark for no id.
    void Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    // The header is copied too, so the target takes over dates, user id and block length of the
    // source. memcpy requires that the two records do not overlap, so a record must not be
    // assigned to itself this way.
    void Assign(const t_Lv_DB_VERSION_3100& value) { std::memcpy(static_cast<void*>(this), &value, sizeof *this); }
};
// A short string takes one byte more than its characters, for the length. VergabeNr with 60
// characters therefore ends at 1845 + 61 = 1906, and six bytes of Padding bring the record to
// 1912, a multiple of 8.
NIM_LAYOUT(t_Lv_DB_VERSION_3100, 1912, t_Lv_DB_VERSION_3100_FIELDS)

// Bidder record of TTbBieter (464 bytes).
#define t_Bieter_DB_VERSION_3100_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbRecordHeader)            \
    X(R, FIELD, 48, ID, TDbEntityId)                   \
    X(R, FIELD, 52, IDLv, TDbEntityId)                 \
    X(R, FIELD, 56, SzLv, uint16_t)                    \
    X(R, FIELD, 58, IdAdresse, TDbEntityId)            \
    X(R, FIELD, 62, IdWaehrung, int16_t)               \
    X(R, FIELD, 64, BieterNrIntern, uint8_t)           \
    X(R, NOTI, 65, Bietername, TShortString<40>)       \
    X(R, NOTI, 106, Reserved, TRawBytes<25>)           \
    X(R, NOTI, 131, KreditorNr, TShortString<20>)      \
    X(R, NOTI, 152, BieterNr, TShortString<8>)         \
    X(R, NOTI, 161, ArtStaat, TShortString<10>)        \
    X(R, NOTI, 172, NameStaat, TShortString<3>)        \
    X(R, FIELD, 176, ArtBevBew, uint8_t)               \
    X(R, FIELD, 177, ArtNU, uint8_t)                   \
    X(R, FIELD, 178, SummeUngeprueft, t_WaeBetrag)     \
    X(R, FIELD, 188, Summe, t_WaeBetrag)               \
    X(R, FIELD, 198, NachlassProz, float)              \
    X(R, FIELD, 202, NachlassAbs, t_WaeBetrag)         \
    X(R, FIELD, 212, SummeNachNL, t_WaeBetrag)         \
    X(R, FIELD, 222, SummePsch, t_WaeBetrag)           \
    X(R, FIELD, 232, USt, float)                       \
    X(R, FIELD, 236, SummeBrutto, t_WaeBetrag)         \
    X(R, FIELD, 246, TotalTime, double)                \
    X(R, FIELD, 254, VersandDatum, int32_t)            \
    X(R, FIELD, 258, Rueckgabedatum, int32_t)          \
    X(R, FIELD, 262, markiert, TBoolean)               \
    X(R, FIELD, 263, Waehrungsfaktor, double)          \
    X(R, FIELD, 271, Waehrungskursdatum, int32_t)      \
    X(R, FIELD, 275, LohngleitFaktor, float)           \
    X(R, FIELD, 279, Status, TSet8<TBidderState>)      \
    X(R, FIELD, 280, CashDiscount, TCashDiscountArray) \
    X(R, FIELD, 331, Weighting, float)                 \
    X(R, NOTI, 335, DvNr, TShortString<60>)            \
    X(R, NOTI, 396, VergNr, TShortString<60>)          \
    X(R, NOTI, 457, SizePadding, TRawBytes<7>)
struct t_Bieter_DB_VERSION_3100 {
    // NachlassProz and USt are 4-byte floats here, while the bill header holds its discount and
    // tax rate as doubles. A rate such as 7.7 is thus not quite the same number in the two
    // records, and comparing them needs a tolerance. Status is a set in a single byte: incomplete
    // and blanko can both be present, and an empty set means neither.
    NIM_FIELDS(t_Bieter_DB_VERSION_3100_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Bieter_DB_VERSION_3100)
    static std::string FieldNames(char separator);
    // The state column is made of words in angle brackets and not of the stored number. The
    // columns have to be read by place, because the state and the gross sum stand the other way
    // round than in FieldNames.
    std::string ToString(char separator) const;
};
// VergNr ends at 396 + 61 = 457 and seven filling bytes give 464. The three cash discounts take 51
// bytes from 280, so Weighting follows at 331.
NIM_LAYOUT(t_Bieter_DB_VERSION_3100, 464, t_Bieter_DB_VERSION_3100_FIELDS)

// Offer-price record of TTbAngebot (208 bytes).
#define t_Angebot_DB_VERSION_201501_FIELDS(X, R)  \
    X(R, FIELD, 0, Header, TDbRecordHeader)       \
    X(R, FIELD, 48, ID, TDbEntityId)              \
    X(R, FIELD, 52, IdBieter, TDbEntityId)        \
    X(R, FIELD, 56, IdLvBgBeschr, TDbEntityId)    \
    X(R, FIELD, 60, AMenge, double)               \
    X(R, FIELD, 68, EP, t_WaeBetrag)              \
    X(R, FIELD, 78, EPAnteil, TArray6OfWaeBetrag) \
    X(R, FIELD, 138, GP, t_WaeBetrag)             \
    X(R, FIELD, 148, NachlassProz, float)         \
    X(R, FIELD, 152, GPnachNL, t_WaeBetrag)       \
    X(R, FIELD, 162, GPPsch, t_WaeBetrag)         \
    X(R, FIELD, 172, Kennz, char)                 \
    X(R, FIELD, 173, Zeit, double)                \
    X(R, FIELD, 181, GPExclNachlass, t_WaeBetrag) \
    X(R, FIELD, 191, DiscountAmt, t_WaeBetrag)    \
    X(R, NOTI, 201, SizePadding, TRawBytes<7>)
struct t_Angebot_DB_VERSION_201501 {
    // The price stands directly before its six shares: EP at 68, EPAnteil at 78 to 137. The
    // description record has the same order, the catalogue price record the reverse, so prices are
    // to be copied between these types by field and not as a block of 70 bytes.
    NIM_FIELDS(t_Angebot_DB_VERSION_201501_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Angebot_DB_VERSION_201501)
};
// DiscountAmt ends at 191 + 10 = 201, and seven filling bytes make 208, a multiple of 8.
NIM_LAYOUT(t_Angebot_DB_VERSION_201501, 208, t_Angebot_DB_VERSION_201501_FIELDS)

// Bill-of-quantities structure record of TTbStruktur (77 bytes).
#define t_Struktur_FIELDS(X, R)              \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, IdLv, TDbEntityId)       \
    X(R, FIELD, 52, SzLv, int32_t)           \
    X(R, FIELD, 56, ZuBg, TDbEntityId)       \
    X(R, FIELD, 60, SzBg, int32_t)           \
    X(R, FIELD, 64, ZuPos, TDbEntityId)      \
    X(R, FIELD, 68, SzPos, int32_t)          \
    X(R, FIELD, 72, IdBgBeschr, TDbEntityId) \
    X(R, FIELD, 76, KzBgBeschr, char)
struct t_Struktur {
    // The links come as an id with an Sz number beside it: IdLv with SzLv, ZuBg with SzBg, ZuPos
    // with SzPos. IdBgBeschr is followed by the letter KzBgBeschr. The record has no id of its
    // own, so an entry has to be found through these fields. A change to one half of a pair leaves
    // the other half as it was.
    NIM_FIELDS(t_Struktur_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Struktur)
    static std::string FieldNames(char separator);
    // Ids are filled with zeros to 11 digits and Sz numbers to 5, so for values that are not
    // negative the text order of a column is its numeric order.
    std::string ToString(char separator) const;
};
// 76 + 1 = 77. The odd length is kept as it is, so in t_LvPos the next part begins at offset 77
// and its numbers lie off their natural alignment.
NIM_LAYOUT(t_Struktur, 77, t_Struktur_FIELDS)

// Bill-of-quantities hierarchy record of TTbLvHierarchie (112 bytes). The bytes from 56 on are
// the caller's: the table keeps them as written (Reserve3 and byte 107 came with data version 802;
// a new record has True at 107).
#define t_LvHierarchie_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, IdLv, TDbEntityId)         \
    X(R, FIELD, 52, HierarchieNr, int32_t)     \
    X(R, NOTI, 56, Reserve1, TRawBytes<51>)    \
    X(R, FIELD, 107, Reserve2, TBoolean)       \
    X(R, NOTI, 108, Reserve3, TRawBytes<4>)
struct t_LvHierarchie {
    // A record that is rewritten has to start from the bytes that were read, because everything
    // from 56 on belongs to the caller. Building it from a zeroed struct would lose Reserve1 and
    // Reserve3 and would put False at 107.
    NIM_FIELDS(t_LvHierarchie_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_LvHierarchie)
};
// 56 + 51 = 107 for the flag, and 108 + 4 = 112 for the end. The reserve bytes fill the record
// completely, so a new named field has to take its place out of them.
NIM_LAYOUT(t_LvHierarchie, 112, t_LvHierarchie_FIELDS)

// Piece of an LV group or position (inside TLVDaten) (776 bytes).
#define t_LvBgBeschr_3000_FIELDS(X, R)                     \
    X(R, FIELD, 0, ID, TDbEntityId)                        \
    X(R, FIELD, 4, IDBeschr, TDbEntityId)                  \
    X(R, FIELD, 8, OZ, TShortString<30>)                   \
    X(R, FIELD, 39, ZZWahl, int16_t)                       \
    X(R, FIELD, 41, ZZGruppe, int16_t)                     \
    X(R, FIELD, 43, Beauftragt, char)                      \
    X(R, FIELD, 44, AutoLvStatus, uint8_t)                 \
    X(R, FIELD, 45, NachtrStatus, char)                    \
    X(R, FIELD, 46, Bedarf, char)                          \
    X(R, FIELD, 47, KzEntfaellt, TBoolean)                 \
    X(R, FIELD, 48, KzNachtrag, TBoolean)                  \
    X(R, FIELD, 49, Titelart, char)                        \
    X(R, NOTI, 50, GXmlAttID, TShortString<30>)            \
    X(R, NOTI, 81, Reserve1, TRawBytes<3>)                 \
    X(R, FIELD, 84, GUID, TRecordGuid)                     \
    X(R, NOTI, 100, Reserve2, TRawBytes<2>)                \
    X(R, FIELD, 102, IdLkt, TDbEntityId)                   \
    X(R, FIELD, 106, Deckungsbeitrag, double)              \
    X(R, FIELD, 114, SchaetzGPDeckung, t_WaeBetrag)        \
    X(R, NOTI, 124, Reserve3, TRawBytes<3>)                \
    X(R, FIELD, 127, Status, char)                         \
    X(R, FIELD, 128, SchaetzGP, t_WaeBetrag)               \
    X(R, FIELD, 138, VergabeGP, t_WaeBetrag)               \
    X(R, FIELD, 148, AngebotsGP, t_WaeBetrag)              \
    X(R, FIELD, 158, AbrechnungsGP, t_WaeBetrag)           \
    X(R, FIELD, 168, NachlassProz, double)                 \
    X(R, FIELD, 176, EinzelkostenGP, t_WaeBetrag)          \
    X(R, FIELD, 186, IdVertrag, TDbEntityId)               \
    X(R, FIELD, 190, markiert, TBoolean)                   \
    X(R, FIELD, 191, IdAngebot, TDbEntityId)               \
    X(R, NOTI, 195, Reserve4, TRawBytes<6>)                \
    X(R, FIELD, 201, ZeitAufwand, double)                  \
    X(R, FIELD, 209, KZPageBreak, TBoolean)                \
    X(R, FIELD, 210, Dummy, t_WaeBetrag)                   \
    X(R, FIELD, 220, AlterBidStatus, TAlterBidStatus)      \
    X(R, FIELD, 221, NotContractedNachtragGP, t_WaeBetrag) \
    X(R, FIELD, 231, CtlgAssignCode1, TShortString<50>)    \
    X(R, FIELD, 282, CtlgAssignCode2, TShortString<50>)    \
    X(R, FIELD, 333, CtlgAssignCode3, TShortString<50>)    \
    X(R, FIELD, 384, CtlgAssignCode4, TShortString<50>)    \
    X(R, FIELD, 435, CtlgAssignCode5, TShortString<50>)    \
    X(R, FIELD, 486, CtlgAssignCode6, TShortString<50>)    \
    X(R, FIELD, 537, CtlgAssignCode7, TShortString<50>)    \
    X(R, FIELD, 588, CtlgAssignCode8, TShortString<50>)    \
    X(R, FIELD, 639, CtlgAssignCode9, TShortString<50>)    \
    X(R, FIELD, 690, CtlgAssignCode10, TShortString<50>)   \
    X(R, FIELD, 741, LktCode, TShortString<30>)            \
    X(R, NOTI, 772, SizePadding, TRawBytes<4>)
struct t_LvBgBeschr_3000 {
    // Offsets in this list count from the start of the piece. In TLVDaten the piece begins at 48,
    // so GUID at 84 lies at 132 there; in t_LvPos, where TLVDaten begins at 77, it lies at 209. ID
    // and IDBeschr are two different ids, and the filter of the measurement sheets sets both to
    // the mark for no id.
    NIM_FIELDS(t_LvBgBeschr_3000_FIELDS)
    NIM_EQUAL_BYTES(t_LvBgBeschr_3000)
};
// The ten codes take 51 bytes each and run from 231 to 740. LktCode follows up to 771, and four
// filling bytes give 776, so the next piece begins at 48 + 776 = 824.
NIM_LAYOUT(t_LvBgBeschr_3000, 776, t_LvBgBeschr_3000_FIELDS)

// Piece of an LV group or position (inside TLVDaten) (168 bytes).
#define t_LvBg2_DB_VERSION_201401_FIELDS(X, R)              \
    X(R, FIELD, 0, NachlassAbs, t_WaeBetrag)                \
    X(R, FIELD, 10, SummePsch, t_WaeBetrag)                 \
    X(R, FIELD, 20, Ust, double)                            \
    X(R, FIELD, 28, VergabeSum, t_WaeBetrag)                \
    X(R, FIELD, 38, AngebotsSum, t_WaeBetrag)               \
    X(R, FIELD, 48, NachtrSum, t_WaeBetrag)                 \
    X(R, FIELD, 58, AbrechnungsSum, t_WaeBetrag)            \
    X(R, FIELD, 68, PauschalAbrechnungsSum, t_WaeBetrag)    \
    X(R, FIELD, 78, GPAnteil, TArray6OfWaeBetrag)           \
    X(R, FIELD, 138, EinzelkostenSum, t_WaeBetrag)          \
    X(R, FIELD, 148, NotContractedNachtragSum, t_WaeBetrag) \
    X(R, FIELD, 158, VergabeSumExclNachlass, t_WaeBetrag)
struct t_LvBg2_DB_VERSION_201401 {
    // Apart from Ust, the entries are amounts, each with a currency id of its own, also the six in
    // GPAnteil. Code that writes a sum has to write the id with it, or one piece would hold sums
    // in different currencies.
    NIM_FIELDS(t_LvBg2_DB_VERSION_201401_FIELDS)
    NIM_EQUAL_BYTES(t_LvBg2_DB_VERSION_201401)
};
// GPAnteil covers 78 to 137, and the last amount ends at 158 + 10 = 168. In TLVDaten the third
// piece therefore begins at 824 + 168 = 992.
NIM_LAYOUT(t_LvBg2_DB_VERSION_201401, 168, t_LvBg2_DB_VERSION_201401_FIELDS)

// Piece of an LV position (inside TLVDaten) (176 bytes).
#define t_LvBeschr2_DB_VERSION_201401_FIELDS(X, R)  \
    X(R, FIELD, 0, KzSchwerpunktPos, TBoolean)      \
    X(R, FIELD, 1, KzZuschl, TBoolean)              \
    X(R, FIELD, 2, KzTMgueltig, TBoolean)           \
    X(R, FIELD, 3, KzTeilmengen, TBoolean)          \
    X(R, FIELD, 4, KzFrMenge, TBoolean)             \
    X(R, FIELD, 5, KzMengenlimit, TBoolean)         \
    X(R, FIELD, 6, ZuschArt, char)                  \
    X(R, FIELD, 7, IdBezug, TDbEntityId)            \
    X(R, FIELD, 11, FMenge, double)                 \
    X(R, FIELD, 19, VaMenge, double)                \
    X(R, FIELD, 27, ReMenge, double)                \
    X(R, FIELD, 35, SchaetzEP, t_WaeBetrag)         \
    X(R, FIELD, 45, VergabeEP, t_WaeBetrag)         \
    X(R, FIELD, 55, AngebotsEP, t_WaeBetrag)        \
    X(R, FIELD, 65, AbrechnungsEP, t_WaeBetrag)     \
    X(R, FIELD, 75, EPAnteil, TArray6OfWaeBetrag)   \
    X(R, FIELD, 135, AnzEPAnteile, uint8_t)         \
    X(R, FIELD, 136, EinzelkostenEP, t_WaeBetrag)   \
    X(R, FIELD, 146, AngMenge, double)              \
    X(R, FIELD, 154, ZeitFaktor, double)            \
    X(R, FIELD, 162, LumpSumItem, TBoolean)         \
    X(R, FIELD, 163, HourIt, TBoolean)              \
    X(R, FIELD, 164, HoldOutType, THoldOutType)     \
    X(R, FIELD, 165, UseDur, double)                \
    X(R, FIELD, 173, UseDurLblTime, TUseDurLblTime) \
    X(R, FIELD, 174, PriceInfo, TPriceInfo)         \
    X(R, NOTI, 175, SizePadding, TRawBytes<1>)
struct t_LvBeschr2_DB_VERSION_201401 {
    // SetMenge changes FMenge and nothing else. Prices, shares and the other quantities VaMenge,
    // ReMenge and AngMenge stay as they are, so a caller that gets False has to bring the
    // dependent values up to date itself. Writing FMenge directly skips the comparison and with it
    // the sign that something changed.
    NIM_FIELDS(t_LvBeschr2_DB_VERSION_201401_FIELDS)
    NIM_EQUAL_BYTES(t_LvBeschr2_DB_VERSION_201401)
    // True when value equals the stored quantity within SameValue's default tolerance; otherwise
    // the quantity is written and the result is False.
    bool SetMenge(double value);
};
// One filling byte behind PriceInfo makes 176, an even multiple of 8. In TLVDaten this piece ends
// at 992 + 176 = 1168, where SGPAnteil begins.
NIM_LAYOUT(t_LvBeschr2_DB_VERSION_201401, 176, t_LvBeschr2_DB_VERSION_201401_FIELDS)

// LV group or position: header plus the three parts above (1264 bytes).
#define TLVDaten_FIELDS(X, R)                                 \
    X(R, FIELD, 0, DBHeader, TDbRecordHeader)                 \
    X(R, FIELD, 48, LvBgBeschr, t_LvBgBeschr_3000)            \
    X(R, FIELD, 824, LvBg, t_LvBg2_DB_VERSION_201401)         \
    X(R, FIELD, 992, LvBeschr, t_LvBeschr2_DB_VERSION_201401) \
    X(R, FIELD, 1168, SGPAnteil, TDoubleArray6)               \
    X(R, FIELD, 1216, VGPAnteil, TDoubleArray6)
struct TLVDaten {
    // The header is called DBHeader here and Header in the other table records, which matters to
    // code written for several record types. SGPAnteil and VGPAnteil are plain doubles without a
    // currency id, unlike GPAnteil and EPAnteil inside the pieces, so they cannot be copied from
    // those arrays in one go.
    NIM_FIELDS(TLVDaten_FIELDS)
    NIM_EQUAL_AFTER_HEADER(TLVDaten)
};
// 48 + 776 + 168 + 176 = 1168, plus two arrays of 48 bytes, gives 1264. A new size in one piece
// moves the pieces behind it and also the catalogue part of t_LvPos.
NIM_LAYOUT(TLVDaten, 1264, TLVDaten_FIELDS)

// Cited position (reference to a position of another bill) (34 bytes).
#define t_CitePos_FIELDS(X, R)                      \
    X(R, FIELD, 0, LineType, char)                  \
    X(R, FIELD, 1, PriceQualifier, TShortString<3>) \
    X(R, FIELD, 5, Spare1, TShortString<11>)        \
    X(R, FIELD, 17, Currency, TShortString<3>)      \
    X(R, FIELD, 21, CurrencyQualifier, char)        \
    X(R, FIELD, 22, Spare2, TShortString<11>)
struct t_CitePos {
    // Currency is a text of up to three characters and not the numeric id used in t_WaeBetrag, so
    // the two need a lookup before they can be compared. The piece has no record header; in this
    // unit it occurs just as a part of t_LvPos.
    NIM_FIELDS(t_CitePos_FIELDS)
    NIM_EQUAL_BYTES(t_CitePos)
};
// 1 + 4 + 12 + 4 + 1 + 12 = 34, where each text takes its length byte in addition to its
// characters.
NIM_LAYOUT(t_CitePos, 34, t_CitePos_FIELDS)

// Record of the texts table (TTbTexte) (128 bytes).
#define t_Texte_FIELDS(X, R)                \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, IdBezug, TDbEntityId)   \
    X(R, FIELD, 52, KzBezug, char)          \
    X(R, FIELD, 53, IdLang, int16_t)        \
    X(R, FIELD, 55, Zeile, int16_t)         \
    X(R, FIELD, 57, Text, TShortString<70>)
struct t_Texte {
    // A row holds at most 70 characters, so a longer text needs several rows, told apart by Zeile.
    // The owner is given by an id and a letter together. TShortText further down is a separate
    // layout: it allows 255 characters and names the owner's kind by an enumeration.
    NIM_FIELDS(t_Texte_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Texte)
};
NIM_LAYOUT(t_Texte, 128, t_Texte_FIELDS)

// Position description record of TTbBeschr (catalogue database) (1024 bytes).
#define t_Beschr_DB_VERSION_201601_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbRecordHeader)              \
    X(R, FIELD, 48, Id, TDbEntityId)                     \
    X(R, FIELD, 52, SzKat, int32_t)                      \
    X(R, FIELD, 56, KzBeschr, char)                      \
    X(R, NOTI, 57, IdKat, TShortString<10>)              \
    X(R, FIELD, 68, KatOZ, TShortString<30>)             \
    X(R, NOTI, 99, LBNr, TShortString<9>)                \
    X(R, NOTI, 109, VE, TShortString<20>)                \
    X(R, FIELD, 130, TextSystem, char)                   \
    X(R, FIELD, 131, KzReadOnly, TBoolean)               \
    X(R, NOTI, 132, StlbNr, TShortString<16>)            \
    X(R, FIELD, 149, AusfNr, int16_t)                    \
    X(R, FIELD, 151, IdAusf, int32_t)                    \
    X(R, FIELD, 155, FEinheit, TShortString<6>)          \
    X(R, FIELD, 162, KatPosID, int32_t)                  \
    X(R, NOTI, 166, Reserve1, TRawBytes<10>)             \
    X(R, NOTI, 176, TerminPlVorg, TShortString<10>)      \
    X(R, FIELD, 187, EPart, char)                        \
    X(R, FIELD, 188, EPDatum, int32_t)                   \
    X(R, FIELD, 192, Index, float)                       \
    X(R, FIELD, 196, USt, float)                         \
    X(R, FIELD, 200, KzStundenlohnarbeiten, TBoolean)    \
    X(R, FIELD, 201, KzSchwerpunktPos, TBoolean)         \
    X(R, FIELD, 202, UseUPComps, TBoolean)               \
    X(R, FIELD, 203, KzZuschl, TBoolean)                 \
    X(R, FIELD, 204, KzBild, TBoolean)                   \
    X(R, FIELD, 205, TextErgaenzung, uint8_t)            \
    X(R, FIELD, 206, AnzEPAnteile, uint8_t)              \
    X(R, NOTI, 207, KatOZorigin, TShortString<30>)       \
    X(R, FIELD, 238, MittelwertCounter, int16_t)         \
    X(R, FIELD, 240, IdEinheit, int16_t)                 \
    X(R, NOTI, 242, Reserve4, TRawBytes<10>)             \
    X(R, FIELD, 252, Name, TShortString<40>)             \
    X(R, FIELD, 293, Reserve5, TShortString<20>)         \
    X(R, NOTI, 314, KatPjNr, TShortString<60>)           \
    X(R, FIELD, 375, KatPosGUID, TRecordGuid)            \
    X(R, FIELD, 391, Zeit, double)                       \
    X(R, FIELD, 399, CtlgAssignCode1, TShortString<50>)  \
    X(R, FIELD, 450, CtlgAssignCode2, TShortString<50>)  \
    X(R, FIELD, 501, CtlgAssignCode3, TShortString<50>)  \
    X(R, FIELD, 552, CtlgAssignCode4, TShortString<50>)  \
    X(R, FIELD, 603, CtlgAssignCode5, TShortString<50>)  \
    X(R, FIELD, 654, CtlgAssignCode6, TShortString<50>)  \
    X(R, FIELD, 705, CtlgAssignCode7, TShortString<50>)  \
    X(R, FIELD, 756, CtlgAssignCode8, TShortString<50>)  \
    X(R, FIELD, 807, CtlgAssignCode9, TShortString<50>)  \
    X(R, FIELD, 858, CtlgAssignCode10, TShortString<50>) \
    X(R, FIELD, 909, DescriptionID, TShortString<40>)    \
    X(R, NOTI, 950, Reserve6, TRawBytes<4>)              \
    X(R, FIELD, 954, EPvon, t_WaeBetrag)                 \
    X(R, FIELD, 964, EPmittel, t_WaeBetrag)              \
    X(R, FIELD, 974, EPbis, t_WaeBetrag)                 \
    X(R, FIELD, 984, LohnVon, t_WaeBetrag)               \
    X(R, FIELD, 994, LohnMittel, t_WaeBetrag)            \
    X(R, FIELD, 1004, LohnBis, t_WaeBetrag)              \
    X(R, FIELD, 1014, Filler, t_WaeBetrag)               \
    X(R, ALT, 954, EP, t_WaeBetrag)                      \
    X(R, ALT, 964, EPAnteil, TArray6OfWaeBetrag)
struct t_Beschr_DB_VERSION_201601 {
    // Bytes 954 to 1023 have two readings. One is a price range: EPvon, EPmittel, EPbis, LohnVon,
    // LohnMittel, LohnBis and Filler. The other is a price with shares: EP at 954 and the six
    // amounts of EPAnteil from 964. EP and EPvon are the same bytes, and the first share is
    // EPmittel, so writing shares destroys the range. Code that copies field by field must pick
    // one reading and not write both in turn with different values.
    NIM_FIELDS(t_Beschr_DB_VERSION_201601_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Beschr_DB_VERSION_201601)
    // CtlgAssignCode1..10 by index 1..10; another index reads "" and writes nothing.
    std::string GetCtlgAssignCodes(int index) const;
    // A value longer than the field is cut to 50 characters without notice, so a code that is read
    // back can be shorter than the one that was set.
    void SetCtlgAssignCodes(int index, std::string_view value);
    // FEinheit := the first 6 characters of value.
    void SetEinheit(std::string_view value) { FEinheit.Assign(value); }
    // No unit-price components: UseUPComps False, no shares, each share 0 in currency -1.
    void ResetUPComps();
};
// Both readings of the price bytes end together: 1014 + 10 and 964 + 60 are both 1024. The ten
// codes lie in one run from 399 to 908, right before DescriptionID.
NIM_LAYOUT(t_Beschr_DB_VERSION_201601, 1024, t_Beschr_DB_VERSION_201601_FIELDS)

// Standard-description header record of TTbStlbBauKopf (catalogue database) (120 bytes).
#define t_STLBBauKopf_DB_VERSION_3000_FIELDS(X, R) \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, IDBeschr, int32_t)             \
    X(R, NOTI, 52, Kat, TShortString<10>)          \
    X(R, FIELD, 63, VerDatum, int32_t)             \
    X(R, FIELD, 67, IdTlg, int16_t)                \
    X(R, FIELD, 69, KzGueltig, TBoolean)           \
    X(R, FIELD, 70, KzVollst, TBoolean)            \
    X(R, FIELD, 71, IndexBP, int16_t)              \
    X(R, FIELD, 73, BPFaktor, double)              \
    X(R, FIELD, 81, WCtg, TShortString<3>)         \
    X(R, FIELD, 85, CostGrp, TShortString<20>)     \
    X(R, FIELD, 106, KzLicensed, TBoolean)         \
    X(R, FIELD, 107, SBOPreisRegionID, TShortString<12>)
struct t_STLBBauKopf_DB_VERSION_3000 {
    // The record has no id of its own; IDBeschr is its link to a description. In t_KatPos one such
    // header stands beside one description, so that type has no room for several headers of the
    // same description.
    NIM_FIELDS(t_STLBBauKopf_DB_VERSION_3000_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_STLBBauKopf_DB_VERSION_3000)
};
// The last text ends at 107 + 13 = 120, with no filling bytes. An added field therefore changes
// the size at once and moves KatTree and Ansatz inside t_KatPos.
NIM_LAYOUT(t_STLBBauKopf_DB_VERSION_3000, 120, t_STLBBauKopf_DB_VERSION_3000_FIELDS)

// Standard-description identification record of TTbStlbBauId (catalogue database) (64 bytes).
#define t_StlbBauId_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, IdBeschr, int32_t)      \
    X(R, FIELD, 52, StlbId1, int32_t)       \
    X(R, FIELD, 56, StlbId2, int32_t)       \
    X(R, FIELD, 60, StlbId3, int32_t)
struct t_StlbBauId {
    // The identification is spread over three 32-bit numbers. A match needs all three; comparing
    // StlbId1 alone can take different entries for the same one.
    NIM_FIELDS(t_StlbBauId_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_StlbBauId)
};
NIM_LAYOUT(t_StlbBauId, 64, t_StlbBauId_FIELDS)

// Building-element class record of TTbBauteilklasse (catalogue database) (77 bytes); the fields
// without name are carried, not read.
#define t_Bauteilklasse_FIELDS(X, R)           \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, IdBeschr, int32_t)         \
    X(R, NOTI, 52, Reserve1, TRawBytes<11>)    \
    X(R, NOTI, 63, Reserve2, int32_t)          \
    X(R, FIELD, 67, Klasse1, int16_t)          \
    X(R, FIELD, 69, Klasse2, int16_t)          \
    X(R, FIELD, 71, Klasse3, int16_t)          \
    X(R, FIELD, 73, Klasse4, int16_t)          \
    X(R, NOTI, 75, Flag1, TBoolean)            \
    X(R, NOTI, 76, Flag2, TBoolean)
struct t_Bauteilklasse {
    // The fields that are just carried still have to be written back as they were read. A record
    // rebuilt from zeros would lose Reserve1, Reserve2 and the two flags. The class is given by
    // four separate 16-bit numbers at 67 to 74.
    NIM_FIELDS(t_Bauteilklasse_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Bauteilklasse)
};
NIM_LAYOUT(t_Bauteilklasse, 77, t_Bauteilklasse_FIELDS)

// Cost-allocation record of TTbKostenverteilung (catalogue database) (91 bytes).
#define t_Kostenverteilung_FIELDS(X, R)     \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Id, int32_t)            \
    X(R, FIELD, 52, Kz, char)               \
    X(R, FIELD, 53, Nr, int16_t)            \
    X(R, FIELD, 55, Text, TShortString<20>) \
    X(R, FIELD, 76, Wert, double)           \
    X(R, NOTI, 84, Reserve, TRawBytes<7>)
struct t_Kostenverteilung {
    // Wert is a bare double without a currency id, so it must not be treated as a t_WaeBetrag. The
    // seven reserve bytes from 84 give the record its length of 91 and have to be kept for stored
    // records to match.
    NIM_FIELDS(t_Kostenverteilung_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Kostenverteilung)
};
NIM_LAYOUT(t_Kostenverteilung, 91, t_Kostenverteilung_FIELDS)

// Catalogue price record of TTbKatPreis (213 bytes).
#define t_KatPreis_FIELDS(X, R)                    \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, int32_t)                   \
    X(R, FIELD, 52, IdBeschr, int32_t)             \
    X(R, FIELD, 56, SzBeschr, int16_t)             \
    X(R, FIELD, 58, IdProjekt, int32_t)            \
    X(R, NOTI, 62, Projektnr, TShortString<20>)    \
    X(R, FIELD, 83, IdBieter, int32_t)             \
    X(R, NOTI, 87, BieterName, TShortString<40>)   \
    X(R, FIELD, 128, EPAnteil, TArray6OfWaeBetrag) \
    X(R, FIELD, 188, EP, t_WaeBetrag)              \
    X(R, FIELD, 198, Index, float)                 \
    X(R, FIELD, 202, Datum, int32_t)               \
    X(R, FIELD, 206, markiert, TBoolean)           \
    X(R, FIELD, 207, IdPreisNiveau, int32_t)       \
    X(R, FIELD, 211, MittelwertCounter, int16_t)
struct t_KatPreis {
    // The shares come before the price: EPAnteil at 128 to 187, EP at 188. The project number and
    // the bidder name are stored as texts beside IdProjekt and IdBieter, so renaming a project or
    // a bidder elsewhere does not change them here. SzBeschr and MittelwertCounter have 16 signed
    // bits and end at 32767.
    NIM_FIELDS(t_KatPreis_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_KatPreis)
};
NIM_LAYOUT(t_KatPreis, 213, t_KatPreis_FIELDS)

// Price-level record of TTbPrNiveau (354 bytes).
#define t_PrNiveau_FIELDS(X, R)                        \
    X(R, FIELD, 0, Header, TDbRecordHeader)            \
    X(R, FIELD, 48, Id, int32_t)                       \
    X(R, FIELD, 52, Bezeichnung, TShortString<255>)    \
    X(R, FIELD, 308, ZuPrNiveau, int32_t)              \
    X(R, FIELD, 312, IdBezug, int32_t)                 \
    X(R, FIELD, 316, AnlageDatum, int32_t)             \
    X(R, FIELD, 320, AenderDatum, int32_t)             \
    X(R, FIELD, 324, AnlageUserId, int32_t)            \
    X(R, FIELD, 328, AenderUserId, int32_t)            \
    X(R, FIELD, 332, AnlageUserName, TShortString<10>) \
    X(R, FIELD, 343, AenderUserName, TShortString<10>)
struct t_PrNiveau {
    // Creation and last change are each kept as a date, a user id and a user name. The names have
    // room for 10 characters, so a longer one is shortened, and the ids are the better fields to
    // compare. The three parts of a change have to be written together.
    NIM_FIELDS(t_PrNiveau_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_PrNiveau)
};
NIM_LAYOUT(t_PrNiveau, 354, t_PrNiveau_FIELDS)

// Unit-of-measure record of TTbEinheit (master-data database) (120 bytes); the fields without
// name are carried, not read.
#define t_Einheit_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)         \
    X(R, FIELD, 48, Gruppe, int16_t)                \
    X(R, FIELD, 50, IdEinheit, int16_t)             \
    X(R, FIELD, 52, Sortierung, int16_t)            \
    X(R, FIELD, 54, Bezeichnung, TShortString<40>)  \
    X(R, FIELD, 95, Einheit, TShortString<6>)       \
    X(R, FIELD, 102, Preisanteile, char)            \
    X(R, NOTI, 103, Option103, uint8_t)             \
    X(R, NOTI, 104, Option104, uint8_t)             \
    X(R, NOTI, 105, Option105, uint8_t)             \
    X(R, NOTI, 106, Reserve1, TRawBytes<3>)         \
    X(R, NOTI, 109, Option109, uint8_t)             \
    X(R, NOTI, 110, Reserve2, TRawBytes<3>)         \
    X(R, FIELD, 113, CommonCode, TShortString<3>)   \
    X(R, NOTI, 117, Reserve3, TRawBytes<3>)
struct t_Einheit {
    // IdEinheit has 16 bits and Einheit six characters, the same as IdEinheit and FEinheit in the
    // description record, so id and text can be taken over there without loss. The Option and
    // Reserve bytes are to be written back as read.
    NIM_FIELDS(t_Einheit_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Einheit)
};
NIM_LAYOUT(t_Einheit, 120, t_Einheit_FIELDS)

// Catalogue tree node record (65 bytes).
#define TKatTree_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Sort, int32_t)          \
    X(R, FIELD, 52, IdParent, int32_t)      \
    X(R, FIELD, 56, Id, int32_t)            \
    X(R, FIELD, 60, KzBeschr, char)         \
    X(R, FIELD, 61, Level, int32_t)
struct TKatTree {
    // Nodes refer to each other by number, through IdParent and Id, and not by pointers. Level is
    // stored and not worked out from the parents, so moving a node means setting its parent and
    // its level, and also the level of the nodes below it.
    NIM_FIELDS(TKatTree_FIELDS)
    NIM_EQUAL_AFTER_HEADER(TKatTree)
};
NIM_LAYOUT(TKatTree, 65, TKatTree_FIELDS)

// Quantity-formula record of TTbAnsatz; stored with variable length (the formula text is cut to its
// used length) (4149 bytes).
#define t_Ansatz_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, IdBezug, int32_t)       \
    X(R, FIELD, 52, KzBezug, char)          \
    X(R, FIELD, 53, IdTeilmenge, int32_t)   \
    X(R, FIELD, 57, Formel, TFormelArray)
struct t_Ansatz {
    // 57 bytes stand in front of the formula and 4092 are reserved for it, which gives the largest
    // size, 4149. A stored record can be shorter, so sizeof tells the room in memory and not the
    // length in the file. After reading, the part of the formula that was not stored is zero.
    NIM_FIELDS(t_Ansatz_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Ansatz)
};
NIM_LAYOUT(t_Ansatz, 4149, t_Ansatz_FIELDS)

// In-memory catalogue position: description, text, formula, tree node and standard-description
// header together (5486 bytes).
#define t_KatPos_FIELDS(X, R)                                     \
    X(R, FIELD, 0, Kurztext, t_Texte)                             \
    X(R, FIELD, 128, Beschr, t_Beschr_DB_VERSION_201601)          \
    X(R, FIELD, 1152, STLBBauKopf, t_STLBBauKopf_DB_VERSION_3000) \
    X(R, FIELD, 1272, KatTree, TKatTree)                          \
    X(R, FIELD, 1337, Ansatz, t_Ansatz)
struct t_KatPos {
    // The parts are complete table records, each with a 48-byte header of its own, so a part can
    // be taken out and used as a record of its table. The struct as a whole has no header.
    NIM_FIELDS(t_KatPos_FIELDS)
    // The formula is not compared.
    friend bool operator==(const t_KatPos& a, const t_KatPos& b) {
        // Two positions that differ just in Ansatz count as equal here, and also in t_LvPos, which
        // uses this operator. Code that has to notice a changed formula must compare that part
        // itself.
        return a.Kurztext == b.Kurztext && a.Beschr == b.Beschr && a.STLBBauKopf == b.STLBBauKopf &&
               a.KatTree == b.KatTree;
    }
};
// 128 + 1024 + 120 + 65 + 4149 = 5486. About three quarters of it is the room for the formula, so
// passing a position by value copies mostly that.
NIM_LAYOUT(t_KatPos, 5486, t_KatPos_FIELDS)

// In-memory LV position: TLVDaten, catalogue position, structure and cited position together (6862
// bytes).
#define t_LvPos_FIELDS(X, R)              \
    X(R, FIELD, 0, Struktur, t_Struktur)  \
    X(R, FIELD, 77, LvDaten, TLVDaten)    \
    X(R, FIELD, 1341, KatPos, t_KatPos)   \
    X(R, FIELD, 6827, CitePos, t_CitePos) \
    X(R, FIELD, 6861, KatPosModified, TBoolean)
struct t_LvPos {
    // One struct gathers what belongs to a position in several tables. GetFreieMengeErlaubt shows
    // how the parts are used together: the kind comes from KatPos and the flag for sub-quantities
    // from LvDaten. An unfilled part gives zeros and not an error.
    NIM_FIELDS(t_LvPos_FIELDS)
    friend bool operator==(const t_LvPos& a, const t_LvPos& b) {
        // Each part applies its own rule, so the formula in the catalogue part does not count.
        // KatPosModified does count: setting that flag alone makes a position differ from its
        // earlier copy.
        return a.Struktur == b.Struktur && a.LvDaten == b.LvDaten && a.KatPos == b.KatPos &&
               a.CitePos == b.CitePos && a.KatPosModified.Value == b.KatPosModified.Value;
    }
    // False for a catalogue description of kind 'B' or 'H' or a position with sub-quantities.
    bool GetFreieMengeErlaubt() const;
};
// 77 + 1264 = 1341, + 5486 = 6827, + 34 = 6861, and the flag is the last byte. A change of size in
// one part moves the parts behind it.
NIM_LAYOUT(t_LvPos, 6862, t_LvPos_FIELDS)

// Language text row (reference id, reference type, language id, text) (311 bytes).
#define TShortText_FIELDS(X, R)              \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, IdRef, int32_t)          \
    X(R, FIELD, 52, RefType, TShortTextType) \
    X(R, FIELD, 53, IdLang, int16_t)         \
    X(R, FIELD, 55, Text, TShortString<255>)
struct TShortText {
    // RefType 0 is sttUnused, so a zeroed row names no kind of owner. The text has room for 255
    // characters, the most a one-byte length can count. It starts at 55, and 55 + 256 = 311.
    NIM_FIELDS(TShortText_FIELDS)
    NIM_EQUAL_AFTER_HEADER(TShortText)
};
NIM_LAYOUT(TShortText, 311, TShortText_FIELDS)

// Catalogue column definition row (424 bytes).
#define TCtlgDefinition_FIELDS(X, R)           \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, ID, int32_t)               \
    X(R, FIELD, 52, Sort, int32_t)             \
    X(R, FIELD, 56, CtlgID, TShortString<100>) \
    X(R, FIELD, 157, CtlgType, TExtCtlgType)   \
    X(R, FIELD, 158, CtlgNameID, int32_t)      \
    X(R, FIELD, 162, Link, TShortString<255>)  \
    X(R, NOTI, 418, SizePadding, TRawBytes<6>)
struct TCtlgDefinition {
    // CtlgType is stored as a number and becomes text only through GetCtlgTypeAsString. A number
    // beyond the known types reads without an error but has no name, so an empty result does not
    // prove that the column is unused.
    NIM_FIELDS(TCtlgDefinition_FIELDS)
    NIM_EQUAL_AFTER_HEADER(TCtlgDefinition)
    // "cost group DIN 276-81" ...; "" for ectUnused and a byte beyond the enumeration.
    std::string GetCtlgTypeAsString() const;
};
// Link ends at 162 + 256 = 418, and six filling bytes give 424. The text row in
// TCtlgDefinitionData begins at this offset.
NIM_LAYOUT(TCtlgDefinition, 424, TCtlgDefinition_FIELDS)

// Catalogue column definition together with its text (735 bytes).
#define TCtlgDefinitionData_FIELDS(X, R)            \
    X(R, FIELD, 0, CtlgDefinition, TCtlgDefinition) \
    X(R, FIELD, 424, Texte, TShortText)
struct TCtlgDefinitionData {
    // Holds two complete records with a header each, 424 + 311 = 735 bytes. There is no header for
    // the pair, so the two are to be stored one by one.
    NIM_FIELDS(TCtlgDefinitionData_FIELDS)
    friend bool operator==(const TCtlgDefinitionData& a, const TCtlgDefinitionData& b) {
        // The pair is equal only if both records are, so a change of the text alone is noticed
        // although the definition stayed the same.
        return a.CtlgDefinition == b.CtlgDefinition && a.Texte == b.Texte;
    }
};
NIM_LAYOUT(TCtlgDefinitionData, 735, TCtlgDefinitionData_FIELDS)

// ---------------------------------------------------------------------------------------------
// Billing, elements, addresses, staff and settings

// Contract record of TTbVertrag (616 bytes).
#define t_Vertrag_3300_FIELDS(X, R)                              \
    X(R, FIELD, 0, Header, TDbRecordHeader)                      \
    X(R, FIELD, 48, ID, TDbEntityId)                             \
    X(R, FIELD, 52, Sz, int32_t)                                 \
    X(R, FIELD, 56, IdProjekt, int32_t)                          \
    X(R, FIELD, 60, SzProjekt, uint16_t)                         \
    X(R, FIELD, 62, IdLv, int32_t)                               \
    X(R, FIELD, 66, SzLv, uint16_t)                              \
    X(R, FIELD, 68, IdFormularsatz, int32_t)                     \
    X(R, FIELD, 72, IdHauptauftrag, int32_t)                     \
    X(R, FIELD, 76, IdAdresse, int32_t)                          \
    X(R, FIELD, 80, IdBieter, int32_t)                           \
    X(R, FIELD, 84, IdWaehrung, int32_t)                         \
    X(R, NOTI, 88, AuftragsNr, TShortString<20>)                 \
    X(R, FIELD, 109, Auftragsart, char)                          \
    X(R, FIELD, 110, Auftragssumme, t_WaeBetrag)                 \
    X(R, FIELD, 120, Rechnungssumme, t_WaeBetrag)                \
    X(R, FIELD, 130, Auftragsdatum, int32_t)                     \
    X(R, FIELD, 134, Baubeginndatum, int32_t)                    \
    X(R, FIELD, 138, BauEndedatum, int32_t)                      \
    X(R, FIELD, 142, Abnahmedatum, int32_t)                      \
    X(R, FIELD, 146, SchlussDatum, int32_t)                      \
    X(R, FIELD, 150, BauwesenversicherungProz, double)           \
    X(R, FIELD, 158, SicherheitseinbehaltProz, double)           \
    X(R, FIELD, 166, MaxSicherheitseinbehaltProz, double)        \
    X(R, FIELD, 174, SicherheitsBuergschaft, TBoolean)           \
    X(R, FIELD, 175, SicherheitsbuergschaftsDatum, int32_t)      \
    X(R, FIELD, 179, SicherheitsbuergschaftsBetrag, t_WaeBetrag) \
    X(R, FIELD, 189, GewaehrleistungseinbehaltProz, double)      \
    X(R, FIELD, 197, Gewaehrdauer, uint16_t)                     \
    X(R, FIELD, 199, GewaehrEnde, int32_t)                       \
    X(R, FIELD, 203, Gewaehrbuergschaft, TBoolean)               \
    X(R, FIELD, 204, GewaehrbuergschaftsDatum, int32_t)          \
    X(R, FIELD, 208, GewaehrbuergschaftsBetrag, t_WaeBetrag)     \
    X(R, FIELD, 218, xSkonto, double)                            \
    X(R, FIELD, 226, xSkontofrist, uint16_t)                     \
    X(R, NOTI, 228, Ort, TShortString<30>)                       \
    X(R, FIELD, 259, RechLegung, char)                           \
    X(R, FIELD, 260, Kumulativ, TBoolean)                        \
    X(R, FIELD, 261, AbschlagAnzahl, uint16_t)                   \
    X(R, NOTI, 263, AbnahmeArt, TShortString<60>)                \
    X(R, NOTI, 324, GwlEinheit, TShortString<6>)                 \
    X(R, NOTI, 331, Auftraggeber, TShortString<40>)              \
    X(R, NOTI, 372, Auftragnehmer, TShortString<40>)             \
    X(R, FIELD, 413, NachlassProz, double)                       \
    X(R, FIELD, 421, NachlassAbs, t_WaeBetrag)                   \
    X(R, FIELD, 431, BauabzugsSteuer, TBoolean)                  \
    X(R, FIELD, 432, SRKumulativ, TBoolean)                      \
    X(R, FIELD, 433, ERKumulativ, TBoolean)                      \
    X(R, FIELD, 434, AngebotsDatum, int32_t)                     \
    X(R, FIELD, 438, GewaehrBeginn, int32_t)                     \
    X(R, FIELD, 442, Par13b, TBoolean)                           \
    X(R, FIELD, 443, NettoAbzuege, TBoolean)                     \
    X(R, FIELD, 444, Mwst, double)                               \
    X(R, FIELD, 452, SummeAusLV, t_WaeBetrag)                    \
    X(R, FIELD, 462, SummeAusLVKum, t_WaeBetrag)                 \
    X(R, FIELD, 472, SummePsch, t_WaeBetrag)                     \
    X(R, FIELD, 482, BasisForBrutto, char)                       \
    X(R, FIELD, 483, SummeBruttoManuell, TBoolean)               \
    X(R, FIELD, 484, SummeNachNL, t_WaeBetrag)                   \
    X(R, FIELD, 494, SummeBrutto, t_WaeBetrag)                   \
    X(R, FIELD, 504, AuftragssummeKum, t_WaeBetrag)              \
    X(R, FIELD, 514, COPhase, TCOPhase)                          \
    X(R, FIELD, 515, COInit, TCOInit)                            \
    X(R, FIELD, 516, CODate, int32_t)                            \
    X(R, FIELD, 520, gesperrt, TBoolean)                         \
    X(R, FIELD, 521, CashDiscount, TCashDiscountArray)           \
    X(R, NOTI, 572, KundenNr, TShortString<20>)                  \
    X(R, NOTI, 593, LieferantenNr, TShortString<20>)             \
    X(R, NOTI, 614, SizePadding, TRawBytes<2>)
struct t_Vertrag_3300 {
    // The contract has a currency id of its own besides the one in each amount; nothing keeps them
    // equal, so both have to be set. SzProjekt and SzLv have 16 bits here, while SzLv in
    // t_Struktur has 32, so a value above 65535 cannot be taken over. Cumulated sums such as
    // AuftragssummeKum are separate fields that do not follow the single sums.
    NIM_FIELDS(t_Vertrag_3300_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Vertrag_3300)
    static std::string FieldNames(char separator);
    // Writes bare values for a table, with the captions left to FieldNames. ToString below puts
    // the header values in front, labels the contract fields and shows the currency ids of the two
    // sums.
    std::string ToSeparatorString(char separator) const;
    // The debug text.
    std::string ToString() const;
};
// LieferantenNr ends at 593 + 21 = 614, and two filling bytes bring the record to 616, a multiple
// of 8.
NIM_LAYOUT(t_Vertrag_3300, 616, t_Vertrag_3300_FIELDS)

// Invoice record of TTbRechnung (1264 bytes).
#define t_Rechnung_3200_FIELDS(X, R)                              \
    X(R, FIELD, 0, Header, TDbRecordHeader)                       \
    X(R, FIELD, 48, ID, TDbEntityId)                              \
    X(R, FIELD, 52, IdVertrag, TDbEntityId)                       \
    X(R, FIELD, 56, Rechnungstyp, char)                           \
    X(R, FIELD, 57, Zahlungstyp, char)                            \
    X(R, FIELD, 58, KzStorno, TBoolean)                           \
    X(R, FIELD, 59, KzNettoEingabe, TBoolean)                     \
    X(R, FIELD, 60, GewaehrEndeAlt, int32_t)                      \
    X(R, NOTI, 64, GwlEinheitAlt, TShortString<6>)                \
    X(R, FIELD, 71, BereitsAngewiesenNetto, t_WaeBetrag)          \
    X(R, FIELD, 81, Rechnungsdatum, int32_t)                      \
    X(R, FIELD, 85, Rechnungseingangsdatum, int32_t)              \
    X(R, FIELD, 89, Pruefdatum, int32_t)                          \
    X(R, FIELD, 93, Datum, int32_t)                               \
    X(R, FIELD, 97, GewaehrBeginnAlt, int32_t)                    \
    X(R, FIELD, 101, GewaehrDauerAlt, uint16_t)                   \
    X(R, FIELD, 103, Mwst, double)                                \
    X(R, FIELD, 111, AufmassBetrag, t_WaeBetrag)                  \
    X(R, FIELD, 121, Rechnungsbetrag, t_WaeBetrag)                \
    X(R, FIELD, 131, RechEingangbetrag, t_WaeBetrag)              \
    X(R, FIELD, 141, BruttoAngewiesen, t_WaeBetrag)               \
    X(R, FIELD, 151, Rundung, t_WaeBetrag)                        \
    X(R, FIELD, 161, AnzuweisenNetto, t_WaeBetrag)                \
    X(R, FIELD, 171, Abzuege1Brutto, t_WaeBetrag)                 \
    X(R, FIELD, 181, Abzuege2Brutto, t_WaeBetrag)                 \
    X(R, FIELD, 191, BauwesenversicherungBetrag, t_WaeBetrag)     \
    X(R, FIELD, 201, SicherheitseinbehaltBetrag, t_WaeBetrag)     \
    X(R, FIELD, 211, Werte, TArray15OfWaeBetrag)                  \
    X(R, FIELD, 361, IdLv, TDbEntityId)                           \
    X(R, FIELD, 365, IdProjekt, TDbEntityId)                      \
    X(R, FIELD, 369, SzLv, uint16_t)                              \
    X(R, FIELD, 371, SzVertrag, uint16_t)                         \
    X(R, FIELD, 373, Sort, int32_t)                               \
    X(R, FIELD, 377, SicheinbehaltMan, TBoolean)                  \
    X(R, FIELD, 378, RechModul, char)                             \
    X(R, FIELD, 379, xSkonto, double)                             \
    X(R, FIELD, 387, GewaehrlFreigabeZuRechnungsId, int32_t)      \
    X(R, NOTI, 391, CalcDataVersion, TRawBytes<1>)                \
    X(R, NOTI, 392, Reserve_1, TRawBytes<4>)                      \
    X(R, FIELD, 396, LeistungsBeginn, int32_t)                    \
    X(R, FIELD, 400, LeistungsEnde, int32_t)                      \
    X(R, FIELD, 404, Faelligkeitsdatum, int32_t)                  \
    X(R, FIELD, 408, RechEinBrutto, TBoolean)                     \
    X(R, FIELD, 409, RechPruefBrutto, TBoolean)                   \
    X(R, FIELD, 410, gesperrt, TBoolean)                          \
    X(R, FIELD, 411, TZAbzug, TBoolean)                           \
    X(R, FIELD, 412, AnzuweisenBrutto, t_WaeBetrag)               \
    X(R, FIELD, 422, AnzuweisenSkonto, t_WaeBetrag)               \
    X(R, FIELD, 432, EchtAngewiesen, t_WaeBetrag)                 \
    X(R, FIELD, 442, KumAnzuweisenBrutto, t_WaeBetrag)            \
    X(R, FIELD, 452, KumAnzuweisenBruttoMinusSkonto, t_WaeBetrag) \
    X(R, FIELD, 462, KumEchtAngewiesen, t_WaeBetrag)              \
    X(R, FIELD, 472, VertragNetto, t_WaeBetrag)                   \
    X(R, FIELD, 482, ServiceProvisionStartDate, int32_t)          \
    X(R, FIELD, 486, ServiceProvisionEndDate, int32_t)            \
    X(R, FIELD, 490, SequentialNo, int32_t)                       \
    X(R, FIELD, 494, BudgetDept, TShortString<255>)               \
    X(R, FIELD, 750, BookingNo, TShortString<255>)                \
    X(R, FIELD, 1006, RechEingangbetragBrutto, t_WaeBetrag)       \
    X(R, FIELD, 1016, FreigabeNr, TShortString<80>)               \
    X(R, FIELD, 1097, Abzuege1Netto, t_WaeBetrag)                 \
    X(R, FIELD, 1107, Abzuege2Netto, t_WaeBetrag)                 \
    X(R, FIELD, 1117, CashDiscount, TCashDiscountArray)           \
    X(R, NOTI, 1168, RechnungsNr, TShortString<80>)               \
    X(R, FIELD, 1249, AnzuweisenSkontoBrutto, t_WaeBetrag)        \
    X(R, FIELD, 1259, Abnahmedatum, int32_t)                      \
    X(R, FIELD, 1263, SizePadding, uint8_t)
struct t_Rechnung_3200 {
    // Net and gross values of a deduction lie far apart: Abzuege1Brutto at 171, Abzuege1Netto at
    // 1097. Running totals such as KumAnzuweisenBrutto are stored and not summed up on reading, so
    // a change to one invoice does not reach the totals held in others. CalcDataVersion is a
    // single raw byte; in a record too short to contain it, it reads as 0.
    NIM_FIELDS(t_Rechnung_3200_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Rechnung_3200)
    static std::string FieldNames(char separator);
    // The amounts appear with five decimals, apart from BereitsAngewiesenNetto with three; the tax
    // rate has one. A rate with more decimals is rounded in this dump while the stored value keeps
    // them.
    std::string ToSeparatorString(char separator) const;
    // The debug text.
    std::string ToString() const;
};
// Werte takes 15 * 10 = 150 bytes from 211 to 360, so IdLv follows at 361. Abnahmedatum ends at
// 1263, and one filling byte makes 1264.
NIM_LAYOUT(t_Rechnung_3200, 1264, t_Rechnung_3200_FIELDS)

// Invoice-payment record of TTbRechZahlung (336 bytes).
#define t_RechZahlung_FIELDS(X, R)                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)          \
    X(R, FIELD, 48, Id, int32_t)                     \
    X(R, FIELD, 52, Betrag, t_WaeBetrag)             \
    X(R, FIELD, 62, Buchdatum, int32_t)              \
    X(R, FIELD, 66, Valuta, int32_t)                 \
    X(R, NOTI, 70, AG1, TShortString<55>)            \
    X(R, NOTI, 126, AG2, TShortString<55>)           \
    X(R, NOTI, 182, AG3, TShortString<55>)           \
    X(R, FIELD, 238, IdAG, int32_t)                  \
    X(R, NOTI, 242, Buchungstext, TShortString<55>)  \
    X(R, NOTI, 298, Textschluessel, TShortString<3>) \
    X(R, NOTI, 302, PN, TShortString<10>)            \
    X(R, FIELD, 313, Art, char)                      \
    X(R, NOTI, 314, Konto, TShortString<10>)         \
    X(R, NOTI, 325, BLZ, TShortString<10>)
struct t_RechZahlung {
    // Konto and BLZ are texts of up to 10 characters, so leading zeros survive; turning them into
    // numbers would lose these. The day of posting and the value day are two separate numbers at
    // 62 and 66.
    NIM_FIELDS(t_RechZahlung_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_RechZahlung)
};
// BLZ ends at 325 + 11 = 336. The three texts AG1 to AG3 take 56 bytes each, from 70 to 237.
NIM_LAYOUT(t_RechZahlung, 336, t_RechZahlung_FIELDS)

// Posting record of TTbBuchung (79 bytes).
#define t_Buchung_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, Id, int32_t)             \
    X(R, FIELD, 52, IdRechnung, int32_t)     \
    X(R, FIELD, 56, KzBuchArt, char)         \
    X(R, FIELD, 57, IdZahlung, int32_t)      \
    X(R, FIELD, 61, IdKonto, int32_t)        \
    X(R, FIELD, 65, BuchBetrag, t_WaeBetrag) \
    X(R, FIELD, 75, BuchDatum, int32_t)
struct t_Buchung {
    // The record refers to an invoice, a payment and an account by id and holds the posted amount
    // itself. Changing the payment later does not change BuchBetrag, so a correction has to be
    // made here as well.
    NIM_FIELDS(t_Buchung_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Buchung)
};
NIM_LAYOUT(t_Buchung, 79, t_Buchung_FIELDS)

// Measurement record of TTbAufmass (176 bytes).
#define t_Aufmass_DB_VERSION_3000_FIELDS(X, R)           \
    X(R, FIELD, 0, Header, TDbRecordHeader)              \
    X(R, FIELD, 48, ID, TDbEntityId)                     \
    X(R, FIELD, 52, IDLvBeschr, TDbEntityId)             \
    X(R, FIELD, 56, IdVertrag, TDbEntityId)              \
    X(R, FIELD, 60, IdRechnung, TDbEntityId)             \
    X(R, FIELD, 64, Rechdatum, TDbDate)                  \
    X(R, FIELD, 68, RechMenge, double)                   \
    X(R, FIELD, 76, IstDatum, TDbDate)                   \
    X(R, FIELD, 80, IstMenge, double)                    \
    X(R, FIELD, 88, Pruefdatum, TDbDate)                 \
    X(R, FIELD, 92, PruefMenge, double)                  \
    X(R, FIELD, 100, AbrechnungsEP, t_WaeBetrag)         \
    X(R, FIELD, 110, IDRechnungAbgerechnet, TDbEntityId) \
    X(R, FIELD, 114, BlattDatum, TDbDate)                \
    X(R, FIELD, 118, BlattSeite, uint16_t)               \
    X(R, FIELD, 120, BlattZeile, uint8_t)                \
    X(R, FIELD, 121, IdAufmassHeader, TDbEntityId)       \
    X(R, FIELD, 125, IstProzent, double)                 \
    X(R, FIELD, 133, aktiv, TBoolean)                    \
    X(R, NOTI, 134, AufmassNr, TShortString<8>)          \
    X(R, FIELD, 143, GPExclNachlass, t_WaeBetrag)        \
    X(R, FIELD, 153, GPPrognose, t_WaeBetrag)            \
    X(R, FIELD, 163, Status, TAufmassStatus)             \
    X(R, NOTI, 164, Reserve, TRawBytes<12>)
struct t_Aufmass_DB_VERSION_3000 {
    // Three quantities stand side by side, each with its date directly before it: Rechdatum and
    // RechMenge, IstDatum and IstMenge, Pruefdatum and PruefMenge. Nothing links them, so a
    // quantity and its date are to be written as a pair. IdRechnung and IDRechnungAbgerechnet are
    // separate ids and must not be swapped.
    NIM_FIELDS(t_Aufmass_DB_VERSION_3000_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Aufmass_DB_VERSION_3000)
    static std::string FieldNames(char separator);
    // Of the three quantities just IstMenge is shown. Two records that differ in RechMenge or
    // PruefMenge can therefore give the same line.
    std::string ToString(char separator) const;
};
// Twelve reserve bytes from 164 bring the record to 176. They are a part of the stored record, so
// a field that takes their place must shorten Reserve by its own size.
NIM_LAYOUT(t_Aufmass_DB_VERSION_3000, 176, t_Aufmass_DB_VERSION_3000_FIELDS)

// Measurement-header record of TTbAufmassHeader (272 bytes).
#define t_AufmassHeader_3300_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, TDbEntityId)               \
    X(R, FIELD, 52, IdLv, TDbEntityId)             \
    X(R, FIELD, 56, SzLv, int16_t)                 \
    X(R, FIELD, 58, IdRechnung, TDbEntityId)       \
    X(R, FIELD, 62, Datum, int32_t)                \
    X(R, NOTI, 66, Bearbeiter, TShortString<30>)   \
    X(R, NOTI, 97, Pruefer, TShortString<30>)      \
    X(R, NOTI, 128, Bezeichnung, TShortString<40>) \
    X(R, NOTI, 169, Kommentar, TShortString<40>)   \
    X(R, NOTI, 210, Konto, TShortString<8>)        \
    X(R, NOTI, 219, AufmassNr, TShortString<8>)    \
    X(R, FIELD, 228, AufmassGesamt, t_WaeBetrag)   \
    X(R, FIELD, 238, aktiv, TBoolean)              \
    X(R, FIELD, 239, BlattNrStart, TRebBlattNr)    \
    X(R, FIELD, 241, PrognoseGesamt, t_WaeBetrag)  \
    X(R, FIELD, 251, CurRebAddress, TRebAdresse)   \
    X(R, FIELD, 255, AufmassAktuell, t_WaeBetrag)  \
    X(R, NOTI, 265, Reserve, TRawBytes<7>)
struct t_AufmassHeader_3300 {
    // CurRebAddress is a complete line address of 4 bytes at 251. BlattNrStart has the type of its
    // sheet number, so it can be passed straight to TRebAdresse::Init. AufmassGesamt,
    // PrognoseGesamt and AufmassAktuell are stored amounts that do not follow changes in the
    // measurements by themselves.
    NIM_FIELDS(t_AufmassHeader_3300_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_AufmassHeader_3300)
    // The generic dump over the field list.
    static std::string FieldNames(char separator);
    // Captions and values both come from the field list, so a field added there appears in both
    // without further code. This member hides the function AsString for amounts, which is why the
    // debug text calls that one with a leading ::.
    std::string AsString(char separator) const;
    // The debug text.
    std::string ToString() const;
};
NIM_LAYOUT(t_AufmassHeader_3300, 272, t_AufmassHeader_3300_FIELDS)

// Deduction record of TTbAbzug; bytes 57..69 are read either as Rechnungstyp and SzBezug or as
// OpeningLimit and the dummies (83 bytes).
#define t_Abzug_FIELDS(X, R)                       \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, int32_t)                   \
    X(R, FIELD, 52, IDBezug, int32_t)              \
    X(R, FIELD, 56, KzBezug, char)                 \
    X(R, NOTI, 57, Rechnungstyp, TShortString<10>) \
    X(R, FIELD, 68, SzBezug, uint16_t)             \
    X(R, FIELD, 70, AbzugBetrag, t_WaeBetrag)      \
    X(R, FIELD, 80, KzBruttoNetto, char)           \
    X(R, FIELD, 81, Typ, char)                     \
    X(R, FIELD, 82, SubTyp, char)                  \
    X(R, ALT, 57, OpeningLimit, double)            \
    X(R, ALTNOTI, 65, dummy1, TRawBytes<3>)        \
    X(R, ALTNOTI, 68, dummy2, TRawBytes<2>)        \
    X(R, ALT, 70, NicheLimit, double)              \
    X(R, ALTNOTI, 78, dummy3, TRawBytes<2>)        \
    X(R, ALTNOTI, 80, dummy4, TRawBytes<1>)        \
    X(R, ALTNOTI, 81, dummy5, TRawBytes<1>)        \
    X(R, ALTNOTI, 82, dummy6, TRawBytes<1>)
struct t_Abzug {
    // KzBezug tells which reading of the shared bytes applies; the dump uses 'R' for type and
    // amount and 'T' for the limits. NicheLimit is the same eight bytes as AbzugBetrag.Betrag.
    // OpeningLimit covers the length byte of Rechnungstyp and its first seven characters, so
    // reading that text from a 'T' record gives a length without meaning, and writing one reading
    // destroys the other.
    NIM_FIELDS(t_Abzug_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Abzug)
    static std::string FieldNames(char separator);
    // A 'T' line has five columns in place of eight, and another letter gives an empty text. Code
    // that reads the dump has to accept lines shorter than the captions.
    std::string ToString(char separator) const;
};
// The two readings end at the same byte: SubTyp and dummy6 both lie at 82. The dummy fields cover
// what the two limits leave free between 57 and 82.
NIM_LAYOUT(t_Abzug, 83, t_Abzug_FIELDS)

// Location record of TTbLkt (320 bytes).
#define t_Lkt_3000_FIELDS(X, R)                  \
    X(R, FIELD, 0, Header, TDbRecordHeader)      \
    X(R, FIELD, 48, Id, TDbEntityId)             \
    X(R, FIELD, 52, SzPrj, uint16_t)             \
    X(R, FIELD, 54, ZuLkt, TDbEntityId)          \
    X(R, FIELD, 58, SzLkt, uint16_t)             \
    X(R, FIELD, 60, Code, TShortString<30>)      \
    X(R, FIELD, 91, IdGruppe, int32_t)           \
    X(R, NOTI, 95, Typ, TShortString<3>)         \
    X(R, NOTI, 99, Unused, TRawBytes<81>)        \
    X(R, FIELD, 180, Kosten, t_WaeBetrag)        \
    X(R, FIELD, 190, Zeilenart, char)            \
    X(R, FIELD, 191, KzLevel, char)              \
    X(R, FIELD, 192, IdCad, t_IdCad)             \
    X(R, FIELD, 198, ReferenzLkt, int32_t)       \
    X(R, FIELD, 202, SatzArt, char)              \
    X(R, NOTI, 203, EtagNr, TShortString<6>)     \
    X(R, NOTI, 210, RaumKennz, TShortString<10>) \
    X(R, NOTI, 221, RaumKoord, TShortString<40>) \
    X(R, FIELD, 262, KostenSum, t_WaeBetrag)     \
    X(R, NOTI, 272, RaumNr, TShortString<30>)    \
    X(R, FIELD, 303, UniqueID, TRecordGuid)      \
    X(R, NOTI, 319, SizePadding, TRawBytes<1>)
struct t_Lkt_3000 {
    // The 81 Unused bytes run from 99 to 179 and keep Kosten at 180 and the later fields in place,
    // so they must not be removed. Kosten and KostenSum are two stored amounts; changing one
    // leaves the other as it was.
    NIM_FIELDS(t_Lkt_3000_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Lkt_3000)
};
// UniqueID ends at 303 + 16 = 319, and one filling byte makes 320, a multiple of 8.
NIM_LAYOUT(t_Lkt_3000, 320, t_Lkt_3000_FIELDS)

// Building-element record of TTbBauteil (736 bytes).
#define t_Bauteil_3000_FIELDS(X, R)                      \
    X(R, FIELD, 0, Header, TDbRecordHeader)              \
    X(R, FIELD, 48, ID, TDbEntityId)                     \
    X(R, FIELD, 52, SzPrj, uint16_t)                     \
    X(R, FIELD, 54, ZuBT, TDbEntityId)                   \
    X(R, FIELD, 58, SzBT, uint16_t)                      \
    X(R, FIELD, 60, IdBeschr, TDbEntityId)               \
    X(R, FIELD, 64, Code, TShortString<30>)              \
    X(R, NOTI, 95, PreisregionID, TShortString<9>)       \
    X(R, FIELD, 105, Menge, double)                      \
    X(R, FIELD, 113, EP, t_WaeBetrag)                    \
    X(R, FIELD, 123, GP, t_WaeBetrag)                    \
    X(R, FIELD, 133, Bedarf, char)                       \
    X(R, FIELD, 134, IdTexture, int32_t)                 \
    X(R, FIELD, 138, ZuschlagProz, float)                \
    X(R, FIELD, 142, Beziehungsquelle, TBoolean)         \
    X(R, FIELD, 143, Dezimalstellen, uint8_t)            \
    X(R, FIELD, 144, SatzArt, char)                      \
    X(R, FIELD, 145, KzListe, char)                      \
    X(R, FIELD, 146, KzLevel, char)                      \
    X(R, FIELD, 147, Zeilenart, char)                    \
    X(R, NOTI, 148, Reserve2, TRawBytes<10>)             \
    X(R, NOTI, 158, Name, TShortString<20>)              \
    X(R, FIELD, 179, BruttoGP, t_WaeBetrag)              \
    X(R, FIELD, 189, GPinklZu, t_WaeBetrag)              \
    X(R, FIELD, 199, KatTyp, TBtKatTyp)                  \
    X(R, NOTI, 200, Reserve3, TRawBytes<9>)              \
    X(R, FIELD, 209, CtlgAssignCode1, TShortString<50>)  \
    X(R, FIELD, 260, CtlgAssignCode2, TShortString<50>)  \
    X(R, FIELD, 311, CtlgAssignCode3, TShortString<50>)  \
    X(R, FIELD, 362, CtlgAssignCode4, TShortString<50>)  \
    X(R, FIELD, 413, CtlgAssignCode5, TShortString<50>)  \
    X(R, FIELD, 464, CtlgAssignCode6, TShortString<50>)  \
    X(R, FIELD, 515, CtlgAssignCode7, TShortString<50>)  \
    X(R, FIELD, 566, CtlgAssignCode8, TShortString<50>)  \
    X(R, FIELD, 617, CtlgAssignCode9, TShortString<50>)  \
    X(R, FIELD, 668, CtlgAssignCode10, TShortString<50>) \
    X(R, FIELD, 719, UniqueID, TRecordGuid)              \
    X(R, FIELD, 735, Padding, uint8_t)
struct t_Bauteil_3000 {
    // Quantity, unit price, surcharge and the amounts GP, BruttoGP and GPinklZu are all stored.
    // Setting Menge or ZuschlagProz does not recalculate them, so the caller has to write the new
    // results too. ZuschlagProz is a 4-byte float, while Menge and the amounts are doubles.
    NIM_FIELDS(t_Bauteil_3000_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Bauteil_3000)
    static std::string FieldNames(char separator);
    // The widths are minimum widths filled with blanks, where other dumps fill ids with zeros. A
    // Code of up to 30 characters can exceed its 10 places, so the columns are to be split at the
    // separator and not by position.
    std::string ToString(char separator) const;
    // CtlgAssignCode1..10 by index 1..10; another index reads "" and writes nothing.
    std::string GetCtlgAssignCodes(int index) const;
    // Shares its switch over the index with the description record. That switch relies on the
    // field names CtlgAssignCode1 to CtlgAssignCode10, so renaming one of them breaks both
    // records.
    void SetCtlgAssignCodes(int index, std::string_view value);
};
// The ten codes run from 209 to 718. UniqueID takes 16 bytes from 719, and the single Padding byte
// at 735 completes 736.
NIM_LAYOUT(t_Bauteil_3000, 736, t_Bauteil_3000_FIELDS)

// Sub-quantity record of TTbTeilmenge (696 bytes).
#define t_Teilmenge_201501_FIELDS(X, R)                  \
    X(R, FIELD, 0, Header, TDbRecordHeader)              \
    X(R, FIELD, 48, ID, int32_t)                         \
    X(R, FIELD, 52, IdBT, int32_t)                       \
    X(R, FIELD, 56, SzBT, uint16_t)                      \
    X(R, FIELD, 58, IdLkt, int32_t)                      \
    X(R, FIELD, 62, SzLkt, uint16_t)                     \
    X(R, FIELD, 64, IdLVBeschr, int32_t)                 \
    X(R, FIELD, 68, SzLVBeschr, uint16_t)                \
    X(R, FIELD, 70, IdCAD, t_IdCad)                      \
    X(R, FIELD, 76, SzCad, uint16_t)                     \
    X(R, NOTI, 78, Reserve1, TRawBytes<62>)              \
    X(R, FIELD, 140, Bedarf, char)                       \
    X(R, FIELD, 141, KzNachtrag, TBoolean)               \
    X(R, FIELD, 142, KzEntfaellt, TBoolean)              \
    X(R, FIELD, 143, GP, t_WaeBetrag)                    \
    X(R, NOTI, 153, Reserve2, TRawBytes<31>)             \
    X(R, FIELD, 184, CtlgAssignCode1, TShortString<50>)  \
    X(R, FIELD, 235, CtlgAssignCode2, TShortString<50>)  \
    X(R, FIELD, 286, CtlgAssignCode3, TShortString<50>)  \
    X(R, FIELD, 337, CtlgAssignCode4, TShortString<50>)  \
    X(R, FIELD, 388, CtlgAssignCode5, TShortString<50>)  \
    X(R, FIELD, 439, CtlgAssignCode6, TShortString<50>)  \
    X(R, FIELD, 490, CtlgAssignCode7, TShortString<50>)  \
    X(R, FIELD, 541, CtlgAssignCode8, TShortString<50>)  \
    X(R, FIELD, 592, CtlgAssignCode9, TShortString<50>)  \
    X(R, FIELD, 643, CtlgAssignCode10, TShortString<50>) \
    X(R, NOTI, 694, SizePadding, TRawBytes<2>)
struct t_Teilmenge_201501 {
    // Id and Sz number come in pairs for the element, the location, the bill position and the CAD
    // entity, so both halves have to be set when a sub-quantity is moved. The record carries the
    // same ten codes as the description and the element, but it offers no access to them by index.
    NIM_FIELDS(t_Teilmenge_201501_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Teilmenge_201501)
    static std::string FieldNames(char separator);
    // The bill position comes second in the line, although the layout puts element and location
    // before it. The columns follow the captions and not the offsets.
    std::string ToString(char separator) const;
};
// The reserve areas keep the later fields in place: 78 + 62 = 140 for Bedarf and 153 + 31 = 184
// for the first code. The tenth code ends at 694, and two filling bytes give 696.
NIM_LAYOUT(t_Teilmenge_201501, 696, t_Teilmenge_201501_FIELDS)

// Cost-group rate record of TTbKaGrR (440 bytes).
#define t_KrKAGR_729_FIELDS(X, R)                   \
    X(R, FIELD, 0, Header, TDbRecordHeader)         \
    X(R, FIELD, 48, KZKA, char)                     \
    X(R, FIELD, 49, ID, int32_t)                    \
    X(R, FIELD, 53, MATM, double)                   \
    X(R, FIELD, 61, MATW, t_WaeBetrag)              \
    X(R, FIELD, 71, MATZU, double)                  \
    X(R, FIELD, 79, ZEITM, double)                  \
    X(R, FIELD, 87, RSVW, t_WaeBetrag)              \
    X(R, FIELD, 97, RSVZU, double)                  \
    X(R, FIELD, 105, SOKOW, t_WaeBetrag)            \
    X(R, FIELD, 115, SOKOZU, double)                \
    X(R, FIELD, 123, MLLB, double)                  \
    X(R, FIELD, 131, MLBA, double)                  \
    X(R, FIELD, 139, MLAVR, t_WaeBetrag)            \
    X(R, FIELD, 149, MLBS, t_WaeBetrag)             \
    X(R, FIELD, 159, MLTL, double)                  \
    X(R, FIELD, 167, MLZUAVR, double)               \
    X(R, FIELD, 175, MLZUBS, double)                \
    X(R, NOTI, 183, MLKOMMENTAR, TShortString<255>) \
    X(R, FIELD, 439, KZTYP, char)
struct t_KrKAGR_729 {
    // Plain doubles of 8 bytes and amounts of 10 alternate, and the names do not tell which is
    // which: MATM is a number, MATW an amount with a currency id. Code that goes through the
    // values has to take the type from the field list.
    NIM_FIELDS(t_KrKAGR_729_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_KrKAGR_729)
};
// MLKOMMENTAR takes 256 bytes from 183, which puts KZTYP at 439 as the last byte of 440.
NIM_LAYOUT(t_KrKAGR_729, 440, t_KrKAGR_729_FIELDS)

// Material record of TTbMatR (511 bytes).
#define t_KrMAT_736_FIELDS(X, R)                 \
    X(R, FIELD, 0, Header, TDbRecordHeader)      \
    X(R, FIELD, 48, KZMD, char)                  \
    X(R, FIELD, 49, ID, int32_t)                 \
    X(R, FIELD, 53, IDLIEF, int32_t)             \
    X(R, NOTI, 57, CODE, TShortString<40>)       \
    X(R, FIELD, 98, IDKAGR, int32_t)             \
    X(R, NOTI, 102, KURZBEZ, TShortString<15>)   \
    X(R, NOTI, 118, IDARTIKEL, TShortString<50>) \
    X(R, NOTI, 169, IDEAN, TShortString<50>)     \
    X(R, NOTI, 220, BEZ, TShortString<254>)      \
    X(R, NOTI, 475, EINHEIT, TShortString<4>)    \
    X(R, FIELD, 480, FAKTOR, double)             \
    X(R, FIELD, 488, KZWMAN, char)               \
    X(R, FIELD, 489, WMAN, t_WaeBetrag)          \
    X(R, FIELD, 499, ZU, double)                 \
    X(R, FIELD, 507, SORT, int32_t)
struct t_KrMAT_736 {
    // IDKAGR links the material to another record by id, and IDLIEF does the same at 53. EINHEIT
    // has room for 4 characters, while the unit record allows 6, so a longer unit does not fit
    // here. BEZ allows 254 characters and takes 255 bytes, which is why EINHEIT begins at 475.
    NIM_FIELDS(t_KrMAT_736_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_KrMAT_736)
};
NIM_LAYOUT(t_KrMAT_736, 511, t_KrMAT_736_FIELDS)

// Material identification record of TTbMatIdent (material database) (121 bytes); the third id,
// the two numbers and the text are keyed and carried, not read.
#define t_MatIdent_FIELDS(X, R)              \
    X(R, FIELD, 0, Header, TDbRecordHeader)  \
    X(R, FIELD, 48, IdMat, int32_t)          \
    X(R, FIELD, 52, IDKaGr, int32_t)         \
    X(R, FIELD, 56, Id3, int32_t)            \
    X(R, FIELD, 60, Nr1, uint16_t)           \
    X(R, FIELD, 62, Nr2, uint16_t)           \
    X(R, NOTI, 64, Text, TRawBytes<56>)      \
    X(R, FIELD, 120, KzArt, char)
struct t_MatIdent {
    // The third id, the two numbers and the text take part in the key although nothing reads them.
    // They must be kept unchanged when a record is rewritten, because a different value there
    // would give a different key.
    NIM_FIELDS(t_MatIdent_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_MatIdent)
};
NIM_LAYOUT(t_MatIdent, 121, t_MatIdent_FIELDS)

// Company quality-management record of TTbYFirmaQm (1424 bytes).
#define t_YFirmaQM_DB_VERSION_250001_FIELDS(X, R)          \
    X(R, FIELD, 0, Header, TDbRecordHeader)                \
    X(R, FIELD, 48, ID, int32_t)                           \
    X(R, FIELD, 52, ErfassungAm, int32_t)                  \
    X(R, FIELD, 56, NoMitarbeiter, uint16_t)               \
    X(R, FIELD, 58, GesetzlicherVertreter, int32_t)        \
    X(R, FIELD, 62, zuKonzern, int32_t)                    \
    X(R, FIELD, 66, Umsatz, t_WaeBetrag)                   \
    X(R, FIELD, 76, BerufsBgSeit, int32_t)                 \
    X(R, FIELD, 80, BerufsBgNr, uint16_t)                  \
    X(R, FIELD, 82, HandelsRegNr, uint16_t)                \
    X(R, FIELD, 84, BetriebsHPFseit, int32_t)              \
    X(R, FIELD, 88, PerSchaden, t_WaeBetrag)               \
    X(R, FIELD, 98, SachSchaden, t_WaeBetrag)              \
    X(R, FIELD, 108, VerSchaden, t_WaeBetrag)              \
    X(R, FIELD, 118, AnsprechPartnerQM, int32_t)           \
    X(R, FIELD, 122, QMzertifiziert, TBoolean)             \
    X(R, FIELD, 123, QMkonzept, TBoolean)                  \
    X(R, FIELD, 124, QMaLaeufeDoku, TBoolean)              \
    X(R, FIELD, 125, QMsonstige, TBoolean)                 \
    X(R, FIELD, 126, BerufsVerband, TShortString<255>)     \
    X(R, FIELD, 382, BerufsBg, TShortString<255>)          \
    X(R, FIELD, 638, HandwerksRolleBez, TShortString<255>) \
    X(R, FIELD, 894, Handelskammer, TShortString<255>)     \
    X(R, FIELD, 1150, BetriebsHPF, TShortString<255>)      \
    X(R, FIELD, 1406, GUID, TRecordGuid)                   \
    X(R, NOTI, 1422, SizePadding, TRawBytes<2>)
struct t_YFirmaQM_DB_VERSION_250001 {
    // BerufsBgNr and HandelsRegNr are 16-bit numbers, so values above 65535 do not fit and leading
    // zeros are not kept. Turnover and the three damage sums are amounts with a currency id each,
    // and the ids have to be set with them.
    NIM_FIELDS(t_YFirmaQM_DB_VERSION_250001_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YFirmaQM_DB_VERSION_250001)
};
// Five texts of 256 bytes run from 126 to 1405: 126 + 5 * 256 = 1406, where GUID begins. Its 16
// bytes and two filling bytes give 1424.
NIM_LAYOUT(t_YFirmaQM_DB_VERSION_250001, 1424, t_YFirmaQM_DB_VERSION_250001_FIELDS)

// Company data per contract or project, record of TTbYFirmaNB (1672 bytes).
#define t_YFirmaNB_DB_VERSION_250001_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader)                  \
    X(R, FIELD, 48, ID, int32_t)                             \
    X(R, FIELD, 52, ErfassungAm, int32_t)                    \
    X(R, FIELD, 56, Vertragsdatum, int32_t)                  \
    X(R, FIELD, 60, Ausfuehrungsbeginn, int32_t)             \
    X(R, FIELD, 64, Ausfuehrungsende, int32_t)               \
    X(R, FIELD, 68, Projektnummer, TShortString<255>)        \
    X(R, FIELD, 324, Projektbezeichnung, TShortString<255>)  \
    X(R, FIELD, 580, Vertragsnummer, TShortString<255>)      \
    X(R, FIELD, 836, Vertragsbezeichnung, TShortString<255>) \
    X(R, FIELD, 1092, GewerkeListe, TShortString<255>)       \
    X(R, FIELD, 1348, Auftragssumme, t_WaeBetrag)            \
    X(R, FIELD, 1358, Bewerter, TShortString<255>)           \
    X(R, FIELD, 1614, Fachkompetenz, uint16_t)               \
    X(R, FIELD, 1616, EigenesPersonal, uint16_t)             \
    X(R, FIELD, 1618, FremdPersonal, uint16_t)               \
    X(R, FIELD, 1620, NTzuGunsten, uint16_t)                 \
    X(R, FIELD, 1622, NTzuUngunsten, uint16_t)               \
    X(R, FIELD, 1624, Qualitaet, uint16_t)                   \
    X(R, FIELD, 1626, Termintreue, uint16_t)                 \
    X(R, FIELD, 1628, Flexibilitaet, uint16_t)               \
    X(R, FIELD, 1630, PreisLeistung, uint16_t)               \
    X(R, FIELD, 1632, Sicherheiten, uint16_t)                \
    X(R, FIELD, 1634, Arbeitssicherheit, uint16_t)           \
    X(R, FIELD, 1636, Umweltschutz, uint16_t)                \
    X(R, FIELD, 1638, IdFirma, int32_t)                      \
    X(R, FIELD, 1642, IdVertrag, int32_t)                    \
    X(R, FIELD, 1646, IdProjekt, int32_t)                    \
    X(R, FIELD, 1650, GUIDFirma, TRecordGuid)                \
    X(R, NOTI, 1666, SizePadding, TRawBytes<6>)
struct t_YFirmaNB_DB_VERSION_250001 {
    // The company is stored twice, as the number IdFirma and as GUIDFirma, so both have to be set
    // for the same company. Twelve 16-bit numbers, from Fachkompetenz at 1614 to Umweltschutz at
    // 1636, follow each other without a gap; an added one would move IdFirma and what comes after
    // it.
    NIM_FIELDS(t_YFirmaNB_DB_VERSION_250001_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_YFirmaNB_DB_VERSION_250001)
};
// GUIDFirma ends at 1650 + 16 = 1666, and six filling bytes bring the record to 1672, a multiple
// of 8.
NIM_LAYOUT(t_YFirmaNB_DB_VERSION_250001, 1672, t_YFirmaNB_DB_VERSION_250001_FIELDS)

// User group of TTbGruppenRechte: name, default flag and 500 access rights (2575 bytes).
#define t_Gruppe_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, ID, TDbEntityId)        \
    X(R, FIELD, 52, Version, uint8_t)       \
    X(R, FIELD, 53, Name, TShortString<20>) \
    X(R, FIELD, 74, isDef, TBoolean)        \
    X(R, FIELD, 75, Rechte, t_RechteArray)
struct t_Gruppe {
    // The array of rights has a fixed length, so a group with few rights takes the same room as
    // one with many: 75 + 500 * 5 = 2575 bytes. Version at 52 is a byte of the body and is not the
    // layout version in the header.
    NIM_FIELDS(t_Gruppe_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Gruppe)
};
NIM_LAYOUT(t_Gruppe, 2575, t_Gruppe_FIELDS)

// Staff record in the older layout, converted by TTbMitarbeiter (864 bytes).
#define t_Mitarbeiter_2700_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, TDbEntityId)               \
    X(R, FIELD, 52, Nr, int32_t)                   \
    X(R, FIELD, 56, Name, TShortString<80>)        \
    X(R, NOTI, 137, NotUsed, TRawBytes<10>)        \
    X(R, FIELD, 147, UGruppe, TLongintArray10)     \
    X(R, FIELD, 187, ZeilenArt, char)              \
    X(R, FIELD, 188, IdAdresse, int32_t)           \
    X(R, FIELD, 192, Abteilung, TShortString<20>)  \
    X(R, NOTI, 213, Kuerzel, TShortString<10>)     \
    X(R, NOTI, 224, Bemerkung, TShortString<30>)   \
    X(R, FIELD, 255, KzStatus, TMitarbeiterStatus) \
    X(R, FIELD, 256, Telefon, TShortString<255>)   \
    X(R, FIELD, 512, email, TShortString<255>)     \
    X(R, FIELD, 768, SID, TSid)                    \
    X(R, FIELD, 796, Password, TNimPassword)       \
    X(R, FIELD, 860, Reserved, uint32_t)
struct t_Mitarbeiter_2700 {
    // Up to byte 859 the fields and offsets are those of t_Mitarbeiter_3300, so a conversion can
    // take over the body fields from 48 to 859 in one block. Reserved at 860 must not go along,
    // because in the newer layout the length byte and first characters of Titel lie there.
    NIM_FIELDS(t_Mitarbeiter_2700_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Mitarbeiter_2700)
};
// The password takes 32 units of 2 bytes, so it ends at 796 + 64 = 860, and Reserved completes
// 864.
NIM_LAYOUT(t_Mitarbeiter_2700, 864, t_Mitarbeiter_2700_FIELDS)

// Staff (system user) record of TTbMitarbeiter; Passwort holds the enciphered password (1264
// bytes).
#define t_Mitarbeiter_3300_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader)        \
    X(R, FIELD, 48, ID, TDbEntityId)               \
    X(R, FIELD, 52, Nr, int32_t)                   \
    X(R, FIELD, 56, Name, TShortString<80>)        \
    X(R, NOTI, 137, NotUsed, TRawBytes<10>)        \
    X(R, FIELD, 147, UGruppe, TLongintArray10)     \
    X(R, FIELD, 187, ZeilenArt, char)              \
    X(R, FIELD, 188, IdAdresse, int32_t)           \
    X(R, FIELD, 192, Abteilung, TShortString<20>)  \
    X(R, NOTI, 213, Kuerzel, TShortString<10>)     \
    X(R, NOTI, 224, Bemerkung, TShortString<30>)   \
    X(R, FIELD, 255, KzStatus, TMitarbeiterStatus) \
    X(R, FIELD, 256, Telefon, TShortString<255>)   \
    X(R, FIELD, 512, email, TShortString<255>)     \
    X(R, FIELD, 768, SID, TSid)                    \
    X(R, FIELD, 796, Password, TNimPassword)       \
    X(R, FIELD, 860, Titel, TShortString<20>)      \
    X(R, FIELD, 881, Vorname, TShortString<40>)    \
    X(R, FIELD, 922, Nachname, TShortString<40>)   \
    X(R, FIELD, 963, Strasse, TShortString<40>)    \
    X(R, FIELD, 1004, PLZ_Ort, TShortString<255>)  \
    X(R, NOTI, 1260, Padding, TRawBytes<4>)
struct t_Mitarbeiter_3300 {
    // Password holds the enciphered form in 64 bytes and has to go through the cipher of the staff
    // table before it can be compared with an entered text. Name stands beside Vorname and
    // Nachname and does not follow them, so a change of name has to be written to all of these.
    // UGruppe has ten entries, the most groups one person can be given in this record.
    NIM_FIELDS(t_Mitarbeiter_3300_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Mitarbeiter_3300)
};
// From 860 on the new texts take 21, 41, 41, 41 and 256 bytes and end at 1260. Four bytes of
// Padding give 1264.
NIM_LAYOUT(t_Mitarbeiter_3300, 1264, t_Mitarbeiter_3300_FIELDS)

// Database information row of TTbInfo (table V of every database of the table layer) (60 bytes).
#define t_DbInfo_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Version, int32_t)       \
    X(R, DATE, 52, CreateDate, TDateTime)
struct t_DbInfo {
    // The record has two versions: the 32-bit one in the body at 48, which belongs to the
    // database, and the 16-bit one in the header at 7, which belongs to the layout of the record.
    // They are counted independently.
    NIM_FIELDS(t_DbInfo_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_DbInfo)
};
NIM_LAYOUT(t_DbInfo, 60, t_DbInfo_FIELDS)

// Parsed number mask: PF and PO are position tables of 31 bytes (106 bytes).
#define TOZMaskRec_FIELDS(X, R)             \
    X(R, FIELD, 0, FMask, TShortString<30>) \
    X(R, FIELD, 31, FMaskLen, int32_t)      \
    X(R, FIELD, 35, FIsIndexed, TBoolean)   \
    X(R, FIELD, 36, PFmax, int32_t)         \
    X(R, FIELD, 40, POmax, int32_t)         \
    X(R, NOTI, 44, PF, TRawBytes<31>)       \
    X(R, NOTI, 75, PO, TRawBytes<31>)
struct TOZMaskRec {
    // PFmax is the index of the last entry, so a loop runs from 1 to PFmax inclusive. PF[0] stays
    // 0 and can serve as the position before the first group: for "##.##" the entries 0, 3, 6
    // enclose the groups at 1 to 2 and 4 to 5. Create leaves PO and POmax at zero.
    NIM_FIELDS(TOZMaskRec_FIELDS)
    // The mask cut to 30 characters, with the positions (from 1) of its separators in PF[1..],
    // closed by the end mark FMaskLen + 1.
    static TOZMaskRec Create(std::string_view mask);
};
// The mask takes 31 bytes, the four fields behind it 13, and the two position tables 31 each: 31 +
// 13 + 62 = 106.
NIM_LAYOUT(TOZMaskRec, 106, TOZMaskRec_FIELDS)

#pragma pack(pop)

// ---------------------------------------------------------------------------------------------
// In-memory records. They hold managed strings, lists and colours and are never written to a data
// file, so they are plain types; equality compares their content field by field (strings by text,
// not by the address of the text).

using TColor = int32_t;

// Last open windows of a user.
struct TLastOpenWindowsRec {
    // From here on the types own strings and vectors. They must not be zeroed with memset or
    // copied with memcpy, as Clear and Assign of the bill record do; assigning a fresh object
    // resets them.
    std::vector<std::string> LastOpenWindows;
    bool isLastOpenWindowsOpening = false;
    TdefOpenUI NextUI = uiTree;
    friend bool operator==(const TLastOpenWindowsRec&, const TLastOpenWindowsRec&) = default;
};

// State of a running print job.
struct TDruckLastID {
    // The members have start values or construct themselves empty, so a new state is fully
    // defined, and two new ones are equal. To begin another job, assign a new object; setting
    // single members would keep counters and the cancel flag of the last one.
    int32_t FGT = 0;
    int32_t FStufe = 0;
    int32_t ReportVersion = 0;
    int32_t ReportID = 0;
    TRawBytes<4> Operation{};
    int32_t Gruppe = 0;
    int32_t ID = 0;
    int32_t Value = 0;
    int32_t SubID = 0;
    int32_t ContentID = 0;
    int32_t lResult = 0;
    int32_t CDataID = 0;
    bool cancelled = false;
    int32_t act_page = 0;
    bool goStartDlg = false;
    bool goStopDlg = false;
    int32_t LastGruppe = 0;
    int32_t bCounterMax = 0;
    int32_t bCounterEx = 0;
    bool fUseColor = false;
    bool fUseAttribute = false;
    TColor clColor = 0;
    TFontStyles fsAttr{};
    bool fPA = false;
    bool fUserFeld = false;
    int32_t iIndex = 0;
    int32_t iBandStyle = 0;
    int32_t iPosIndex = 0;
    bool fFormFeld = false;
    bool fLayout = false;
    int16_t iLanguage = 0;
    bool fPrintBitmap = false;
    int32_t FColumnIndex = 0;
    int16_t iFormat = 0;
    std::string CurrGroupName;
    std::string CurrBandName;
    std::string ReportName;
    std::string sResult;
    int32_t maxParLength = 0;

    void SetGT(int32_t value) {
        if (FGT != value) FGT = value;
    }
    void SetStufe(int32_t value) {
        if (FStufe != value) FStufe = value;
    }
    // Covers the running values too, such as act_page and cancelled, so a copy taken during a job
    // differs from the state as soon as the page moves on.
    friend bool operator==(const TDruckLastID&, const TDruckLastID&) = default;
};

// Print options.
struct t_DruckOptionen {
    bool lineVert = false;
    bool lineHorz = false;
    bool Frame = false;
    double RAl = 0;
    double RAo = 0;
    double RAr = 0;
    double RAu = 0;
    TDateTime Datum = 0;
    // The limit is not enforced here, as the string takes any length. Whoever puts the text into a
    // field of 80 characters has to allow for the cut.
    std::string Kommentar;  // up to 80 characters
    std::string cdrDatei;
    bool minRand = false;
    bool RtfGraphikLinien = false;
    std::string DruckDateiName;
    bool SaveDdName = false;
    std::string DruckFontString;
    uint8_t qDruckWeg = 0;
    int32_t qSeitennummer = 0;
    int32_t qVonSeite = 0;
    int32_t qBisSeite = 0;
    bool MarkiereClipping = false;
    char Delimiter = 0;
    // The doubles RAl to RAu and Datum are compared exactly, so a value that went through rounding
    // counts as a change.
    friend bool operator==(const t_DruckOptionen&, const t_DruckOptionen&) = default;
};

// A measurement number with its amount.
struct TAufmassNr {
    // ID 0 with an empty Nr is what the lookups of the filter return when they find nothing. An
    // entry with that content in the list could not be told from a miss.
    TDbEntityId ID = 0;
    std::string Nr;
    t_WaeBetrag Betrag{};

    // Betrag is left alone. Reusing an entry for another number therefore keeps the old amount
    // until it is set as well.
    void SetID(TDbEntityId aID, std::string_view aNr) {
        ID = aID;
        Nr = aNr;
    }
    friend bool operator==(const TAufmassNr&, const TAufmassNr&) = default;
};

// The filter of the measurement sheets.
struct TAufmassFilter_3100 {
    // A newly built filter is not in the state that Reset gives: Bezug is 0 and not 'A', and the
    // ids are 0 and not the mark for no id. Call Reset first and then set the criteria. FAktiv is
    // off after both.
    bool FAktiv = false;
    TDbEntityId IdAufmassHeader = 0;
    TDbEntityId IdAufmass = 0;
    // The two lookups go through this list by place or by id and hand out copies. An entry is
    // changed by writing to the list itself; changing a returned copy has no effect on it.
    std::vector<TAufmassNr> AufmassNrs;
    char Bezug = 0;
    int32_t VonDatum = 0;
    int32_t BisDatum = 0;
    // A whole position is held by value, 6862 bytes, which are copied along with the filter. Reset
    // gives the mark for no id to five of its ids and leaves the rest of the position at zero.
    t_LvPos LVPos{};
    TShortString<50> CtlgAssignCode1{};
    TShortString<50> CtlgAssignCode2{};
    TShortString<50> CtlgAssignCode3{};
    TShortString<50> CtlgAssignCode4{};
    TShortString<50> CtlgAssignCode5{};
    TShortString<50> CtlgAssignCode6{};
    TShortString<50> CtlgAssignCode7{};
    TShortString<50> CtlgAssignCode8{};
    TShortString<50> CtlgAssignCode9{};
    TShortString<50> CtlgAssignCode10{};
    TShortString<255> Text{};
    TShortString<7> BlattNr{};
    TShortString<30> Lkt{};
    TShortString<8> AufmassNr{};
    double Menge = 0;
    uint32_t ResultCount = 0;
    bool FilteredByAufmassIdOnly = false;

    // Everything zero and the list emptied; Bezug 'A'; the header, measurement and position ids
    // "no id".
    void Reset();
    // The z-th number (from 0); an empty one outside the list.
    TAufmassNr GetAufmassNr(int z) const;
    // The first number with that id; an empty one when there is none.
    TAufmassNr FindAufmassID(TDbEntityId id) const;
    // Both ends belong to the range, so equal values select a single day. After Reset both are 0,
    // and just the date 0 lies inside; code that wants no limit must skip this test or set wide
    // limits. With VonDatum after BisDatum no date fits.
    bool DatumInRange(int32_t datum) const { return VonDatum <= datum && datum <= BisDatum; }
};

// Options of the text comparison.
struct TTextDiffOptions {
    // The switches are independent of each other: UseCurrentKatalog, UseKatalogLink and
    // UseUserKatalog can be on at the same time, and nothing here gives one of them priority. The
    // comparison that reads them has to settle the order.
    bool UseCurrentKatalog = false;
    bool UseKatalogLink = false;
    bool UseUserKatalog = false;
    bool UseKatOZ = false;
    bool UseKTextLink = false;
    std::string UserKatalog;
    TColor addColor = 0;
    TColor delColor = 0;
    TColor modColor = 0;
    bool IgnoreBlanks = false;
    bool IgnoreCase = false;
    bool ShowDiffsOnly = false;
    bool HorzSplit = false;
    int32_t HorzSplitPos = 0;
    int32_t VertSplitPos = 0;
    bool ShortText = false;
    bool LongText = false;
    bool IgnoreFormat = false;
    bool IgnoreTextErg = false;
    bool IgnoreTextErgFiller = false;
    friend bool operator==(const TTextDiffOptions&, const TTextDiffOptions&) = default;
};

// The notice sent when a record of a table with change notification changes.
struct TNotifyDataChangeRecord {
    // The start value is the first name of the type, so a notice whose Typ was not set announces a
    // deletion. The sender has to set it explicitly for inserts and updates.
    TNotifyDataChangeTyp Typ = ctDeleteRec;
    std::string DataPath;
    char DBKz = 0;
    char TBKz = 0;
    char Index = 0;
    std::string Key;
    int32_t Result = 0;
    friend bool operator==(const TNotifyDataChangeRecord&, const TNotifyDataChangeRecord&) = default;
};

// Summary of a project usage log.
struct TProjectMonitorInfo {
    // Duration is a value of its own beside the durations of the first and the last use, and
    // nothing here adds them up. The type fixes no unit, so the three numbers have to be filled in
    // the same one.
    std::string FirstUser;
    std::string FirstMachine;
    TDateTime FirstStart = 0;
    int64_t FirstDuration = 0;
    std::string LastUser;
    std::string LastMachine;
    TDateTime LastStart = 0;
    int64_t LastDuration = 0;
    int64_t Duration = 0;
    friend bool operator==(const TProjectMonitorInfo&, const TProjectMonitorInfo&) = default;
};

// A forward declaration is enough, because t_Index holds just a pointer. The comparison needs the
// size of the key buffer and is therefore defined in the source file, where the full type is
// known.
struct Dbt_Key;
// A key length and the key it points to. Two are equal when their lengths and the first iLength
// key bytes agree (a length beyond the key buffer counts as the whole buffer).
struct t_Index {
    // The length is signed; in the comparison a negative one counts as no bytes. pKey is borrowed:
    // copying a t_Index copies the pointer and nothing frees the key, so the key buffer has to
    // outlive every copy.
    int16_t iLength = 0;
    Dbt_Key* pKey = nullptr;
    friend bool operator==(const t_Index& a, const t_Index& b);
};

// Options of the CAD location import.
struct TCorvidLktImportParams {
    // A new set has its switches off and usdNONE as structure definition, so the caller turns on
    // each step it wants.
    bool LktAbgleich = false;
    bool DUVavLktImpRohbau = false;
    bool DUVavLktImpUpdateAll = false;
    bool DUVavLktImpAusbau = false;
    bool DUVavLktImpOnlyAssignedFreeStruct = false;
    bool DUVavLktImpAddUserVars = false;
    bool DUVavLktImpOnlyVisibleLayer = false;
    TUseStructDef DUVavLktImpUseStructDef = usdNONE;
    bool DUVavLktImpUseBEZR = false;
    bool DUVavLktImpZeichenstile = false;
    std::string DUVavLktImpPI_String;
    friend bool operator==(const TCorvidLktImportParams&, const TCorvidLktImportParams&) = default;
};

// Lookup editing settings.
struct TEditLookUpSettings {
    uint8_t CadSystemExtension = 0;
};

// ---------------------------------------------------------------------------------------------
// The currency record of TTbWaehrung (master-data database) (191 bytes). It has no type
// information: every field is known by name and size only.
#pragma pack(push, 1)
#define t_Waehrung_FIELDS(X, R)                     \
    X(R, FIELD, 0, Header, TDbRecordHeader)         \
    X(R, NOTI, 48, Id, int32_t)                     \
    X(R, NOTI, 52, Land, TShortString<55>)          \
    X(R, NOTI, 108, Bezeichnung, TShortString<55>)  \
    X(R, NOTI, 164, Kuerzel, TShortString<4>)       \
    X(R, NOTI, 169, Kurs, double)                   \
    X(R, NOTI, 177, Stellen1, int32_t)              \
    X(R, NOTI, 181, KzEuro, uint8_t)                \
    X(R, NOTI, 182, KzLand, uint8_t)                \
    X(R, NOTI, 183, Stellen2, int32_t)              \
    X(R, NOTI, 187, IdLand, int32_t)
// The layout declares no equality. Currency records are compared as raw bytes by the functions
// below, which also accept buffers shorter than the struct. Kurs starts at 169, an odd offset, so
// it is to be copied out and not referenced.
struct t_Waehrung {
    NIM_FIELDS(t_Waehrung_FIELDS)
};
// 187 + 4 = 191, without filling bytes. The comparison takes its upper limit from this size, so a
// new field is included in it as soon as the size here is raised.
NIM_LAYOUT(t_Waehrung, 191, t_Waehrung_FIELDS)

// A project's conversion factor of one currency, TTbPrjWaeFaktor (86 bytes).
#define t_PrjWaeFaktor_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbRecordHeader)     \
    X(R, FIELD, 48, Projekt, TShortString<20>)  \
    X(R, FIELD, 69, IdWaehrung, int32_t)        \
    X(R, FIELD, 73, Faktor, double)             \
    X(R, FIELD, 81, Stellen, uint8_t)           \
    X(R, FIELD, 82, Datum, int32_t)
struct t_PrjWaeFaktor {
    // The project is named by a text of up to 20 characters and not by an id. IdWaehrung has 32
    // bits here but 16 in the amounts, so the two are to be compared as numbers and not as bytes.
    NIM_FIELDS(t_PrjWaeFaktor_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_PrjWaeFaktor)
};
NIM_LAYOUT(t_PrjWaeFaktor, 86, t_PrjWaeFaktor_FIELDS)
#pragma pack(pop)

// These compare the 143 bytes of two currency records behind the 48-byte header, the spare bytes
// behind the texts included. A buffer shorter than 191 bytes reads its missing bytes as zero.
inline constexpr size_t kWaehrungRecordSize = sizeof(t_Waehrung);
// Because missing bytes read as zero, a 100-byte buffer equals a full record when bytes 48 to 99
// agree and bytes 100 to 190 of the longer one are zero. A changed date or user id in the header
// does not count as a difference.
bool WaehrungRecordsEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);
// Defined as the negation, so both functions follow one rule for short buffers and for the header.
inline bool WaehrungRecordsDiffer(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return !WaehrungRecordsEqual(a, b);
}

// ---------------------------------------------------------------------------------------------
// The programs of the family (t_Modul): a program kind is an index into this list.
enum class t_Modul : uint8_t {
    // The value of an enumerator is its place, from 0 to 16, and the same number picks the name in
    // the list below. A new program goes at the end of both lists, since inserting one in the
    // middle would change the numbers of those behind it.
    Kelvard, Nimbra, Kestor, Calbry, Ostrel, Ostlan, Jub, NimbraC, Varlux, Hobrin, Brenmark, z61, Kavlin,
    YAdr, Corvid, Feldoran, SolmaBrowser
};
// The order has to match the enumeration above entry for entry. The length 17 is written out: a
// name too many does not compile, but a missing one leaves an empty text at the end without a
// message. An index from outside has to be checked against 17 before it is used.
inline constexpr std::array<std::string_view, 17> kModulNames = {
    "Kelvard", "Nimbra", "Kestor", "Calbry", "Ostrel", "Ostlan", "Jub", "NimbraC", "Varlux",
    "Hobrin", "Brenmark", "z61", "Kavlin", "YAdr", "Corvid", "Feldoran", "SolmaBrowser"};
