// Staff, user groups and access rights: keys, defaults, stored passwords (set, compared and read
// back only in their enciphered form, changed only by the user or an administrator, never written
// anywhere in the clear), the staff lists, groups, names, checks, conversions of old rows and the
// access rights' deletes.

#include "CatalogueTestHost.h"
#include "TableCases.h"
#include "dbaccess/StdDbHost.h"

#include "config/VXNimUser.h"
#include "dbaccess/AccessHooks.h"
#include "dbaccess/RcrdHeader.h"
#include "foundation/AesEnvelope.h"
#include "host/TableClasses.h"
#include "platform/account.h"
#include "platform/utf.h"
#include "tables/general/Tb_GruppenRechte.h"
#include "tables/general/Tb_Mitarbeiter.h"
#include "tables/general/tb_YProjekt.h"
#include "tables/general/tb_ZugriffsRecht.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// One section with one hexadecimal key of 32 digits, that is 16 bytes, with CRLF line ends. The
// digits a and b are small and C to F are capitals, so reading the key has to accept both.
constexpr const char* kCipherSetting = "[Cipher]\r\nAesKey=000102030405060708090a0b0C0D0E0F\r\n";

// The installation's cipher key in a Windows folder of the test's own.
class ScopedCipherKey {
public:
    // Points NIM_WINDOWS_DIR at the empty FDir and, with `withKey`, writes the key setting there.
    // With false the folder stays empty. The tests use that inside the fixture's own Cipher object
    // to hide its key for the rest of a scope; the objects nest, each returning to the folder that
    // was set before it.
    explicit ScopedCipherKey(bool withKey = true) {
        const char* previous = std::getenv("NIM_WINDOWS_DIR");
        // Copied into a string before setenv runs, because the text getenv points to may not
        // outlive a change of the variable.
        if (previous) FPrevious = previous;
        setenv("NIM_WINDOWS_DIR", FDir.Path.c_str(), 1);
        if (withKey) WriteFile(FDir / kAesKeyFile, kCipherSetting);
    }
    // Tells a variable that was unset from one that was empty: the first is removed again, the
    // second gets its old text back. This body runs before the members are destroyed, so the
    // variable no longer names FDir's folder when FDir goes.
    ~ScopedCipherKey() {
        if (FPrevious)
            setenv("NIM_WINDOWS_DIR", FPrevious->c_str(), 1);
        else
            unsetenv("NIM_WINDOWS_DIR");
    }

private:
    TempDir FDir;
    // Empty when the variable was not set at construction.
    std::optional<std::string> FPrevious;
};

// A directory of Windows accounts that knows one name.
class OneAccount : public IWindowsAccounts {
public:
    OneAccount(std::string name, uint32_t rid) : Name(std::move(name)), Sid(SidForUid(rid)) {}
    // Counts the call before comparing, so a miss counts too and a test can tell a failed lookup
    // from one that was not made. The comparison is exact, including case, and `sid` stays as it
    // was on a miss.
    bool FindSid(std::string_view accountName, SID& sid) override {
        ++Lookups;
        if (accountName != Name) return false;
        sid = Sid;
        return true;
    }
    std::string Name;
    SID Sid;
    int Lookups = 0;
};

// Installs `accounts` as the platform's account source for the scope.
class ScopedAccounts {
public:
    // SetWindowsAccounts hands back the source it replaces, which is held here until the end of
    // the scope. A test that wants to read the lookup count keeps its own shared pointer to
    // `accounts`.
    explicit ScopedAccounts(std::shared_ptr<IWindowsAccounts> accounts) : FPrevious(SetWindowsAccounts(std::move(accounts))) {}
    ~ScopedAccounts() { SetWindowsAccounts(std::move(FPrevious)); }

private:
    std::shared_ptr<IWindowsAccounts> FPrevious;
};

// The user's groups (an unaligned array in the packed record: read and written by bytes).
std::array<int32_t, 10> GroupsOf(const t_Mitarbeiter_3300& staff) {
    // Copying the bytes out avoids a reference to an int32_t at an address that may not be aligned
    // for it. The result is a copy: changing it does not change the record, which is what SetGroup
    // is for.
    std::array<int32_t, 10> groups;
    std::memcpy(groups.data(), reinterpret_cast<const uint8_t*>(&staff) + offsetof(t_Mitarbeiter_3300, UGruppe), sizeof groups);
    return groups;
}
// Writes slot `i` in place, four bytes per slot: i = 1 goes to bytes 4 to 7 of the array. `i` must
// be below 10; a larger one would write past the array into the fields behind it.
void SetGroup(t_Mitarbeiter_3300& staff, size_t i, int32_t id) {
    std::memcpy(reinterpret_cast<uint8_t*>(&staff) + offsetof(t_Mitarbeiter_3300, UGruppe) + i * 4, &id, 4);
}

// Brings a platform account id into the form the staff row stores, so that a test can compare it
// with a row's SID field directly. SID must be at least as large as the stored bytes.
TSid StoredSid(const SID& sid) {
    TSid stored;
    std::memcpy(stored.Bytes, &sid, sizeof stored.Bytes);
    return stored;
}

// Fixture with three fake databases: staff and groups live in ControDb, access rights in LvDb as
// well as ProjektDb. The order of the members matters, because the tables are created on the
// interface of a database declared above them and are destroyed before it.
class Staff : public CatalogueTest {
protected:
    // Declared ahead of the tables so that the key is in place before any row is initialised: a
    // new row carries an enciphered empty password, and without the key its bytes would be zero.
    ScopedCipherKey Cipher;
    TFakeStdDbPtr ControDb{new TFakeStdDb(CoNimDBType::Create(dfContro)->GetKey(), kControDbRecLen)};
    TFakeStdDbPtr LvDb{new TFakeStdDb(CoNimDBType::Create(dfLV)->GetKey(), 1916)};
    TFakeStdDbPtr ProjektDb{new TFakeStdDb(CoNimDBType::Create(dfYProjekt)->GetKey(), kYProjektDbRecLen)};
    TStdTBPtr Table{TTbMitarbeiter::Create(ControDb->Interface())};
    TStdTBPtr Groups{TTbGruppenRechte::Create(ControDb->Interface())};
    // The cast holds because Table is made by TTbMitarbeiter::Create and is not replaced by
    // another class.
    TTbMitarbeiter& M() { return static_cast<TTbMitarbeiter&>(*Table); }
    TSysNimUser Asking;  // who asks for a password change
    // The hook found at SetUp. A test may install further hooks of its own; TearDown still goes
    // back to this one.
    TCurrentUserHook OldUserHook;

    // Sets the global databases for code that is given no database, such as StaffNameOf and the
    // delete routines. The hook returns the address of Asking, so a test changes who asks by
    // changing that object in place, without a new hook.
    void SetUp() override {
        CatalogueTest::SetUp();
        gDbContro = ControDb->Interface();
        gDbLV = LvDb->Interface();
        gDbYProjekt = ProjektDb->Interface();
        OldUserHook = SetCurrentUserHook([this] { return &Asking; });
        InstallStaffServices();
    }
    // The hook captures `this` and has to be gone before the fixture is. The globals are shared
    // between tests and are emptied so that the next one does not find this fixture's databases.
    void TearDown() override {
        SetCurrentUserHook(std::move(OldUserHook));
        gDbContro.reset();
        gDbLV.reset();
        gDbYProjekt.reset();
        CatalogueTest::TearDown();
    }
    // Builds a row without storing it. The short name is the first two bytes of `name`, so "anna"
    // gives "an"; an umlaut has to come in Windows-1252, where it is one byte, or the cut could
    // split it. An empty name gives an empty short name.
    t_Mitarbeiter_3300 Member(int32_t id, int32_t nr, const std::string& name) {
        auto r = New<TTbMitarbeiter, t_Mitarbeiter_3300>();
        r.ID = id;
        r.Nr = nr;
        r.Name = name;
        r.Kuerzel = name.substr(0, 2);
        r.Abteilung = "Bau";
        return r;
    }
    // Reads the row by its id through index '1'. A failed read is reported as a test failure but
    // does not stop the test, and what comes back then is not a stored row.
    t_Mitarbeiter_3300 Stored(int32_t id) {
        auto r = New<TTbMitarbeiter, t_Mitarbeiter_3300>();
        EXPECT_EQ(M().GetRec(&r, '1', Id11(id)), 0);
        return r;
    }
    static std::string Utf16Bytes(const std::string& text) { return Utf8ToUtf16LE(text); }
};

// Compares the key texts first, on rows that are not yet stored, then stores the rows and reads
// them back. The cases hold pointers to the tables and rows, so these must stay alive, and keep
// their key fields, until the last use of `cases`.
TEST_F(Staff, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    t_Mitarbeiter_3300 m = Member(7, 120, "anna");
    auto g = New<TTbGruppenRechte, t_Gruppe>();
    g.ID = 3;
    TStdTBPtr rights(TTbZugriffsRecht::Create(LvDb->Interface()));
    auto z = New<TTbZugriffsRecht, t_ZugriffsRecht>();
    z.IdBezug = 42;
    z.KzBezug = 'L';
    z.IdUser = 7;
    // An id or number fills 11 digits with leading zeros. A right's key joins IdBezug, KzBezug and
    // IdUser without separators: 11 + 1 + 11 = 23 characters, here 42, 'L' and 7.
    const TKeyCase cases[] = {
        {Table.get(), &m, '1', "00000000007"},
        {Table.get(), &m, '2', "00000000120"},
        {Groups.get(), &g, '1', "00000000003"},
        {rights.get(), &z, '1', "00000000042L00000000007"},
    };
    ExpectKeyTexts(cases);
    EXPECT_EQ(Table->GetMaxIndex(), '2');
    EXPECT_EQ(Groups->GetMaxIndex(), '1');
    EXPECT_EQ(rights->GetMaxIndex(), '1');
    // A right's key is the caller's: no id is drawn.
    EXPECT_EQ(rights->GetNextFreeKey(&z, '1', "00000000042L00000000007"), "00000000042L00000000007");

    Put<TTbMitarbeiter>(ControDb.get(), m);
    Put<TTbGruppenRechte>(ControDb.get(), g);
    rights->UpDateRec(&z, '1', "00000000042L00000000007");
    ExpectRowsReadBack(cases);
    // The rights table is 'Z' in the LV database and in the project list database, each with its
    // own record length.
    TStdTBPtr projectRights(TTbZugriffsRecht::Create(ProjektDb->Interface()));
    EXPECT_EQ(projectRights->GetDbRecLen(), kYProjektDbRecLen);
    EXPECT_EQ(rights->GetDbRecLen(), 1916);
    // One table class serves both databases, so the registry must give the same class for 'Z'
    // under either database letter.
    for (char db : {'A', 'W'}) {
        auto item = Host.Registry->FindByTableLetter(db, 'Z');
        ASSERT_TRUE(item) << db;
        EXPECT_EQ(item->TableClass(), std::type_index(typeid(TTbZugriffsRecht))) << db;
    }
}

// Defaults are checked on memory filled with 0x55 beforehand: a field that InitRecord leaves alone
// then shows 0x55 bytes, where cleared memory would let a default of 0 pass by chance.
TEST_F(Staff, DefaultsOfNewRows) {
    t_Mitarbeiter_3300 m;
    std::memset(static_cast<void*>(&m), 0x55, sizeof m);
    M().InitRecord(&m);
    // The unary plus makes a copy of the packed field. EXPECT_EQ takes its arguments by reference,
    // and a reference must not be bound to a packed field.
    EXPECT_EQ(+m.ID, NoId);
    // This is 2147483646, one below NoId (2147483647), so a new member's number is not the "no id"
    // value and the two must not be exchanged.
    EXPECT_EQ(+m.Nr, 0x7FFFFFFE);
    for (int32_t g : GroupsOf(m)) EXPECT_EQ(g, NoId);
    EXPECT_EQ(m.ZeilenArt, 'N');
    EXPECT_EQ(+m.IdAdresse, 0);
    EXPECT_EQ(m.KzStatus, msStandard);
    EXPECT_EQ(m.Name.Str(), "");
    EXPECT_EQ(m.SID, TSid{});
    // The enciphered empty password, which reads as empty.
    const TStoredPassword password = TTbMitarbeiter::PasswordOf(m);
    // The first check shows that the field is not merely cleared, the second that enciphering is
    // repeatable: the same text under the same key gives the same bytes. Comparing stored
    // passwords without deciphering them depends on that.
    EXPECT_NE(password, TStoredPassword{});
    EXPECT_EQ(password, TTbMitarbeiter::EncodePassword(""));
    EXPECT_TRUE(TTbMitarbeiter::IsPasswordEmpty(password));

    t_Gruppe g;
    std::memset(static_cast<void*>(&g), 0x55, sizeof g);
    Groups->InitRecord(&g);
    EXPECT_EQ(+g.ID, NoId);
    EXPECT_EQ(g.Version, 70);
    EXPECT_FALSE(g.isDef);
    EXPECT_EQ(g.Name.Str(), "");
    for (const t_Recht r : g.Rechte) {
        EXPECT_EQ(+r.ID, -1);
        EXPECT_EQ(r.Recht, 100);
    }

    const auto z = New<TTbZugriffsRecht, t_ZugriffsRecht>();
    EXPECT_EQ(+z.IdUser, NoId);
    EXPECT_EQ(+z.IdBezug, NoId);
    EXPECT_EQ(z.Recht, ' ');
    EXPECT_EQ(z.KzBezug, ' ');
    TStoredPassword rightPassword;
    // Copied by bytes, as the right's password field is not of type TStoredPassword but holds the
    // same enciphered form as a staff row's.
    std::memcpy(rightPassword.data(), &z.Password, rightPassword.size());
    EXPECT_EQ(rightPassword, TTbMitarbeiter::EncodePassword(""));

    // Without the cipher's key a new record keeps zero bytes, which read as empty as well.
    ScopedCipherKey none(false);
    // `m` still holds the enciphered empty password from the first InitRecord, so the zero bytes
    // expected next show that InitRecord wrote them even though it had no key.
    M().InitRecord(&m);
    EXPECT_EQ(TTbMitarbeiter::PasswordOf(m), TStoredPassword{});
    EXPECT_TRUE(TTbMitarbeiter::IsPasswordEmpty(TStoredPassword{}));
}

// Takes each password through encoding, decoding and comparison, then deciphers the stored bytes
// directly to pin down their layout. Rows already written depend on that layout, so a change to it
// needs a conversion of their passwords.
TEST_F(Staff, PasswordsAreStoredEncipheredAndReadBack) {
    // 32 characters of two UTF-16 bytes each make exactly 64 bytes, the size of the stored form.
    // The third case adds four characters to this text, and they must not come back.
    const std::string thirtyTwo = "0123456789abcdefghijklmnopqrstuv";
    struct Case {
        std::string password, readBack;
    } cases[] = {
        {"geheim", "geheim"},
        {thirtyTwo, thirtyTwo},                // fills all 64 bytes, no terminator
        {thirtyTwo + "wxyz", thirtyTwo},       // cut to 32 characters
        {"\xC3\x84rger\xE2\x82\xAC", "\xC3\x84rger\xE2\x82\xAC"},  // beyond Windows-1252: UTF-16 characters
        {"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.password);
        const TStoredPassword stored = TTbMitarbeiter::EncodePassword(k.password);
        EXPECT_EQ(TTbMitarbeiter::DecodePassword(stored), k.readBack);
        EXPECT_EQ(TTbMitarbeiter::IsPasswordEmpty(stored), k.password.empty());
        EXPECT_TRUE(TTbMitarbeiter::IsPasswordEqual(stored, TTbMitarbeiter::EncodePassword(k.password)));
        // The searches below need a text to look for: an empty one is found at position 0 of any
        // string and would fail them.
        if (k.password.empty()) continue;
        // Neither the text nor its UTF-16 form stands in the stored bytes.
        const std::string bytes(stored.begin(), stored.end());
        EXPECT_EQ(bytes.find(k.password.substr(0, 3)), std::string::npos);
        // Two bytes are two letters of an ASCII password, or the whole first letter of the case
        // that begins with \xC3\x84, so the cut does not hand half a character to the conversion.
        EXPECT_EQ(bytes.find(Utf16Bytes(k.password.substr(0, 2))), std::string::npos);
        // The plain form is the UTF-16 text, zero-padded, under the installation's key.
        TStoredPassword plain = stored;
        // Deciphers in place, hence on a copy; `stored` keeps the enciphered bytes.
        AesDecryptBuffer(plain.data(), static_cast<int32_t>(plain.size()));
        std::string expected = Utf16Bytes(k.readBack);
        // "geheim" is 6 characters, so 12 bytes of text and 52 zero bytes; the text of 32
        // characters needs no padding.
        expected.resize(64, '\0');
        EXPECT_EQ(std::string(plain.begin(), plain.end()), expected);
    }
    EXPECT_FALSE(TTbMitarbeiter::IsPasswordEqual(TTbMitarbeiter::EncodePassword("a"), TTbMitarbeiter::EncodePassword("b")));
    // Without the cipher's key nothing is enciphered or read: the error names the setting only.
    ScopedCipherKey none(false);
    try {
        TTbMitarbeiter::EncodePassword("geheim");
        FAIL() << "enciphered without a key";
    } catch (const EAesError& e) {
        EXPECT_NE(e.Message().find(kAesKeyFile), std::string::npos);
        EXPECT_EQ(e.Message().find("geheim"), std::string::npos);
    }
}

// The former form keeps at most 9 characters: the 12 of "0123456789XY" come back as "012345678".
// The byte at index 9 stays 0 for each of the lengths tried, the cut one included.
TEST_F(Staff, TheFormerScrambledFormIsReadForConversion) {
    struct Case {
        std::string password, readBack;
    } cases[] = {{"abc", "abc"}, {"123456789", "123456789"}, {"0123456789XY", "012345678"}, {"", ""}};
    for (const Case& k : cases) {
        const TDeprecatedNimPassword scrambled = TTbMitarbeiter::EncodeDeprecatedPassword(k.password);
        EXPECT_EQ(scrambled[9], 0);
        EXPECT_EQ(TTbMitarbeiter::DecodeDeprecatedPassword(scrambled), k.readBack) << k.password;
    }
    const TDeprecatedNimPassword abc = TTbMitarbeiter::EncodeDeprecatedPassword("abc");
    // Scrambling takes a fixed offset from each character code and reading adds it again, so the
    // two must use the same offset.
    EXPECT_EQ(abc[0], static_cast<uint8_t>('a' - kDefaultDeprecatedPasswordOffset));
    // Data an installation wrote with another offset reads with that one.
    setenv("NIM_STAFF_PASSWORD_OFFSET", "0x20", 1);
    TDeprecatedNimPassword other{};
    other[0] = 'a' - 0x20;
    other[1] = 'b' - 0x20;
    EXPECT_EQ(TTbMitarbeiter::DecodeDeprecatedPassword(other), "ab");
    // 300 does not fit into one byte. The read has to throw; wrapped round to 44 it would return a
    // wrong password without any sign of it.
    setenv("NIM_STAFF_PASSWORD_OFFSET", "300", 1);
    EXPECT_THROW(TTbMitarbeiter::DecodeDeprecatedPassword(other), Exception);
    // The environment belongs to the whole test process, so the variable is removed for the tests
    // that follow.
    unsetenv("NIM_STAFF_PASSWORD_OFFSET");
}

// SetPassword answers True only where a new password was stored. False covers a refusal, an
// unknown user and a password that is stored already, so the steps below look at the row, the
// update count or the log as well, to tell the cases apart.
TEST_F(Staff, OnlyTheUserOrAnAdministratorChangesAPassword) {
    Put<TTbMitarbeiter>(ControDb.get(), Member(7, 1, "anna"));
    Put<TTbMitarbeiter>(ControDb.get(), Member(9, 2, "bert"));
    const TStoredPassword first = TTbMitarbeiter::EncodePassword("Erstes#1"), second = TTbMitarbeiter::EncodePassword("Zweites#2");
    // Bert's password before the refused change, so that the refusal can be seen in the stored row
    // and not just in the return value.
    const TStoredPassword before = TTbMitarbeiter::PasswordOf(Stored(9));

    Asking.SetId(7);
    EXPECT_TRUE(M().SetPassword(7, first));
    t_Mitarbeiter_3300 anna = Stored(7);
    EXPECT_EQ(TTbMitarbeiter::PasswordOf(anna), first);
    EXPECT_EQ(anna.ZeilenArt, 'N');
    EXPECT_EQ(TTbMitarbeiter::DecodePassword(TTbMitarbeiter::PasswordOf(anna)), "Erstes#1");
    const int updates = ControDb->Updates;
    EXPECT_FALSE(M().SetPassword(7, first));  // the stored one already: nothing written
    EXPECT_EQ(ControDb->Updates, updates);

    // Another user's password: refused, and said so without a password in the text.
    Host.Host->DebugLines.clear();
    EXPECT_FALSE(M().SetPassword(9, second));
    EXPECT_EQ(TTbMitarbeiter::PasswordOf(Stored(9)), before);
    ASSERT_EQ(Host.Host->DebugLines.size(), 1u);
    EXPECT_EQ(Host.Host->DebugLines[0],
              "TTbMitarbeiter.SetPassword: refused: user 7 may not change the password of user 9");

    // An administrator (or super user) may; an unknown user has no password to change.
    Asking.SetIsAdmin(true);
    EXPECT_TRUE(M().SetPassword(9, second));
    EXPECT_EQ(TTbMitarbeiter::PasswordOf(Stored(9)), second);
    // Asked while the administrator flag is set, so the False comes from the missing row and not
    // from a lack of rights.
    EXPECT_FALSE(M().SetPassword(99, second));
    // Taken away before IsSuperUser is set, so that the next change can succeed through
    // IsSuperUser alone. It goes back to `first` because `second` is stored by now, and storing
    // the same password again would answer False.
    Asking.SetIsAdmin(false);
    Asking.IsSuperUser = true;
    EXPECT_TRUE(M().SetPassword(9, first));

    // Nobody asking: refused.
    SetCurrentUserHook([] { return static_cast<const TSysNimUser*>(nullptr); });
    EXPECT_FALSE(M().SetPassword(7, second));
    EXPECT_EQ(TTbMitarbeiter::PasswordOf(Stored(7)), first);
}

// The text list and the object list differ on an empty table: the text list begins with three
// fixed entries with negative ids and answers True, while the object list holds stored members
// only and answers False.
TEST_F(Staff, ListsNamesAndGroups) {
    TStrings lines{"old"};
    EXPECT_TRUE(M().GetMitarbeiterList(&lines));
    EXPECT_EQ(lines, (TStrings{" |Admin| |-2", " |Standard User| |-1", " |Einsteiger| |-3"}));
    // Both overloads take a pointer, so a bare nullptr would be ambiguous; the cast picks the text
    // list.
    EXPECT_FALSE(M().GetMitarbeiterList(static_cast<TStrings*>(nullptr)));
    TMitarbeiterList staff;
    EXPECT_FALSE(M().GetMitarbeiterList(&staff));

    Put<TTbMitarbeiter>(ControDb.get(), Member(1, 30, "anna"));
    t_Mitarbeiter_3300 second = Member(2, 10, "J\xFCrgen");  // stored in Windows-1252
    second.Vorname = "J\xFCrgen";
    second.email = "j@example.org";
    Put<TTbMitarbeiter>(ControDb.get(), second);
    Put<TTbMitarbeiter>(ControDb.get(), Member(3, 20, "ANNA"));
    EXPECT_TRUE(M().GetMitarbeiterList(&lines));
    // The members come in the order of Nr (10, 20, 30), which puts ids 2, 3 and 1 in a row, behind
    // the fixed entries. A line holds short name, name, department and id. The Windows-1252 byte
    // of the stored umlaut arrives as two UTF-8 bytes.
    EXPECT_EQ(lines, (TStrings{" |Admin| |-2", " |Standard User| |-1", " |Einsteiger| |-3", "J\xC3\xBC|J\xC3\xBCrgen|Bau|2",
                               "AN|ANNA|Bau|3", "an|anna|Bau|1"}));
    EXPECT_TRUE(M().GetMitarbeiterList(&staff));
    ASSERT_EQ(staff.Count(), 3u);
    EXPECT_EQ(staff[0].Name, "J\xC3\xBCrgen");
    EXPECT_EQ(staff[0].Vorname, "J\xC3\xBCrgen");
    EXPECT_EQ(staff[0].Email, "j@example.org");
    EXPECT_EQ(staff[0].Nr, 10);
    // By name without regard to case, the later entry first.
    ASSERT_NE(staff.GetByName("Anna"), nullptr);
    // Two entries match "Anna" without regard to case: "ANNA" with id 3 and, behind it, "anna"
    // with id 1. The search has to return the second.
    EXPECT_EQ(staff.GetByName("Anna")->ID, 1);
    // The capital umlaut finds the small one, so the comparison folds letters beyond ASCII too.
    EXPECT_EQ(staff.GetByName("J\xC3\x9CRGEN")->ID, 2);
    EXPECT_EQ(staff.GetByName("Carl"), nullptr);

    // Names for the access layer, by id.
    const int reads = ControDb->Reads;
    // NoId is answered without touching the database, as the unchanged read count shows; id 4
    // below is a real lookup that finds no row. Both give an empty name and not an error.
    EXPECT_EQ(M().GetName(NoId), "");
    EXPECT_EQ(ControDb->Reads, reads);
    EXPECT_EQ(M().GetName(2), "J\xC3\xBCrgen");
    EXPECT_EQ(M().GetName(4), "");
    ASSERT_TRUE(StaffNameOf);
    EXPECT_EQ(StaffNameOf(3), "ANNA");
    // StaffNameOf works through the global database and has to give an empty name once that is
    // gone. The group tests below are not affected, since their table was created on ControDb
    // itself.
    gDbContro.reset();
    EXPECT_EQ(StaffNameOf(3), "");

    t_Gruppe g = New<TTbGruppenRechte, t_Gruppe>();
    auto& groups = static_cast<TTbGruppenRechte&>(*Groups);
    EXPECT_FALSE(groups.GetAdminGroup(g));
    EXPECT_FALSE(groups.FindDefaultGroup(g));
    // Two of the groups are marked as default, ids 2 and 3. FindDefaultGroup has to return the
    // first of them by id, which is 2.
    for (auto [id, name, isDefault] : {std::tuple{1, "Admin", false}, std::tuple{2, "Bau", true}, std::tuple{3, "Büro", true}}) {
        t_Gruppe group = New<TTbGruppenRechte, t_Gruppe>();
        group.ID = id;
        group.Name = name;
        group.isDef = isDefault;
        Put<TTbGruppenRechte>(ControDb.get(), group);
    }
    ASSERT_TRUE(groups.GetAdminGroup(g));
    EXPECT_EQ(g.Name.Str(), "Admin");
    ASSERT_TRUE(groups.FindDefaultGroup(g));
    EXPECT_EQ(+g.ID, 2);
}

// A list of the staff that could not all be read is no list of them: it comes back empty, False.
TEST_F(Staff, AListWhoseRowsCannotAllBeReadIsEmpty) {
    for (int32_t id : {1, 2, 3}) Put<TTbMitarbeiter>(ControDb.get(), Member(id, 10 * id, "m" + std::to_string(id)));
    for (const int failAt : {1, 3}) {  // the first row, a later one
        TStrings lines{"old"};
        // A new script is set before each of the two list calls, so that the text list and the
        // object list meet the failure at the same read.
        ControDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
        EXPECT_FALSE(M().GetMitarbeiterList(&lines)) << failAt;
        EXPECT_TRUE(lines.empty()) << failAt;
        // The caller sees an empty list and False; the code of the failed read must still be there
        // afterwards, as it is what tells a failure from an empty table.
        EXPECT_EQ(M().GetLastError(), 4320);
        TMitarbeiterList staff;
        ControDb->ReadScript = std::make_shared<TFakeReadScript>(TFakeReadScript{.FailAt = failAt});
        EXPECT_FALSE(M().GetMitarbeiterList(&staff)) << failAt;
        EXPECT_EQ(staff.Count(), 0u) << failAt;
    }
    ControDb->ReadScript.reset();
    TStrings lines;
    EXPECT_TRUE(M().GetMitarbeiterList(&lines));
    // Three fixed entries and three members: the failures before leave nothing behind in the table
    // object once the script is removed.
    EXPECT_EQ(lines.size(), 6u);
}

// Runs the table checks against a recorder that writes down each question as text. Comparing the
// whole list fixes the order of the questions as well as the corrections made in the row.
TEST_F(Staff, CheckPrograms) {
    TStandInTable<struct AdrBez> references("TTbYAdrBez");
    TRecordingCheck check;
    check.ClassNames[typeid(TTbGruppenRechte)] = "TTbGruppenRechte";
    check.ClassNames[typeid(TTbMitarbeiter)] = "TTbMitarbeiter";
    check.ClassNames[references.Class] = "TTbYAdrBez";
    // The ids the recorder treats as present: group 2 and staff member 7. A reference to anything
    // else counts as missing, as with group 5 and user 8 below.
    check.Existing = {{"TTbGruppenRechte", 2}, {"TTbMitarbeiter", 7}};
    auto run = [&](TStdTB& table, const TTableSpec& spec, const void* row, size_t size, bool withPredecessor) {
        return RunCheck(check, table, spec, row, size, withPredecessor);
    };
    t_Mitarbeiter_3300 m = Member(7, 1, "anna");
    SetGroup(m, 0, 2);
    SetGroup(m, 1, 5);
    m.ZeilenArt = 'X';
    auto checked = run(*Table, TTbMitarbeiter::Spec(), &m, sizeof m, true);
    // Points into the row that `checked` holds, so it may be used only until `checked` is assigned
    // again further down.
    const auto* corrected = static_cast<const t_Mitarbeiter_3300*>(checked->GetRecordPointer());
    EXPECT_EQ(GroupsOf(*corrected)[0], 2);
    EXPECT_EQ(GroupsOf(*corrected)[1], NoId);  // no such group
    EXPECT_EQ(corrected->ZeilenArt, 'N');
    std::vector<std::string> expected{"id 7", "checkid Id 7 after 7", "fk UGruppe[0] 2 def 2147483647 I TTbGruppenRechte",
                                      "fk UGruppe[1] 5 def 2147483647 I TTbGruppenRechte"};
    // The eight unused group slots are asked about too, with NoId as both their value and their
    // default.
    for (int i = 2; i < 10; ++i)
        expected.push_back("fk UGruppe[" + std::to_string(i) + "] 2147483647 def 2147483647 I TTbGruppenRechte");
    expected.insert(expected.end(), {"domain Zeilenart 'X' def 'N'", "fk IdAdresse 0 def 2147483647 U TTbYAdrBez"});
    EXPECT_EQ(check.Calls, expected);

    check.Calls.clear();
    t_Gruppe g = New<TTbGruppenRechte, t_Gruppe>();
    g.ID = 4;
    run(*Groups, TTbGruppenRechte::Spec(), &g, sizeof g, false);  // without the predecessor: no check
    run(*Groups, TTbGruppenRechte::Spec(), &g, sizeof g, true);
    TStdTBPtr rights(TTbZugriffsRecht::Create(LvDb->Interface()));
    auto z = New<TTbZugriffsRecht, t_ZugriffsRecht>();
    z.IdUser = 8;
    z.Recht = 'L';
    z.KzBezug = 'Q';
    // Unlike the group above, a right is checked even without a predecessor, which is why its
    // questions follow directly on the single pair for group 4.
    checked = run(*rights, TTbZugriffsRecht::Spec(), &z, sizeof z, false);  // the record alone is checked
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 4", "checkid Id 4 after 4", "id 8",
                                                     "fk IdUser 8 def 2147483647 I TTbMitarbeiter",
                                                     "domain Recht 'L' def ' '", "domain KzBezug 'Q' def ' '"}));
    // User 8 is not among the existing ids, so the reference is replaced by its default, NoId.
    EXPECT_EQ(+static_cast<const t_ZugriffsRecht*>(checked->GetRecordPointer())->IdUser, NoId);
}

// InitSID does two separate things: it puts the name into the row in any case, and it touches the
// id only when the account is found. The SID is filled with a pattern first so that clearing it
// would show as well.
TEST_F(Staff, AccountIdsAreNotFoundOnLinux) {
    t_Mitarbeiter_3300 m = Member(7, 1, "");
    for (uint8_t& b : m.SID.Bytes) b = 0x5A;
    const TSid before = m.SID;
    // Not even for the account that runs the tests: Linux users have no Windows account id.
    TTbMitarbeiter::InitSID(CurrentAccountName(), m);
    EXPECT_EQ(m.Name.Str(), CurrentAccountName());
    EXPECT_EQ(m.SID, before);
    // The name field holds 80 characters; a longer account name is cut and not refused.
    TTbMitarbeiter::InitSID(std::string(90, 'n'), m);
    EXPECT_EQ(m.Name.Str(), std::string(80, 'n'));
    TTbMitarbeiter::InitSID("", m);
    EXPECT_EQ(m.Name.Str(), "");
    EXPECT_EQ(m.SID, before);
    // The older row layout has an InitSID of its own and must act in the same way.
    t_Mitarbeiter_2700 old{};
    TTbMitarbeiter::InitSID("root", old);
    EXPECT_EQ(old.Name.Str(), "root");
    EXPECT_EQ(old.SID, TSid{});
    uint8_t sid[28] = {};
    EXPECT_EQ(LookupWindowsAccountSid("root", sid, sizeof sid), ERROR_NONE_MAPPED);
}

// With a source that knows "anna", both row layouts take over the account's id. A miss or an empty
// name leaves the marked bytes, so an id that was stored earlier is not lost when an account
// cannot be found.
TEST_F(Staff, AccountIdsComeFromThePlatformsAccountSource) {
    auto accounts = std::make_shared<OneAccount>("anna", 4711);
    ScopedAccounts scope(accounts);
    const TSid annas = StoredSid(accounts->Sid);
    TSid marked;
    std::memset(marked.Bytes, 0x5A, sizeof marked.Bytes);
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"anna", true}, {"bert", false}, {"", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        t_Mitarbeiter_3300 m = Member(7, 1, "x");
        m.SID = marked;
        TTbMitarbeiter::InitSID(k.name, m);
        EXPECT_EQ(m.Name.Str(), k.name);
        EXPECT_EQ(m.SID, k.found ? annas : marked);
        t_Mitarbeiter_2700 old{};
        old.SID = marked;
        TTbMitarbeiter::InitSID(k.name, old);
        EXPECT_EQ(old.SID, k.found ? annas : marked);
    }
    // Three names in two layouts make six calls of InitSID; the two with the empty name do not
    // reach the source, which leaves 2 x 2 = 4.
    EXPECT_EQ(accounts->Lookups, 4);  // an empty name is not looked up
    // The platform's answers, as Windows gives them: a short or missing buffer is not written.
    uint8_t sid[28];
    std::memset(sid, 0x5A, sizeof sid);
    // The id needs 28 bytes. One byte too few gives 122 and a missing buffer 87, although the
    // account itself is known.
    EXPECT_EQ(LookupWindowsAccountSid("anna", sid, 27), 122u);
    EXPECT_EQ(LookupWindowsAccountSid("anna", nullptr, 28), 87u);
    EXPECT_EQ(sid[0], 0x5A);
    EXPECT_EQ(LookupWindowsAccountSid("anna", sid, sizeof sid), 0u);
    EXPECT_EQ(std::memcmp(sid, &accounts->Sid, sizeof sid), 0);
}

// ---- Conversions ----

TEST_F(Staff, OldStaffRowsGetTheirPasswordInTheStoredForm) {
    // The widened row (48-byte header) of a staff member stored before 808, with the former form.
    std::vector<uint8_t> row(1264, 0);
    t_Mitarbeiter_3300 m = Member(7, 1, "anna");
    const TDeprecatedNimPassword scrambled = TTbMitarbeiter::EncodeDeprecatedPassword("alt123");
    // The former password lies in the field now called NotUsed.
    std::memcpy(&m.NotUsed, scrambled.data(), scrambled.size());
    // Member left the enciphered empty password here. Rows from before the conversion have none,
    // and the cases that skip the password step expect these zero bytes unchanged.
    std::memset(&m.Password, 0, sizeof m.Password);
    for (uint8_t& b : m.SID.Bytes) b = 0x11;
    m.Titel = "Dr.";
    m.Strasse = "Hauptstr. 1";
    m.PLZ_Ort = "Ort";
    std::memcpy(row.data(), &m, sizeof m);
    // The higher the version of the row, the fewer steps remain: 700 takes them all, 808 skips the
    // password, 809 the names too, and 812 the address as well. A `stamped` of 0 means that the
    // header is not written.
    struct Case {
        int version;
        uint16_t stamped;
        bool passwordConverted, namesCleared, addressCleared;
    } cases[] = {{700, 812, true, true, true}, {808, 812, false, true, true}, {809, 812, false, false, true},
                 {812, 0, false, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        std::vector<uint8_t> r = row;
        // Both headers lie over the same bytes, so the conversion works in place. Version 1 is put
        // in as a mark: it is still there afterwards if the conversion did not stamp the row.
        TDbEntityHeader2600 before(r.data()), after(r.data());
        after.SetVersion(1);
        ASSERT_TRUE(M().ConvertRecord(k.version, before, after));
        t_Mitarbeiter_3300 c;
        std::memcpy(&c, r.data(), sizeof c);
        EXPECT_EQ(after.GetVersion(), k.stamped ? k.stamped : 1);
        if (k.stamped) {
            EXPECT_EQ(after.GetRecLen(), 1264);
        }
        const TStoredPassword password = TTbMitarbeiter::PasswordOf(c);
        if (k.passwordConverted) {
            EXPECT_EQ(password, TTbMitarbeiter::EncodePassword("alt123"));
            // The former password has to be wiped once the new form is stored, or it would stay
            // readable in the row beside the enciphered one.
            EXPECT_EQ(c.NotUsed, TDeprecatedNimPassword{});
        } else {
            EXPECT_EQ(password, TStoredPassword{});
            EXPECT_EQ(c.NotUsed, scrambled);
        }
        EXPECT_EQ(c.SID.Bytes[0], 0x11);  // no account id found: the stored one stays
        EXPECT_EQ(c.Titel.Str(), k.namesCleared ? "" : "Dr.");
        EXPECT_EQ(c.Strasse.Str(), k.addressCleared ? "" : "Hauptstr. 1");
        EXPECT_EQ(c.PLZ_Ort.Str(), k.addressCleared ? "" : "Ort");
        EXPECT_EQ(c.Name.Str(), "anna");
    }

    {
        // Where the account source knows the row's name, the converted row gets its id; a row
        // already at 808 is not looked up again.
        auto accounts = std::make_shared<OneAccount>("anna", 4711);
        ScopedAccounts scope(accounts);
        for (int version : {700, 808}) {
            std::vector<uint8_t> r = row;
            TDbEntityHeader2600 before(r.data()), after(r.data());
            ASSERT_TRUE(M().ConvertRecord(version, before, after));
            t_Mitarbeiter_3300 c;
            std::memcpy(&c, r.data(), sizeof c);
            EXPECT_EQ(c.SID, version < 808 ? StoredSid(accounts->Sid) : m.SID) << version;
        }
        // One lookup for two conversions: the row at version 700 asked, the one at 808 did not and
        // kept its 0x11 bytes.
        EXPECT_EQ(accounts->Lookups, 1);
    }

    // Without the cipher's key the conversion stops with an error that names the setting (and
    // not the password); the password is not left empty.
    ScopedCipherKey none(false);
    std::vector<uint8_t> r = row;
    TDbEntityHeader2600 before(r.data()), after(r.data());
    try {
        M().ConvertRecord(700, before, after);
        FAIL() << "converted without a key";
    } catch (const EAesError& e) {
        EXPECT_NE(e.Message().find(kAesKeyFile), std::string::npos);
        EXPECT_EQ(e.Message().find("alt123"), std::string::npos);
    }
    t_Mitarbeiter_3300 c;
    std::memcpy(&c, r.data(), sizeof c);
    // The former password is still in the row after the error, so the conversion can be repeated
    // once the key is there.
    EXPECT_EQ(c.NotUsed, scrambled);
}

// A row of 600 bytes becomes one of 780: its first 268 bytes keep their place and 512 zero bytes
// follow, 268 + 512 = 780. The argument 780 of Convert is a version; that it equals the new length
// plays no part in the checks.
TEST_F(Staff, StoredStaffRowsUpTo780AreWidened) {
    auto& t = static_cast<TSpecTable&>(*Table);
    t.SetTbVarRecLen(1264);
    auto* r = static_cast<uint8_t*>(t.GetDbRecord());
    std::memset(r, 0x33, 600);
    const int32_t length = 600;
    std::memcpy(r, &length, 4);
    ASSERT_TRUE(t.Convert(780));
    // The record pointer is fetched again after Convert and not carried over, so the test does not
    // depend on the conversion keeping the same buffer.
    r = static_cast<uint8_t*>(t.GetDbRecord());
    int32_t now;
    std::memcpy(&now, r, 4);
    EXPECT_EQ(now, 780);
    for (size_t b = 5; b < 268; ++b) EXPECT_EQ(r[b], 0x33) << b;
    for (size_t b = 268; b < 780; ++b) EXPECT_EQ(r[b], 0) << b;
    // Puts the old length back so that the second call starts from 600 again; a widening at
    // version 781 would show as another length.
    std::memcpy(r, &length, 4);
    ASSERT_TRUE(t.Convert(781));  // later rows keep their form
    std::memcpy(&now, r, 4);
    EXPECT_EQ(now, 600);
}

// Convert(770) cuts the stored row of 90 bytes to 79. In the LV database a right of kind 'P' also
// gets 0x7FFFFFFE in place of its reference; kind 'L', and either kind's counterpart 'P' in the
// project list database, keep theirs.
TEST_F(Staff, OldAccessRightsOfTheLvDatabaseMarkTheirProjectRights) {
    struct Case {
        TFakeStdDb* db;
        char kind;
        int32_t expected;
    } cases[] = {{LvDb.get(), 'P', 0x7FFFFFFE}, {LvDb.get(), 'L', 99}, {ProjektDb.get(), 'P', 99}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(1, k.db->GetDbTyp()) + k.kind);
        TStdTBPtr rights(TTbZugriffsRecht::Create(k.db->Interface()));
        auto& t = static_cast<TSpecTable&>(*rights);
        t.SetTbVarRecLen(160);
        auto* r = static_cast<uint8_t*>(t.GetDbRecord());
        std::memset(r, 0x44, 160);  // the stored row is 90 bytes; what lies behind it is not the row's
        const int32_t length = 90, id = 99;
        std::memcpy(r, &length, 4);
        // The reference takes bytes 74 to 77 and the kind byte 78, the last one of the shortened
        // row: 78 + 1 = 79.
        std::memcpy(r + 74, &id, 4);
        r[78] = static_cast<uint8_t>(k.kind);
        ASSERT_TRUE(t.Convert(770));
        r = static_cast<uint8_t*>(t.GetDbRecord());
        int32_t now, value;
        std::memcpy(&now, r, 4);
        std::memcpy(&value, r + 74, 4);
        EXPECT_EQ(now, 79);
        EXPECT_EQ(t.GetTbVarRecLen(), 79);
        EXPECT_EQ(value, k.expected);
    }
    // Before 808 the former password becomes the stored form.
    TStdTBPtr rights(TTbZugriffsRecht::Create(LvDb->Interface()));
    std::vector<uint8_t> row(160, 0);
    const TDeprecatedNimPassword scrambled = TTbMitarbeiter::EncodeDeprecatedPassword("recht");
    std::memcpy(row.data() + 52, scrambled.data(), scrambled.size());
    TDbEntityHeader2600 before(row.data()), after(row.data());
    ASSERT_TRUE(rights->ConvertRecord(807, before, after));
    EXPECT_EQ(after.GetVersion(), 808);
    EXPECT_EQ(after.GetRecLen(), 160);
    TStoredPassword password;
    // The enciphered password fills the end of the row, 96 + 64 = 160, while the former one lay in
    // the ten bytes from 52, which have to be zero afterwards.
    std::memcpy(password.data(), row.data() + 96, password.size());
    EXPECT_EQ(TTbMitarbeiter::DecodePassword(password), "recht");
    for (size_t b = 52; b < 62; ++b) EXPECT_EQ(row[b], 0) << b;
}

// ---- Deletes ----

TEST_F(Staff, AccessRightsAreDeletedByTheirOwner) {
    // Stores one right under the key its fields make. The table object lives for this call alone,
    // as in `keys` below, so the checks see what the database holds and not what a table object
    // remembers.
    auto put = [](TFakeStdDb* db, int32_t owner, char kind, int32_t user) {
        TStdTBPtr rights(TTbZugriffsRecht::Create(db->Interface()));
        auto z = New<TTbZugriffsRecht, t_ZugriffsRecht>();
        z.IdBezug = owner;
        z.KzBezug = kind;
        z.IdUser = user;
        rights->UpDateRec(&z, '1', Id11(owner) + kind + Id11(user));
    };
    auto keys = [](TFakeStdDb* db) {
        TStdTBPtr rights(TTbZugriffsRecht::Create(db->Interface()));
        std::vector<std::string> found;
        auto z = New<TTbZugriffsRecht, t_ZugriffsRecht>();
        std::string filter;
        // Walks index '1' from its first key onward; an empty key marks the end. The keys come in
        // index order, which the comparisons below rely on.
        for (std::string k = rights->GetFirstKey(&z, '1', '1', filter, true); !k.empty();
             k = rights->GetNextKey(&z, '1', '1', filter, true))
            found.push_back(k);
        return found;
    };
    for (TFakeStdDb* db : {LvDb.get(), ProjektDb.get()}) {
        put(db, 40, 'L', 7);
        put(db, 40, 'L', 8);
        put(db, 40, 'P', 7);
        put(db, 41, 'L', 7);
    }
    // As the LV's delete asks for its rights, through the routine's registered name.
    EXPECT_TRUE(CallDeleteRoutine(TDeleteRoutineId::DeleteZugriffsRechtRecs, '1', Id11(40) + "L"));
    EXPECT_EQ(keys(LvDb.get()), (std::vector<std::string>{Id11(40) + "P" + Id11(7), Id11(41) + "L" + Id11(7)}));
    EXPECT_EQ(keys(ProjektDb.get()).size(), 4u);
    EXPECT_TRUE(CallDeleteRoutine(TDeleteRoutineId::DeleteProjektZugriffsRechtRecs, '1', Id11(40) + "P"));
    EXPECT_EQ(keys(ProjektDb.get()),
              (std::vector<std::string>{Id11(40) + "L" + Id11(7), Id11(40) + "L" + Id11(8), Id11(41) + "L" + Id11(7)}));
    // A lock left behind by the delete would show here as a count above 0.
    EXPECT_EQ(ProjektDb->LockCount, 0);
    // Wildcards delete nothing; a key with something set past the index is refused.
    for (const std::string& key : {std::string(), std::string(1, KeyFiller), std::string(11, KeyFiller) + "L"}) {
        EXPECT_TRUE(DeleteZugriffsRechtRecs('1', key));
        EXPECT_TRUE(DeleteProjektZugriffsRechtRecs('1', key));
    }
    // The first 23 characters are the full key of a right that exists; the one character beyond
    // them makes the routine refuse the call instead of deleting that row.
    EXPECT_FALSE(DeleteZugriffsRechtRecs('1', Id11(41) + "L" + Id11(7) + "X"));
    EXPECT_EQ(keys(LvDb.get()).size(), 2u);
    EXPECT_EQ(keys(ProjektDb.get()).size(), 3u);
    // A failed delete stops the routine.
    LvDb->DeleteFailures = {4627};
    // The key of owner 41 matches a stored right, so the delete is really tried; its failure comes
    // back as False and the row stays.
    EXPECT_FALSE(DeleteZugriffsRechtRecs('1', Id11(41)));
    EXPECT_EQ(keys(LvDb.get()).size(), 2u);
}

// ---- The clear password is written nowhere ----

// Every file below `dir` whose bytes hold `needle`.
std::vector<std::string> FilesHolding(const std::string& dir, const std::string& needle) {
    // Reads each file whole, in binary, and searches its bytes, so text inside records is found as
    // well as text in logs. `needle` must not be empty, or each regular file would count as a hit.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// Works on real files where the other tests use fakes, since the point is what reaches the disk.
// It sets a password, has another one refused, closes the databases and then searches files, log
// lines, messages and delete findings for the clear text.
TEST(StaffOnFiles, TheClearPasswordIsWrittenNowhere) {
    const std::string clear = "Sehr#Geheim2025";
    stddbtest::StdDbHost host;
    InstallTableClasses(host.tables.Registry.get());
    const std::string windows = host.dir + "windows", temp = host.dir + "temp";
    std::filesystem::create_directories(windows);
    std::filesystem::create_directories(temp);
    const char* previousWindows = std::getenv("NIM_WINDOWS_DIR");
    const char* previousTemp = std::getenv("NIM_TEMP_DIR");
    // The values are copied before setenv replaces them. From then on the two pointers serve only
    // to tell a variable that was set from one that was not.
    const std::string savedWindows = previousWindows ? previousWindows : "", savedTemp = previousTemp ? previousTemp : "";
    setenv("NIM_WINDOWS_DIR", windows.c_str(), 1);
    // The temporary folder is placed below host.dir, as is the Windows folder, so that one search
    // from host.dir covers both together with the data files.
    setenv("NIM_TEMP_DIR", temp.c_str(), 1);
    WriteFile(windows + "/" + kAesKeyFile, kCipherSetting);
    std::vector<TDeleteFinding> findings;
    TDeleteFindingHook oldFindings = SetDeleteFindingHook([&](const TDeleteFinding& f) { findings.push_back(f); });
    TSysNimUser asking;
    asking.SetId(7);
    TCurrentUserHook oldUser = SetCurrentUserHook([&] { return &asking; });
    {
        TStdDbPtr db = host.Open();
        TStdTBPtr table(new TTbMitarbeiter(db->Interface(), 'A', kControDbRecLen, sizeof(t_Mitarbeiter_3300)));
        auto& staff = static_cast<TTbMitarbeiter&>(*table);
        t_Mitarbeiter_3300 m;
        staff.InitRec(&m);
        m.ID = 7;
        m.Nr = 1;
        m.Name = "anna";
        staff.UpDateRec(&m, '1', Id11(7));
        // The same record is used for the second row: it gets a new id, number and name, and both
        // rows start with the enciphered empty password.
        m.ID = 9;
        m.Nr = 2;
        m.Name = "bert";
        staff.UpDateRec(&m, '1', Id11(9));
        const TStoredPassword stored = TTbMitarbeiter::EncodePassword(clear);
        ASSERT_TRUE(staff.SetPassword(7, stored));
        EXPECT_FALSE(staff.SetPassword(9, stored));  // refused: logged, without the password
        // Writes the changes out before a second database object opens the same files; the read
        // below is to see the file and not the first object's memory.
        db->Flush();

        // Read back from the file: the stored form, compared as it is, and its text.
        TStdDbPtr again = host.Open();
        TStdTBPtr reader(new TTbMitarbeiter(again->Interface(), 'A', kControDbRecLen, sizeof(t_Mitarbeiter_3300)));
        t_Mitarbeiter_3300 back;
        reader->InitRec(&back);
        ASSERT_EQ(reader->GetRec(&back, '1', Id11(7)), 0);
        EXPECT_TRUE(TTbMitarbeiter::IsPasswordEqual(TTbMitarbeiter::PasswordOf(back), stored));
        EXPECT_EQ(TTbMitarbeiter::DecodePassword(TTbMitarbeiter::PasswordOf(back)), clear);
        TStrings list;
        static_cast<TTbMitarbeiter&>(*reader).GetMitarbeiterList(&list);
        // The three fixed entries and the two members stored above.
        ASSERT_EQ(list.size(), 5u);
        // The tables go before the databases they work on are closed, and both databases are
        // closed before the search, so that it sees the files in their final state.
        reader.reset();
        table.reset();
        again->DbClose(true);
        db->DbClose(true);
    }
    // Files of the data folder, the Windows folder and the temporary folder; logs and messages.
    for (const std::string& needle : {clear, Utf8ToUtf16LE(clear), clear.substr(0, 8)}) {
        EXPECT_TRUE(FilesHolding(host.dir, needle).empty());
        for (const std::string& line : host.tables.Host->DebugLines) EXPECT_EQ(line.find(needle), std::string::npos) << line;
        for (const std::string& message : host.tables.HookMessages) EXPECT_EQ(message.find(needle), std::string::npos);
        for (const TDeleteFinding& f : findings) EXPECT_EQ(f.Key.find(needle), std::string::npos);
    }
    EXPECT_FALSE(host.tables.Host->DebugLines.empty());  // the refusal was logged
    // The names are stored unenciphered, so this search has to find one. Without it, a search that
    // looked in the wrong folder or read nothing would pass the checks above.
    ASSERT_FALSE(FilesHolding(host.dir, "anna").empty()) << "the scan reads the files the test wrote";
    // Both hooks refer to local variables of this test and must be replaced before those end.
    SetCurrentUserHook(std::move(oldUser));
    SetDeleteFindingHook(std::move(oldFindings));
    if (previousWindows)
        setenv("NIM_WINDOWS_DIR", savedWindows.c_str(), 1);
    else
        unsetenv("NIM_WINDOWS_DIR");
    if (previousTemp)
        setenv("NIM_TEMP_DIR", savedTemp.c_str(), 1);
    else
        unsetenv("NIM_TEMP_DIR");
}

}  // namespace
