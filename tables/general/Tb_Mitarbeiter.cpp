/*
 * Describes the staff table to the generic table layer and adds what that layer cannot express:
 * passwords, Windows account ids, row conversion and staff lists. The constant tables in the
 * unnamed namespace reach the base class through Spec, which then handles keys, defaults, checks
 * and the first conversion step. Passwords travel between the record and the callers as enciphered
 * 64-byte blocks; SetPassword compares and stores those blocks without deciphering them.
 * Permission to change one depends on a process-wide hook that falls back to the system
 * information. The lookups read rows into a local record and turn the ANSI texts into UTF-8.
 */
#include "tables/general/Tb_Mitarbeiter.h"

#include "config/c_SystemInfo.h"
#include "dbaccess/AccessHooks.h"
#include "dbaccess/TableWalk.h"
#include "foundation/AesEnvelope.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/YGlobals.h"
#include "platform/account.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"
#include "platform/text_case.h"
#include "platform/utf.h"
#include "tables/HostChoices.h"

#include <cstdlib>
#include <cstring>

namespace {
using R = t_Mitarbeiter_3300;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, ID)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Nr)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}};

// The password is not among these constants because it has to be enciphered at run time;
// InitRecord writes it after these defaults are in place.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, ID, NoId),
    NIM_DEFAULT(R, Nr, kNewStaffNumber),
    NIM_DEFAULT_EACH(R, UGruppe, NoId),
    NIM_DEFAULT(R, ZeilenArt, 'N'),
    NIM_DEFAULT(R, KzStatus, msStandard),
};

// Each group of the user is checked on its own, under its own name.
#define NIM_CHECK_GROUP_(i)                                                                                    \
    TCheckStep {                                                                                               \
        TCheckOp::ForeignKey, "UGruppe[" #i "]", static_cast<uint16_t>(offsetof(R, UGruppe) + (i) * 4), 4, NoId, \
            nullptr, dfContro, "TTbGruppenRechte"                                                              \
    }
// The group steps address the array by byte offset, four bytes per entry: UGruppe[3] is read at
// the offset of UGruppe plus 12. A change of the element type must change the factor and the
// length 4 in the macro as well.
constexpr TCheckStep kChecks[] = {
    NIM_CHECK_RECORD_ID(R, ID),
    NIM_CHECK_ID(R, ID, "Id"),
    NIM_CHECK_GROUP_(0), NIM_CHECK_GROUP_(1), NIM_CHECK_GROUP_(2), NIM_CHECK_GROUP_(3), NIM_CHECK_GROUP_(4),
    NIM_CHECK_GROUP_(5), NIM_CHECK_GROUP_(6), NIM_CHECK_GROUP_(7), NIM_CHECK_GROUP_(8), NIM_CHECK_GROUP_(9),
    NIM_CHECK_DOMAIN(R, ZeilenArt, "Zeilenart", 'N', "N=N"),
    NIM_CHECK_FOREIGN(R, IdAdresse, "IdAdresse", NoId, dfYOffice, "TTbYAdrBez"),
};
#undef NIM_CHECK_GROUP_

// Rows up to 780 (as stored, 5-byte core header): 780 bytes, the two texts behind 268 cleared.
constexpr TConvertAction kTo780[] = {ConvertZero(268, 256), ConvertZero(524, 256)};
// The two cleared texts fill the row exactly to its new length: 268 + 256 = 524, and 524 + 256 =
// 780. The later versions 808, 809 and 812 are handled in ConvertRecord, since the first of them
// needs the cipher.
constexpr TConvertStep kConversions[] = {{780, TConvertWhen::AtOrBelow, 780, TConvertBase::Keep, kTo780}};

// A function-local static exists from its first use, so a hook can be set during start-up whatever
// the order in which global objects are built.
TCurrentUserHook& CurrentUserHook() {
    static TCurrentUserHook hook;
    return hook;
}

// The user asking for a change: the hook's, else the system information's current user.
const TSysNimUser* AskingUser() {
    // A hook that is set has the last word: when it returns null, nobody is asking, and the system
    // information is not consulted as a second source.
    if (const TCurrentUserHook& hook = CurrentUserHook()) return hook();
    try {
        return SystemInfo()->CurrentUser();
    } catch (const Exception&) {
        return nullptr;  // no system information: nobody to ask for
    }
}

std::string Utf8(std::string_view ansi) { return AnsiToUtf8(ansi); }

// The id of the Windows account `userName` into the stored field; a failed lookup leaves it.
void FillSid(std::string_view userName, TSid& sid) {
    if (!userName.empty()) LookupWindowsAccountSid(userName, sid.Bytes, sizeof sid.Bytes);
}

// A template because the two record layouts are unrelated types with the same field names. Name
// receives the ANSI form, while the account lookup gets the full UTF-8 text, not the possibly
// shortened field.
template <class Staff>
void InitSIDOf(std::string_view userName, Staff& staff) {
    staff.Name = Utf8ToAnsi(userName);
    FillSid(userName, staff.SID);
}
}  // namespace

const TTableSpec& TTbMitarbeiter::Spec() {
    static const TTableSpec spec{.ClassName = "TTbMitarbeiter",
                                 .DbKind = dfContro,
                                 .TableLetter = 'A',
                                 .DbRecLen = kControDbRecLen,
                                 .RecordSize = sizeof(R),
                                 .Layout = &LayoutOf<R>(),
                                 .Indexes = kIndexes,
                                 .Defaults = kDefaults,
                                 .Checks = kChecks,
                                 .ViewGuid = IID_INimMitarbeiterRecord,
                                 .CheckAsksPredecessor = true,
                                 .Conversions = kConversions};
    return spec;
}

// The environment is read on each call, and an unset or empty variable means the default. A value
// such as 256 or -1 raises instead of being cut to a byte, because a wrong offset would turn every
// converted password into a different one.
uint8_t DeprecatedPasswordOffset() {
    const char* text = std::getenv("NIM_STAFF_PASSWORD_OFFSET");
    if (!text || !*text) return kDefaultDeprecatedPasswordOffset;
    int32_t value = 0;
    if (!TryStrToInt(text, value) || value < 0 || value > 255) throw Exception("NIM_STAFF_PASSWORD_OFFSET is not a byte");
    return static_cast<uint8_t>(value);
}

// Hands back the previous hook so that a caller can put it back later; passing an empty hook
// restores the fallback to the system information.
TCurrentUserHook SetCurrentUserHook(TCurrentUserHook hook) { return std::exchange(CurrentUserHook(), std::move(hook)); }

// ---------------------------------------------------------------------------------------------
// Staff in memory

void TMitarbeiter::AssignFrom(const t_Mitarbeiter_3300& staff) {
    Name = Utf8(staff.Name.View());
    Email = Utf8(staff.email.View());
    Kuerzel = Utf8(staff.Kuerzel.View());
    Bemerkung = Utf8(staff.Bemerkung.View());
    Titel = Utf8(staff.Titel.View());
    ID = staff.ID;
    Telefon = Utf8(staff.Telefon.View());
    Abteilung = Utf8(staff.Abteilung.View());
    Nachname = Utf8(staff.Nachname.View());
    Vorname = Utf8(staff.Vorname.View());
    Nr = staff.Nr;
}

// Entries are held by pointer, so the returned reference stays valid when the vector grows; Clear
// ends its life.
TMitarbeiter& TMitarbeiterList::Add() { return *FItems.emplace_back(std::make_unique<TMitarbeiter>()); }

// Searches from the back, so of several entries with the same name the one added last is found.
// Both sides are brought to ANSI first because the case-blind comparison works on ANSI text.
TMitarbeiter* TMitarbeiterList::GetByName(std::string_view name) {
    const std::string wanted = Utf8ToAnsi(name);
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if (SameTextAnsi(Utf8ToAnsi((*it)->Name), wanted)) return it->get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Passwords

TStoredPassword TTbMitarbeiter::EncodePassword(std::string_view password) {
    // Starts from zero bytes so that the unused tail is the same each time; comparing stored forms
    // relies on equal texts giving equal blocks. Each UTF-16 unit is laid down low byte first:
    // "Ab" becomes 41 00 62 00 followed by 60 zero bytes. Units beyond the 32nd are dropped, so
    // two passwords that differ only there are stored alike.
    TStoredPassword stored{};
    const std::u16string units = Utf8ToUtf16(password);
    const size_t n = std::min(units.size(), kPasswordChars);
    for (size_t i = 0; i < n; ++i) {
        stored[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        stored[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    AesEncryptBuffer(stored.data(), static_cast<int32_t>(stored.size()));
    return stored;
}

std::string TTbMitarbeiter::DecodePassword(const TStoredPassword& password) {
    // Has to come before the decryption: a block of zero bytes was never enciphered, and
    // deciphering it would yield arbitrary characters.
    if (IsPasswordEmpty(password)) return {};
    TStoredPassword plain = password;
    AesDecryptBuffer(plain.data(), static_cast<int32_t>(plain.size()));
    std::u16string units;
    // A password of the full 32 units has no terminating zero, so the loop bound ends the text as
    // well as the zero unit does.
    for (size_t i = 0; i < kPasswordChars; ++i) {
        const char16_t c = static_cast<char16_t>(plain[2 * i] | plain[2 * i + 1] << 8);
        if (c == 0) break;
        units += c;
    }
    plain.fill(0);
    return Utf16ToUtf8(units);
}

bool TTbMitarbeiter::IsPasswordEmpty(const TStoredPassword& password) {
    // Zero bytes are recognised without the cipher, which keeps records made without a key
    // readable as empty. Only other blocks need EncodePassword, and that can raise EAesError.
    if (password == TStoredPassword{}) return true;
    return password == EncodePassword({});
}

TDeprecatedNimPassword TTbMitarbeiter::EncodeDeprecatedPassword(std::string_view password) {
    TDeprecatedNimPassword scrambled{};
    const std::u16string units = Utf8ToUtf16(password);
    // Subtraction wraps within a byte and DecodeDeprecatedPassword adds the same offset back: with
    // 0x1D, 'A' (0x41) is stored as 0x24, and 0x24 + 0x1D gives 0x41 again. The last byte stays
    // zero, so the 10-byte form takes nine characters, each reduced to its low byte.
    const uint8_t offset = DeprecatedPasswordOffset();
    for (size_t i = 0; i < units.size() && i < scrambled.size() - 1; ++i)
        scrambled[i] = static_cast<uint8_t>((units[i] & 0xFF) - offset);
    return scrambled;
}

std::string TTbMitarbeiter::DecodeDeprecatedPassword(const TDeprecatedNimPassword& password) {
    const uint8_t offset = DeprecatedPasswordOffset();
    std::string text;
    for (uint8_t b : password)
        if (b != 0) AppendUtf8(text, static_cast<uint8_t>(b + offset));
    return text;
}

TStoredPassword TTbMitarbeiter::PasswordOf(const t_Mitarbeiter_3300& staff) {
    TStoredPassword p;
    std::memcpy(p.data(), &staff.Password, p.size());
    return p;
}

void TTbMitarbeiter::SetPasswordOf(t_Mitarbeiter_3300& staff, const TStoredPassword& password) {
    std::memcpy(&staff.Password, password.data(), password.size());
}

// ---------------------------------------------------------------------------------------------
// Records

void TTbMitarbeiter::InitRecord(void* record) {
    TSpecTable::InitRecord(record);
    try {
        // Runs after the inherited call, which sets up the whole record and would otherwise
        // overwrite the password.
        SetPasswordOf(*static_cast<R*>(record), EncodePassword({}));
    } catch (const EAesError&) {
        // Without the cipher's key the new record keeps zero bytes, an empty password as well.
    }
}

void TTbMitarbeiter::InitSID(std::string_view userName, t_Mitarbeiter_3300& staff) { InitSIDOf(userName, staff); }
void TTbMitarbeiter::InitSID(std::string_view userName, t_Mitarbeiter_2700& staff) { InitSIDOf(userName, staff); }

bool TTbMitarbeiter::ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) {
    // The three blocks below test the version the row was stored with, not the one just set, so a
    // row from 780 passes through all of them in order and ends at 812, while one from 810 only
    // takes the last.
    if (!TSpecTable::ConvertRecord(version, oldRecord, newRecord)) return false;
    auto* r = reinterpret_cast<R*>(newRecord.GetHeader());
    if (version < 808) {
        TDeprecatedNimPassword old;
        // In the current layout the former password lies where NotUsed is. It is copied out first,
        // and the field is cleared further down so that the scrambled form does not remain in the
        // converted row.
        std::memcpy(old.data(), &r->NotUsed, old.size());
        // Without the cipher's key this raises, naming the setting: a row left out of a conversion
        // would be lost, and one converted without its password would let anyone in.
        std::string clear = DecodeDeprecatedPassword(old);
        // Enciphering comes before the version, length and password are set, so when it raises,
        // this block has not yet marked the row as 808.
        const TStoredPassword stored = EncodePassword(clear);
        std::fill(clear.begin(), clear.end(), '\0');
        newRecord.SetVersion(808);
        newRecord.SetRecLen(sizeof(t_Mitarbeiter_2700));
        SetPasswordOf(*r, stored);
        std::memset(&r->NotUsed, 0, sizeof r->NotUsed);
        // The record's own name, as stored (not cut again to 80 characters).
        FillSid(AnsiToUtf8(r->Name.View()), r->SID);
    }
    if (version < 809) {
        newRecord.SetVersion(809);
        newRecord.SetRecLen(offsetof(R, Strasse) + 5);
        // Clears up to byte 968, the row length of 809, which reaches five bytes into Strasse (963
        // + 5). The 812 block starts again at 963 and clears through to the end of the record, so
        // those five bytes are zeroed there too.
        std::memset(reinterpret_cast<uint8_t*>(r) + offsetof(R, Titel), 0, offsetof(R, Strasse) + 5 - offsetof(R, Titel));
    }
    if (version < 812) {
        newRecord.SetVersion(812);
        newRecord.SetRecLen(sizeof(R));
        std::memset(reinterpret_cast<uint8_t*>(r) + offsetof(R, Strasse), 0, sizeof(R) - offsetof(R, Strasse));
    }
    return true;
}
static_assert(offsetof(t_Mitarbeiter_3300, Strasse) + 5 == 968 && sizeof(t_Mitarbeiter_2700) == 864);

// ---------------------------------------------------------------------------------------------
// Lookups and the password change

bool TTbMitarbeiter::SetPassword(int32_t userId, const TStoredPassword& password) {
    const TSysNimUser* asking = AskingUser();
    // User 5 may change the password of user 5, but that of user 7 only as an administrator.
    // Without an asking user the change is refused, and the log shows -1 in place of the id.
    if (!asking || (asking->Id() != userId && !asking->IsAdmin())) {
        DebugLog(Format(kPasswordChangeRefused, {asking ? asking->Id() : -1, userId}));
        return false;
    }
    // The whole row is read before the update so that its other fields are written back as they
    // were.
    R staff;
    InitRec(&staff);
    const std::string key = IntToKey(11, userId);
    if (GetRec(&staff, '1', key) != 0) return false;
    if (IsPasswordEqual(PasswordOf(staff), password)) return false;
    SetPasswordOf(staff, password);
    staff.ZeilenArt = 'N';
    const std::string written = UpDateRec(&staff, '1', key);
    // The ID is not changed, so a successful update returns the key it was given; both the status
    // and the key have to agree.
    return GetLastError() == 0 && written == key;
}

bool TTbMitarbeiter::GetMitarbeiterList(TStrings* list) {
    if (!list) return false;
    list->clear();
    for (const auto& [name, id] : {std::pair{"Admin", -2}, std::pair{"Standard User", -1}, std::pair{"Einsteiger", -3}})
        list->push_back(Format(" |%s| |%d", {name, id}));
    R staff;
    InitRec(&staff);
    TTableWalk rows(*this, &staff, '1', '2', std::string());
    while (rows.Next())
        list->push_back(Format("%s|%s|%s|%d", {Utf8(staff.Kuerzel.View()), Utf8(staff.Name.View()),
                                                Utf8(staff.Abteilung.View()), static_cast<int32_t>(staff.ID)}));
    // This also drops the three fixed lines, which is what makes the result False after a failed
    // read. Without a failure they are there even when the table has no staff, and the result is
    // True.
    if (rows.Failed()) list->clear();  // a list without some of the staff is no list of them
    return !list->empty();
}

bool TTbMitarbeiter::GetMitarbeiterList(TMitarbeiterList* list) {
    if (!list) return false;
    list->Clear();
    R staff;
    InitRec(&staff);
    TTableWalk rows(*this, &staff, '1', '2', std::string());
    while (rows.Next()) list->Add().AssignFrom(staff);
    if (rows.Failed()) list->Clear();
    // Unlike the text list, this one has no fixed entries, so an empty table gives False just as a
    // failed read does.
    return list->Count() > 0;
}

std::string TTbMitarbeiter::GetName(int32_t id) {
    if (id == NoId) return {};
    R staff;
    InitRec(&staff);
    if (GetRec(&staff, '1', IntToKey(11, id)) != 0) return {};
    return Utf8(staff.Name.View());
}

void InstallStaffServices() {
    StaffNameOf = [](int32_t id) -> std::string {
        // Both conditions are answered with an empty name before a table is created, so the
        // service can be installed before the staff database is open.
        if (id == NoId || !gDbContro) return {};
        TStdTBPtr table(TTbMitarbeiter::Create(gDbContro));
        return static_cast<TTbMitarbeiter&>(*table).GetName(id);
    };
}
