#pragma once
// The two fixed-layout files in which project folders kept their settings before "ObjectData.Ini":
// "OBJEKT.DAT" (707 bytes) and its extension "OBJEKTEX.DAT" (t_OldObjektEx, 1672 bytes). Both are
// little-endian and packed; strings are a length byte and Windows-1252 characters. They are read
// once, when a folder is converted, and their backup "OBJEKT.bak" is retired at the next load.

#include "dbkernel/RecordLayout.h"

#include <cstdint>
#include <string>

inline constexpr const char* kOldObjektFileName = "OBJEKT.DAT";
inline constexpr const char* kOldObjektExFileName = "OBJEKTEX.DAT";
inline constexpr const char* kConvertedBackupExt = ".bak";  // OBJEKT.DAT once converted
inline constexpr const char* kRetiredBackupExt = ".~dat";   // that backup once retired

// What a short "OBJEKT.DAT" still yields: the first three fields from 184 bytes, all but the logo
// from 704 bytes, everything from 707 bytes.
inline constexpr size_t kOldObjektHeadSize = 184;
inline constexpr size_t kOldObjektNoLogoSize = 704;

// Host texts of the log lines about a backup that could not be moved or did not belong.
inline constexpr int kBackupMoveFailedTextId = 62600;
inline constexpr int kBackupFilesTextId = 62601;

#pragma pack(push, 1)

#define t_OldObjekt_FIELDS(X, R)                                 \
    X(R, NOTI, 0, Reserve1, TRawBytes<7>)                        \
    X(R, FIELD, 7, Description, TShortString<59>)                \
    X(R, FIELD, 67, Auftraggeber, TShortString<65>)              \
    X(R, FIELD, 133, Brutto, TBoolean)                           \
    X(R, NOTI, 134, Reserve2, TRawBytes<50>)                     \
    X(R, FIELD, 184, AktuelleKostenAusLVs, double)               \
    X(R, FIELD, 192, BGF, double)                                \
    X(R, FIELD, 200, BRI, double)                                \
    X(R, FIELD, 208, Identifier, TShortString<20>)               \
    X(R, FIELD, 229, PjTyp, char)                                \
    X(R, FIELD, 230, bUseAliasList, TBoolean)                    \
    X(R, FIELD, 231, UseLongKT, uint8_t)                         \
    X(R, FIELD, 232, CadInterface, uint8_t)                      \
    X(R, FIELD, 233, REBVersion, int16_t)                        \
    X(R, FIELD, 235, Ausgelagert, TBoolean)                      \
    X(R, FIELD, 236, ReadOnly, TBoolean)                         \
    X(R, FIELD, 237, CadVersion, uint8_t)                        \
    X(R, FIELD, 238, REBAutoIstGleich, TBoolean)                 \
    X(R, FIELD, 239, GBBVersion, uint8_t)                        \
    X(R, NOTI, 240, Reserve3, TRawBytes<13>)                     \
    X(R, FIELD, 253, KurzerProjectAbsender, TShortString<97>)    \
    X(R, FIELD, 351, RundenWaehrung, TBoolean)                   \
    X(R, NOTI, 352, Reserve4, TRawBytes<87>)                     \
    X(R, FIELD, 439, PrintOptionPB, std::array<TBoolean, 14>)                \
    X(R, NOTI, 453, Reserve5, TRawBytes<18>)                     \
    X(R, FIELD, 471, PrintOptionKE, std::array<TBoolean, 16>)                \
    X(R, FIELD, 487, PrintOptionAV, std::array<TBoolean, 23>)                \
    X(R, NOTI, 510, Reserve6, TRawBytes<25>)                     \
    X(R, FIELD, 535, Runden, TBoolean)                           \
    X(R, NOTI, 536, Reserve7, TRawBytes<1>)                      \
    X(R, FIELD, 537, REBAdressenDrucken, TBoolean)               \
    X(R, FIELD, 538, WBbezeichnungDrucken, TBoolean)             \
    X(R, FIELD, 539, GAEB90Konform, TBoolean)                    \
    X(R, NOTI, 540, Reserve8, TRawBytes<83>)                     \
    X(R, FIELD, 623, Mwst, double)                               \
    X(R, NOTI, 631, Reserve9, TRawBytes<34>)                     \
    X(R, FIELD, 665, Baukostenindex, double)                     \
    X(R, FIELD, 673, Version, uint8_t)                           \
    X(R, NOTI, 674, Reserve10, TRawBytes<9>)                     \
    X(R, FIELD, 683, OeNormKonform, TBoolean)                    \
    X(R, FIELD, 684, MultiUserAccess, TBoolean)                  \
    X(R, FIELD, 685, Waehrung, TShortString<13>)                 \
    X(R, FIELD, 699, ID, int32_t)                                \
    X(R, FIELD, 703, ProjectDruckLogo, int32_t)

// "OBJEKT.DAT".
struct t_OldObjekt {
    NIM_FIELDS(t_OldObjekt_FIELDS)
};

// The location block inside t_OldObjektEx.
#define t_OldLage_FIELDS(X, R)                  \
    X(R, FIELD, 0, Grundbuch, TShortString<80>) \
    X(R, NOTI, 81, Pad1, TRawBytes<1>)          \
    X(R, FIELD, 82, Band, int16_t)              \
    X(R, FIELD, 84, Blatt, int16_t)             \
    X(R, FIELD, 86, LNr, int16_t)               \
    X(R, FIELD, 88, Flur, int16_t)              \
    X(R, FIELD, 90, FlurStueck, TShortString<80>) \
    X(R, FIELD, 171, Bezeichnung, TShortString<80>) \
    X(R, NOTI, 252, Pad2, TRawBytes<4>)         \
    X(R, FIELD, 256, Flaeche, double)

struct t_OldLage {
    NIM_FIELDS(t_OldLage_FIELDS)
};

#define t_OldObjektEx_FIELDS(X, R)                                \
    X(R, FIELD, 0, BasisWaehrung, uint16_t)                       \
    X(R, FIELD, 2, AnzeigeWaehrung, uint16_t)                     \
    X(R, NOTI, 4, Pad1, TRawBytes<4>)                             \
    X(R, FIELD, 8, Waehrungsfaktor, double)                       \
    X(R, FIELD, 16, WaehrungsGenauigkeit, uint8_t)                \
    X(R, NOTI, 17, Pad2, TRawBytes<3>)                            \
    X(R, FIELD, 20, BeschreibungsOffset, int32_t)                 \
    X(R, FIELD, 24, Lage, t_OldLage)                              \
    X(R, FIELD, 288, LktFormat, TShortString<30>)                 \
    X(R, FIELD, 319, BTFormat, TShortString<30>)                  \
    X(R, FIELD, 350, OZFormat, TShortString<30>)                  \
    X(R, NOTI, 381, Pad3, TRawBytes<1>)                           \
    X(R, FIELD, 382, xLktSchrittweite, int16_t)                   \
    X(R, FIELD, 384, xBTSchrittweite, int16_t)                    \
    X(R, FIELD, 386, xOZSchrittweite, int16_t)                    \
    X(R, FIELD, 388, goREB, TBoolean)                             \
    X(R, FIELD, 389, useKatCode, TBoolean)                        \
    X(R, FIELD, 390, useKatOZ, TBoolean)                          \
    X(R, NOTI, 391, Pad4, TRawBytes<1>)                           \
    X(R, FIELD, 392, IdAdrAuftraggeber, int32_t)                  \
    X(R, FIELD, 396, IdAdrProjekt, int32_t)                       \
    X(R, FIELD, 400, AutoCalc, TBoolean)                          \
    X(R, FIELD, 401, StammProjektDirectory, TShortString<254>)    \
    X(R, FIELD, 656, KzAdrAuftraggeber, uint16_t)                 \
    X(R, FIELD, 658, KzAdrProjekt, uint16_t)                      \
    X(R, FIELD, 660, KatalogDirectory, TShortString<251>)         \
    X(R, FIELD, 912, TolvyMengenRunden, TBoolean)                 \
    X(R, FIELD, 913, AlleCadVariableEinsetzen, TBoolean)          \
    X(R, FIELD, 914, NurProjektVariable, TBoolean)                \
    X(R, FIELD, 915, AdvancedCalculation, TBoolean)               \
    X(R, FIELD, 916, KatOZFormat, TShortString<30>)               \
    X(R, NOTI, 947, Pad5, TRawBytes<1>)                           \
    X(R, FIELD, 948, LktSchrittweiteGT, std::array<int16_t, 10>)              \
    X(R, FIELD, 968, BTSchrittweiteGT, std::array<int16_t, 10>)               \
    X(R, FIELD, 988, OZSchrittweiteGT, std::array<int16_t, 10>)               \
    X(R, FIELD, 1008, KatOZSchrittweiteGT, std::array<int16_t, 10>)           \
    X(R, FIELD, 1028, LktAutoNumGT, std::array<uint8_t, 10>)                  \
    X(R, FIELD, 1038, BTAutoNumGT, std::array<uint8_t, 10>)                   \
    X(R, FIELD, 1048, OZAutoNumGT, std::array<uint8_t, 10>)                   \
    X(R, FIELD, 1058, KatOZAutoNumGT, std::array<uint8_t, 10>)                \
    X(R, FIELD, 1068, Sprache, int16_t)                           \
    X(R, NOTI, 1070, Pad6, TRawBytes<2>)                          \
    X(R, FIELD, 1072, GBBDeckungsbeitragProz, double)             \
    X(R, FIELD, 1080, IdWaehrung, int16_t)                        \
    X(R, FIELD, 1082, Baustelle, TShortString<80>)                \
    X(R, FIELD, 1163, Statiker, TShortString<80>)                 \
    X(R, FIELD, 1244, Fachingenieur, TShortString<80>)            \
    X(R, NOTI, 1325, Pad7, TRawBytes<1>)                          \
    X(R, FIELD, 1326, SecondSprache, int16_t)                     \
    X(R, FIELD, 1328, Phasenbezeichnung, TShortString<80>)        \
    X(R, FIELD, 1409, Betraege, std::array<t_WaeBetrag, 12>)                  \
    X(R, NOTI, 1529, Pad8, TRawBytes<7>)                          \
    X(R, FIELD, 1536, BGF, double)                                \
    X(R, FIELD, 1544, BRI, double)                                \
    X(R, NOTI, 1552, LktGTFormular, TRawBytes<80>)                \
    X(R, FIELD, 1632, LktGTFormularAuto, std::array<uint8_t, 10>)             \
    X(R, NOTI, 1642, Pad9, TRawBytes<2>)                          \
    X(R, FIELD, 1644, PhaseDate, int32_t)                         \
    X(R, FIELD, 1648, PhaseTime, int32_t)                         \
    X(R, FIELD, 1652, QuickCalc, TBoolean)                        \
    X(R, FIELD, 1653, LastProgramVersion, TShortString<12>)       \
    X(R, NOTI, 1666, Pad10, TRawBytes<6>)

// "OBJEKTEX.DAT". The twelve amounts in stored order: LktGesamt, BTGesamt, LVAktuell, LvBudget,
// LvSchaetzSum, LVVergabeSum, LVNachtragsSum, LVZahlungsSum, LVPrognose, LVGepruefteSum,
// LVAbgerechnet, LVAngebotsSum.
struct t_OldObjektEx {
    NIM_FIELDS(t_OldObjektEx_FIELDS)
};

#pragma pack(pop)

NIM_LAYOUT(t_OldObjekt, 707, t_OldObjekt_FIELDS)
NIM_LAYOUT(t_OldLage, 264, t_OldLage_FIELDS)
NIM_LAYOUT(t_OldObjektEx, 1672, t_OldObjektEx_FIELDS)

// The project number (offset 208) of the old record in `readFileName` with the extension ".bak"
// equals the "Object" of section "Common" in the folder's "ObjectData.Ini", ASCII case ignored.
// False when either cannot be read.
bool BackupBelongsToProject(const std::string& readFileName);

// Run before a project folder's settings are read: when "ObjectData.Ini" and the backup of a
// converted "OBJEKT.DAT" are both there, the backup is retired (renamed to ".~dat", replacing an
// older one). The settings file is never replaced from the backup; a backup of another project
// and a failed move are logged. Raises nothing.
void RetireConversionBackup(const std::string& readFileName);
