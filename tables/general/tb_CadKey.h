#pragma once
// CAD keys of the building-element database (letter D): texts of any length that begin with the
// name of a CAD project, optionally followed by "|" and further text. The stored record is the
// 56-byte fixed part followed by Laenge bytes of text; a caller's record (t_CadKey, 64 bytes)
// holds a pointer to a zero-terminated copy of the text instead, which it owns (FreeRecord). The
// variable-length record is the framework's (TVarTail): a stored length is never trusted beyond
// the bytes the record holds.
//   index '1' (11): Id

#include "tables/SpecTable.h"

#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)
#define t_CadKey_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Id, TDbEntityId)        \
    X(R, FIELD, 52, Laenge, int32_t)        \
    X(R, NOTI, 56, Text, char*)
struct t_CadKey {
    NIM_FIELDS(t_CadKey_FIELDS)
};
NIM_LAYOUT(t_CadKey, 64, t_CadKey_FIELDS)
#pragma pack(pop)

// The stored part before the text.
inline constexpr int kCadKeyFixedLen = 56;
// The separator between a CAD project name and the rest of a key text.
inline constexpr char kCadNameSeparator = '|';
// The extension a CAD project name loses.
inline constexpr const char* kCadProjectExtension = ".S12";

inline constexpr TGUID IID_INimCadKeyRecord{0xD1A073CF, 0xA7FE, 0x4794, {0xA1, 0x3B, 0xBF, 0x2B, 0x15, 0xC2, 0xC0, 0xBF}};

class TTbCadKey : public TSpecTableClass<TTbCadKey> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // A new key whose text is the CAD project name (normalised), with a new id; nothing for "".
    void AddCADProjectName(const std::string& cadProjectName);
    // Deletes every key of the CAD project (names compared without regard to case); a failed
    // delete does not stop the others. Keys that could not be read delete nothing (LastError).
    void DeleteCADProjectName(const std::string& cadProjectName);
    // Every key of the CAD project `fromName` gets `toName` as its name, the rest of its text
    // kept; nothing when a name is empty or both are the same. Keys that could not be collected
    // rename nothing; a key that could not be read stops the renaming there (LastError says why),
    // a key gone meanwhile is passed.
    void ReplaceCADProjectName(const std::string& fromName, const std::string& toName);
    // The index-'1' keys of the CAD project `name` (already normalised, UTF-8); none when the
    // keys could not all be read (ReadFailed, LastError its status).
    std::vector<std::string> KeysOfCADProject(const std::string& name);
};

// The name without the extension ".S12" (in any letter case); any other name as it is.
std::string NormalizeCADProjectName(std::string_view name);
// The CAD project name of a key text: the part before the first "|".
std::string_view CADProjectNameOf(std::string_view keyText);

// The text of a caller's record, and a text into one.
std::string TextOf(const t_CadKey& key);
void SetText(t_CadKey& key, std::string_view text);
