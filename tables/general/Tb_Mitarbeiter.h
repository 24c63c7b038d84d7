#pragma once
// Staff: the users of the system, staff database (letter I), table 'A', record t_Mitarbeiter_3300.
//   index '1' (11): ID
//   index '2' (11): Nr
// Passwords are kept only in their stored form: 32 UTF-16 characters enciphered with the buffer
// cipher under the installation's key (foundation/AesEnvelope.h), 64 bytes. They are compared in
// that form; the clear text exists only as the argument of EncodePassword and the result of
// DecodePassword and goes into no log, trace, dump or error text. The former 10-byte scrambled
// form is read only to convert old records.

#include "tables/SpecTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSysNimUser;

inline constexpr TGUID IID_INimMitarbeiterRecord{
    0x81EB3945, 0xD359, 0x4A3E, {0x90, 0xDD, 0xFF, 0xE3, 0x12, 0x84, 0x57, 0x1D}};

// The record length of the staff database.
inline constexpr int kControDbRecLen = 2579;
// A new staff member's number.
inline constexpr int32_t kNewStaffNumber = 0x7FFFFFFE;
// The characters a stored password holds.
inline constexpr size_t kPasswordChars = 32;

// A password in its stored form (the 64 bytes of a TNimPassword field).
using TStoredPassword = std::array<uint8_t, kPasswordChars * sizeof(char16_t)>;
static_assert(sizeof(TStoredPassword) == sizeof(TNimPassword));

// The offset of the former scrambled form of passwords; NIM_STAFF_PASSWORD_OFFSET (decimal or
// 0x-hexadecimal, one byte) overrides it for data that an installation wrote with another one.
inline constexpr uint8_t kDefaultDeprecatedPasswordOffset = 0x1D;
uint8_t DeprecatedPasswordOffset();

// The text of a refused password change (no password in it): the asking user and the user whose
// password it was.
inline constexpr const char* kPasswordChangeRefused = "TTbMitarbeiter.SetPassword: refused: user %d may not change the password of user %d";

// Who asks for a password change: the current user (its id and whether it is an administrator).
// The hook gives null when there is none; unset, it is the system information's current user.
using TCurrentUserHook = std::function<const TSysNimUser*()>;
TCurrentUserHook SetCurrentUserHook(TCurrentUserHook hook);

// A staff member in memory (texts as UTF-8).
class TMitarbeiter {
public:
    int32_t ID = 0, Nr = 0;
    std::string Name, Abteilung, Kuerzel, Bemerkung, Telefon, Email, Titel, Vorname, Nachname;
    void AssignFrom(const t_Mitarbeiter_3300& staff);
};

class TMitarbeiterList {
public:
    size_t Count() const { return FItems.size(); }
    TMitarbeiter& operator[](size_t i) { return *FItems[i]; }
    void Clear() { FItems.clear(); }
    TMitarbeiter& Add();
    // The last entry whose name equals `name` without regard to case; null when none does.
    TMitarbeiter* GetByName(std::string_view name);

private:
    std::vector<std::unique_ptr<TMitarbeiter>> FItems;
};

class TTbMitarbeiter : public TSpecTableClass<TTbMitarbeiter> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The defaults, with the enciphered empty password (zero bytes, which also read as empty,
    // while the cipher has no key).
    void InitRecord(void* record) override;
    using TSpecTable::Convert;
    // Rows below 808 get their password in the stored form from the former scrambled one, below
    // 809 and 812 the fields added then, cleared. Raises EAesError (naming the setting) when the
    // password cannot be enciphered for want of the cipher's key: the conversion stops there.
    bool ConvertRecord(int version, IRcrdHeader& oldRecord, IRcrdHeader& newRecord) override;

    // Name := userName (at most 80 characters); the SID of the Windows account of that name, when
    // the platform's account source finds one (without a source none is: the stored 28 bytes stay).
    static void InitSID(std::string_view userName, t_Mitarbeiter_3300& staff);
    static void InitSID(std::string_view userName, t_Mitarbeiter_2700& staff);

    static TStoredPassword EncodePassword(std::string_view password);
    static std::string DecodePassword(const TStoredPassword& password);
    static bool IsPasswordEqual(const TStoredPassword& a, const TStoredPassword& b) { return a == b; }
    static bool IsPasswordEmpty(const TStoredPassword& password);
    static TDeprecatedNimPassword EncodeDeprecatedPassword(std::string_view password);
    static std::string DecodeDeprecatedPassword(const TDeprecatedNimPassword& password);
    // The stored password of a record, and a stored password into one.
    static TStoredPassword PasswordOf(const t_Mitarbeiter_3300& staff);
    static void SetPasswordOf(t_Mitarbeiter_3300& staff, const TStoredPassword& password);

    // Stores `password` (already in the stored form) in the record of `userId`, with ZeilenArt 'N'.
    // Only the current user's own record or, for an administrator, any record; False when the
    // caller may not, the user does not exist or could not be read (LastError), the password is
    // the stored one already, or the write fails.
    bool SetPassword(int32_t userId, const TStoredPassword& password);
    // Three fixed lines (" |Admin| |-2", " |Standard User| |-1", " |Einsteiger| |-3"), then
    // "Kuerzel|Name|Abteilung|ID" per staff member in the order of index '2'. True when the list
    // is not empty; a walk that ended on a failed read leaves it empty: False, LastError its status.
    bool GetMitarbeiterList(TStrings* list);
    bool GetMitarbeiterList(TMitarbeiterList* list);
    // The name of the staff member `id`; "" for none, and when it could not be read (ReadFailed).
    std::string GetName(int32_t id);
};

// The staff name the access layer shows for a user id, from the staff database gDbContro; the
// library's host installs it at start-up.
void InstallStaffServices();
