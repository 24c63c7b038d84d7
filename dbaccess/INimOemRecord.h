#pragma once
// The branding record the host supplies: what a branding shows (product and company names,
// addresses, folder names, pictures) and which program of the family the build presents itself as.
// The host implements it; the library only fills it through the branding-record loader, which uses
// the faces below. Short strings are at most kOemShortStringLength characters in the system code
// page; the record keeps what it is given and reads back what it kept.

#include "dbaccess/INimRecord.h"

#include <cstdint>
#include <string>

inline constexpr TGUID IID_INimOemRecord{0xE89DF482, 0xFE6B, 0x43F0, {0x8D, 0x9D, 0xB5, 0xE9, 0x08, 0xA7, 0xEC, 0x54}};

inline constexpr size_t kOemShortStringLength = 255;
inline constexpr int kOemProductNameCount = 5;

class INimOemRecord : public virtual INimRecord {
public:
    // The field fed by line `line` (counted from 0) of the stored record: lines 1 to 31, 33 to 39
    // and 42 each have one.
    virtual void SetLineField(int line, const std::string& value) = 0;
    virtual std::string GetLineField(int line) = 0;
    // The flag that is set once the line-10 field has been stored.
    virtual void SetLine10Stored(bool value) = 0;

    virtual void SetModulName(const std::string& value) = 0;
    virtual std::string GetModulName() = 0;
    virtual void SetProgramKind(uint8_t value) = 0;  // a t_Modul ordinal
    // Product names 1 to kOemProductNameCount.
    virtual void SetProductName(int index, const std::string& value) = 0;
    virtual std::string GetProductName(int index) = 0;
    virtual void SetCurrentProductName(const std::string& value) = 0;
    virtual void SetMaker(const std::string& value) = 0;

    // A new start-up picture whose bitmap is loaded from `bitmap` (the bytes of a bitmap resource).
    virtual void SetStartupPicture(const std::string& bitmap) = 0;
    // Whether the record offers a logo picture, and loading that picture's bitmap.
    virtual bool HasLogoPicture() = 0;
    virtual void LoadLogoBitmap(const std::string& bitmap) = 0;
};
