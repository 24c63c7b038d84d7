/*
 * Checks a user object in memory: its starting values, admin rights, change events, copying and
 * the broadcast of a change. StaffRecord supplies a filled staff record, and Count attaches
 * counters to a user's two events, so a test can compare which values arrived with how often that
 * was announced. Counters have to be attached before the change under test, since they see only
 * what fires afterwards.
 */
#include "config/VXNimUser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct EventCounts {
    int Names = 0;
    int Ids = 0;
};

// The handlers keep a reference to the counters, so those must stay alive as long as the user can
// still fire.
void Count(TSysNimUser& user, EventCounts& counts) {
    user.OnNameChanged = [&counts](TSysNimUser*) { ++counts.Names; };
    user.OnIdChanged = [&counts](TSysNimUser*) { ++counts.Ids; };
}

t_Mitarbeiter_3300 StaffRecord() {
    t_Mitarbeiter_3300 staff;
    // Clears the whole record first, so fields not set below hold zeros instead of leftovers from
    // the stack.
    std::memset(static_cast<void*>(&staff), 0, sizeof staff);
    staff.ID = 42;
    staff.Nr = 7;
    staff.Name.Assign("Anna");
    staff.Titel.Assign("Dr.");
    staff.Vorname.Assign("Anna");
    staff.Nachname.Assign("M\xFCller");  // Windows-1252, kept as stored
    staff.Kuerzel.Assign("AM");
    staff.Abteilung.Assign("Bau");
    staff.Telefon.Assign("0711");
    staff.email.Assign("a@b.de");
    staff.Bemerkung.Assign("note");
    staff.Strasse.Assign("Weg 1");
    staff.PLZ_Ort.Assign("70173 Stuttgart");
    // Gives each SID byte its own value, 1 to 28, so a shifted or shortened copy shows; byte 27
    // holds 28, which a later test looks up.
    for (int i = 0; i < 28; ++i) reinterpret_cast<uint8_t*>(&staff.SID)[i] = static_cast<uint8_t>(i + 1);
    // The array's other 30 units are zero, and the copy below takes all 32.
    char16_t password[32] = {u'x', u'y'};
    std::memcpy(&staff.Password, password, sizeof password);
    return staff;
}

}  // namespace

TEST(SysNimUser, StartsAsTheStandardUserWithoutRights) {
    TSysNimUser user;
    EXPECT_EQ(user.Name(), "Standard User");
    EXPECT_EQ(user.Id(), -1);
    EXPECT_EQ(user.Number(), -1);
    EXPECT_FALSE(user.IsAdmin());
    EXPECT_FALSE(user.IsLoggedIn);
    EXPECT_EQ(user.SID(), TSid{});
}

TEST(SysNimUser, SuperUserCountsAsAdminWithoutSettingTheAdminFlag) {
    TSysNimUser user;
    user.IsSuperUser = true;
    EXPECT_TRUE(user.IsAdmin());
    user.IsSuperUser = false;
    EXPECT_FALSE(user.IsAdmin());  // the admin flag itself stayed off
}

TEST(SysNimUser, EventsFireOnlyForRealChanges) {
    TSysNimUser user;
    EventCounts counts;
    Count(user, counts);
    user.SetName("Standard User");
    user.SetId(-1);
    EXPECT_EQ(counts.Names, 0);
    EXPECT_EQ(counts.Ids, 0);
    user.SetName("standard user");  // exact comparison: other case is a change
    user.SetId(5);
    EXPECT_EQ(counts.Names, 1);
    EXPECT_EQ(counts.Ids, 1);

    // A second user with equal name and id: copying it changes neither value, so the counters stay
    // at 1.
    TSysNimUser same;
    same.SetName("standard user");
    same.SetId(5);
    user.Assign(same);
    EXPECT_EQ(counts.Names, 1);
    EXPECT_EQ(counts.Ids, 1);

    user.Reset();  // id and name change, silently
    EXPECT_EQ(user.Name(), "Standard User");
    EXPECT_EQ(counts.Names, 1);
    EXPECT_EQ(counts.Ids, 1);
}

TEST(SysNimUser, AssignFromAUserKeepsRightsLoginAndGroup) {
    TSysNimUser target;
    target.SetIsAdmin(true);
    target.IsLoggedIn = true;
    t_Gruppe group{};
    group.ID = 3;
    target.SetGroup(group);

    TSysNimUser source;
    source.Assign(StaffRecord());
    // Set on the source only: this flag must stay behind, while the reset request on the next line
    // is copied.
    source.IsSuperUser = true;
    source.RequestPasswordReset = true;
    target.Assign(source);

    EXPECT_EQ(target.Name(), "Anna");
    EXPECT_EQ(target.Id(), 42);
    EXPECT_EQ(target.Number(), 7);
    EXPECT_EQ(target.PlzOrt, "70173 Stuttgart");
    EXPECT_TRUE(target.RequestPasswordReset);
    EXPECT_EQ(std::memcmp(target.Password(), source.Password(), sizeof(TNimPassword)), 0);
    EXPECT_EQ(target.SID(), source.SID());
    EXPECT_TRUE(target.IsLoggedIn);
    EXPECT_FALSE(target.IsSuperUser);
    // With IsSuperUser false, only the admin flag set at the start can make this true, so Assign
    // left that flag alone.
    EXPECT_TRUE(target.IsAdmin());
    EXPECT_EQ(target.Group().ID, 3);
}

TEST(SysNimUser, AssignFromAStaffRecordTakesEveryTextAndFiresOnce) {
    TSysNimUser user;
    EventCounts counts;
    Count(user, counts);
    const t_Mitarbeiter_3300 staff = StaffRecord();
    user.Assign(staff);
    EXPECT_EQ(counts.Names, 1);
    EXPECT_EQ(counts.Ids, 1);
    EXPECT_EQ(user.Title, "Dr.");
    EXPECT_EQ(user.FirstName, "Anna");
    EXPECT_EQ(user.LastName, "M\xFCller");
    EXPECT_EQ(user.Kuerzel, "AM");
    EXPECT_EQ(user.Abteilung, "Bau");
    EXPECT_EQ(user.Telefon, "0711");
    EXPECT_EQ(user.email, "a@b.de");
    EXPECT_EQ(user.Bemerkung, "note");
    EXPECT_EQ(user.Strasse, "Weg 1");
    EXPECT_EQ(user.Password()[1], u'y');
    EXPECT_EQ(user.SID().Bytes[27], 28);
}

TEST(SysNimUser, NotifyChangesReachesSubscribersWithTheUser) {
    TSysNimUser user;
    const void* sender = nullptr;
    TSysNimUser* carried = nullptr;
    int id = TMessageManager::DefaultManager().SubscribeToMessage<TUserChangedMessage>(
        [&](const void* s, const TUserChangedMessage& m) {
            sender = s;
            carried = m.Value();
        });
    user.NotifyChanges();
    // The handler writes to locals of this test, so it has to leave the shared manager before they
    // go out of scope.
    TMessageManager::DefaultManager().Unsubscribe(id);
    EXPECT_EQ(sender, &user);
    EXPECT_EQ(carried, &user);
}
