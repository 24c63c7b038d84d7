#pragma once
// Payment forms of the accounting database (N): one row per form file of the machine's form
// folder, with its type, payment kind, running number, base name and title. Record t_Formular
// (136 bytes).
//   index '1' (11): ID
//   index '2' (8):  TYP (1) + ART (1) + running number (6, Word)
// The table fills itself from the form files ("*.Y*") when it is empty (InitTable).

#include "tables/SpecTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)
#define t_Formular_FIELDS(X, R)             \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, ID, TDbEntityId)        \
    X(R, FIELD, 52, TYP, char)              \
    X(R, FIELD, 53, ART, char)              \
    X(R, FIELD, 54, Nr, uint16_t)           \
    X(R, NOTI, 56, Datei, TShortString<8>)  \
    X(R, NOTI, 65, Titel, TShortString<70>)
struct t_Formular {
    NIM_FIELDS(t_Formular_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Formular)
};
NIM_LAYOUT(t_Formular, 136, t_Formular_FIELDS)
#pragma pack(pop)

inline constexpr TGUID IID_INimFormularRecord{0x5C0E27A1, 0x3B7D, 0x4F52, {0x9A, 0x61, 0x0E, 0x44, 0xC2, 0x8D, 0x17, 0xB3}};

// The title of a form file stands in its first bytes: read this many, a title only when exactly
// kFormHeadLength or kFormHeadShortLength came.
inline constexpr size_t kFormHeadLength = 158;
inline constexpr size_t kFormHeadShortLength = 154;

// What InitTable met in the form folder that gave no title or no row.
struct TFormFileReport {
    std::string File;  // the file's name in the folder (kFormTableUnread: the folder)
    std::string What;  // one of the kForm... texts
    int Status = 0;    // kFormTableUnread: the status of the read that failed
};
inline constexpr const char* kFormUnreadable = "cannot be read: row without title";
inline constexpr const char* kFormNoTitle = "first bytes are not a title: row without title";
inline constexpr const char* kFormLinkOutside = "link out of the form folder: passed";
inline constexpr const char* kFormNotAFile = "not a file: passed";
inline constexpr const char* kFormShortExtension = "extension too short: no row";
inline constexpr const char* kFormWriteFailed = "row not written";
inline constexpr const char* kFormTableUnread = "the table's rows could not be read: no form is taken in";

class TTbFormular : public TSpecTableClass<TTbFormular> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // Fills an empty table from the form files of the machine's form folder ("FormularDirectory");
    // a table holding a row stays as it is, and so does one whose rows could not be read
    // (reported, kFormTableUnread). What was passed or left without title is reported
    // (debug log) and returned.
    std::vector<TFormFileReport> InitTable();
    // The same from the files of `folder`.
    std::vector<TFormFileReport> InitTableFrom(const std::string& folder);
};

// The title in the first bytes of a form file (`head` as read): only for exactly 158 or 154
// bytes; UTF-16 from byte 4 when the first two 16-bit words are both 2, else the 8-bit text from
// byte 0; up to the first zero character, cut to 70 characters, in Windows-1252. False when the
// bytes hold no title.
bool FormTitleOf(std::string_view head, std::string& title);
// Whether a file name matches "*.Y*" (a dot followed by 'Y' or 'y').
bool IsFormFileName(std::string_view name);
