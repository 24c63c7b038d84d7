#pragma once
// The user the program runs for: id, number, names, stored password, rights, group, account id
// and contact texts. The system information holds one; the host fills it from a staff record.

#include "dbkernel/YTypen.h"
#include "platform/message_manager.h"

#include <cstdint>
#include <functional>
#include <string>

class TSysNimUser;
using TUserNotifyEvent = std::function<void(TSysNimUser* sender)>;

inline constexpr const char* kStandardUserName = "Standard User";

class TSysNimUser {
public:
    TSysNimUser() { Reset(); }
    virtual ~TSysNimUser() = default;
    TSysNimUser(const TSysNimUser&) = delete;
    TSysNimUser& operator=(const TSysNimUser&) = delete;

    // Back to the default user ("Standard User", id and number -1, no rights), firing no event.
    void Reset();

    const std::string& Name() const { return FName; }
    // Fires OnNameChanged when the text differs (exact comparison).
    void SetName(const std::string& value);
    int32_t Id() const { return FId; }
    // Fires OnIdChanged when the id differs.
    void SetId(int32_t value);
    int32_t Number() const { return FNumber; }
    void SetNumber(int32_t value) { FNumber = value; }
    const TSid& SID() const { return FSID; }
    void SetSID(const TSid& value) { FSID = value; }
    const t_Gruppe& Group() const { return FGroup; }
    void SetGroup(const t_Gruppe& value) { FGroup = value; }
    // The stored, enciphered form of the staff record.
    const TNimPassword& Password() const { return FPassword; }
    void SetPassword(const TNimPassword& value);
    // IsAdmin or IsSuperUser.
    bool IsAdmin() const { return FIsAdmin || IsSuperUser; }
    void SetIsAdmin(bool value) { FIsAdmin = value; }

    // Copies identity, password and contact texts; rights flags, IsLoggedIn and Group stay.
    void Assign(const TSysNimUser& user);
    // The same from a staff record.
    void Assign(const t_Mitarbeiter_3300& staff);
    // Sends a TUserChangedMessage for this user through the default message manager.
    void NotifyChanges();

    bool IsLoggedIn = false;
    bool IsSuperUser = false;
    bool RequestPasswordReset = false;
    std::string LastName, Title, FirstName;
    std::string Kuerzel, Abteilung, Telefon, email, Bemerkung, Strasse, PlzOrt;
    TUserNotifyEvent OnNameChanged;
    TUserNotifyEvent OnIdChanged;

protected:
    virtual void DoIdChanged();
    virtual void DoNameChanged();

private:
    std::string FName;
    int32_t FId = -1;
    TNimPassword FPassword{};
    bool FIsAdmin = false;
    int32_t FNumber = -1;
    t_Gruppe FGroup{};
    TSid FSID{};
};

// The current user changed; sender and value are the user.
class TUserChangedMessage : public TObjectMessage<TSysNimUser> {
public:
    using TObjectMessage<TSysNimUser>::TObjectMessage;
};
