/*
 * Holds the data of one user and copies it from another user or from a staff record. Id and name
 * go through setters that call the virtual change methods, and these call the assigned handlers;
 * the other fields change silently. Reset writes the fields directly and so bypasses the handlers.
 */
#include "config/VXNimUser.h"

#include <cstring>

void TSysNimUser::Reset() {
    IsLoggedIn = false;
    FIsAdmin = false;
    IsSuperUser = false;
    RequestPasswordReset = false;
    FId = -1;
    FNumber = -1;
    FName = kStandardUserName;
    for (std::string* text : {&Title, &FirstName, &LastName, &Kuerzel, &Abteilung, &Telefon, &email, &Bemerkung,
                              &Strasse, &PlzOrt})
        text->clear();
    std::memset(&FPassword, 0, sizeof FPassword);
    std::memset(static_cast<void*>(&FGroup), 0, sizeof FGroup);
    std::memset(static_cast<void*>(&FSID), 0, sizeof FSID);
}

void TSysNimUser::SetName(const std::string& value) {
    if (value == FName) return;
    FName = value;
    DoNameChanged();
}

void TSysNimUser::SetId(int32_t value) {
    if (value == FId) return;
    FId = value;
    DoIdChanged();
}

void TSysNimUser::SetPassword(const TNimPassword& value) { std::memcpy(&FPassword, &value, sizeof FPassword); }

void TSysNimUser::DoIdChanged() {
    if (OnIdChanged) OnIdChanged(this);
}

void TSysNimUser::DoNameChanged() {
    if (OnNameChanged) OnNameChanged(this);
}

void TSysNimUser::Assign(const TSysNimUser& user) {
    // A handler for the id runs here, while name, number and contact texts are still the former
    // user's. The name handler runs later, with id and number new but the contact texts old.
    SetId(user.Id());
    SetSID(user.SID());
    SetPassword(user.Password());
    RequestPasswordReset = user.RequestPasswordReset;
    SetNumber(user.Number());
    SetName(user.Name());
    Title = user.Title;
    FirstName = user.FirstName;
    LastName = user.LastName;
    Kuerzel = user.Kuerzel;
    Abteilung = user.Abteilung;
    Telefon = user.Telefon;
    email = user.email;
    Bemerkung = user.Bemerkung;
    Strasse = user.Strasse;
    PlzOrt = user.PlzOrt;
}

void TSysNimUser::Assign(const t_Mitarbeiter_3300& staff) {
    SetId(staff.ID);
    TSid sid;
    // Copies byte by byte, so the record's field must hold at least sizeof sid bytes in the same
    // layout.
    std::memcpy(static_cast<void*>(&sid), &staff.SID, sizeof sid);
    SetSID(sid);
    std::memcpy(&FPassword, &staff.Password, sizeof FPassword);
    SetNumber(staff.Nr);
    SetName(staff.Name.Str());
    Title = staff.Titel.Str();
    FirstName = staff.Vorname.Str();
    LastName = staff.Nachname.Str();
    Kuerzel = staff.Kuerzel.Str();
    Abteilung = staff.Abteilung.Str();
    Telefon = staff.Telefon.Str();
    email = staff.email.Str();
    Bemerkung = staff.Bemerkung.Str();
    Strasse = staff.Strasse.Str();
    PlzOrt = staff.PLZ_Ort.Str();
}

// Neither Assign nor the setters send this message; a caller sends it once its changes are
// complete.
void TSysNimUser::NotifyChanges() { TMessageManager::DefaultManager().SendMessage(this, TUserChangedMessage(this)); }
