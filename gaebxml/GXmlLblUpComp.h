#pragma once
// The labels of a bill's unit-price components (GAEB elements LblUPComp1 to LblUPComp6 of the BoQ
// information): the label item, its list, the brokers that read them from a GAEB file, and the
// broker that reads them from and writes them to the texts table.
//
// Stored form: one row of the texts table per label, keyed (index '1') by the bill's id, the
// label's position as the digit "1" to "6", the language and the component type:
//   IdBezug = bill id, KzBezug = position, IdLang = language, Zeile = type, Text = label

#include "gaebxml/GXmlPattern.h"

#include <cstdint>
#include <string>
#include <string_view>

class IStdTB;

inline constexpr TGUID IID_INimGXml320LblUpComp{0x1886A5C2, 0xF84E, 0x4557, {0xA0, 0x5B, 0xFA, 0x6B, 0xDC, 0x1D, 0xF4, 0x11}};

// Component types; 1 and 6 both read "Unknown", and what comes from outside never becomes 1.
inline constexpr uint8_t kLblUpCompWages = 2;
inline constexpr uint8_t kLblUpCompMaterials = 3;
inline constexpr uint8_t kLblUpCompPlant = 4;
inline constexpr uint8_t kLblUpCompMiscellaneous = 5;
inline constexpr uint8_t kLblUpCompUnknown = 6;
// A bill has at most this many components.
inline constexpr int kMaxLblUpComps = 6;

class INimGXml320LblUpComp : public virtual IInterface {
public:
    virtual uint8_t Getattr_Type() const = 0;
    virtual std::string Getattr_TypeAsString() const = 0;
    virtual std::string GetValue() const = 0;
    virtual void Setattr_Type(uint8_t value) = 0;
    virtual void SetValue(std::string value) = 0;
};

// Plain item: no empty twins; a new value marks the item and its list changed.
class TNimGXmlLblUpCompItem final : public TNimInterfaceListItem, public virtual INimGXml320LblUpComp {
public:
    static constexpr size_t kValueWidth = 20;

    // Empty label of type 0: the object-model broker fills it.
    TNimGXmlLblUpCompItem();
    // Type 2 to 5 as given, any other 6.
    TNimGXmlLblUpCompItem(std::string_view caption, int type);
    // Type by its name (LblCompTypeStringAsType).
    TNimGXmlLblUpCompItem(std::string_view caption, std::string_view typeName);

    uint8_t Getattr_Type() const override { return Fattr_Type; }
    std::string Getattr_TypeAsString() const override;
    std::string GetValue() const override { return FValue; }
    void Setattr_Type(uint8_t value) override { SetPlainItem(*this, Fattr_Type, value); }
    void SetValue(std::string value) override { SetPlainItem(*this, FValue, CutText(value, kValueWidth)); }

private:
    uint8_t Fattr_Type = 0;
    std::string FValue;  // one-byte characters
};

GXML_LIST_CLASS(TLblUpCompList)

// "Wages" 2, "Materials" 3, "Plant" 4, "Miscellaneous" 5, "Unknown" 6, letter case ignored; any
// other text 6.
uint8_t LblCompTypeStringAsType(std::string_view text);
// The name of a type; "Unknown" outside 1 to 6.
std::string_view LblCompTypeAsString(uint8_t type);

// The count of a BoQ information's labels as its NoUPComps text gives it: a number from 0 to 255;
// any other text (no number, or one outside that range) counts as 0.
uint8_t NoUpCompsOf(const TGXmlElement& boqInfo);

// Source: the BoQ information. Loads as many labels as NoUPComps says, at most six, one item per
// position; a position whose element is missing gives an empty item.
class TGXmlLblUpCompsBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

// Source: a label element; its Type attribute and its text.
class TGXmlLblUpCompBroker final : public TCommonGXmlBroker {
public:
    void Load(IInterface* value) override;
    void Save(IInterface*) override {}
};

// Source: the bill's record view (INimLvRecord). Works on gTbUpCompTexte in the language of the
// system information; without that table it does nothing.
class TNimDBLblUpCompsBroker final : public TCommonBroker {
public:
    // Reads positions 1 to the bill's count of components (at most six), the first row of each;
    // the list is then unchanged. A read that fails leaves the list empty, the table's LastError
    // saying why.
    void Load(IInterface* value) override;
    // For a changed list of a bill with an id: writes the count into the bill's record and each
    // label's row; rows of that position and language with another type, and rows of positions
    // past the count, are removed. The list stays changed when anything could not be written or
    // the rows it replaces could not be read, and entries past the sixth are not written.
    void Save(IInterface* value) override;
};

class TNimDBLblUpCompBroker final : public TNullBroker {};

// The texts table of the bill's data folder, set by the host before labels are loaded or saved
// (not owned); null: labels are neither read nor written.
inline IStdTB* gTbUpCompTexte = nullptr;

// The language of the label rows: the low 16 bits of the system information's language.
int16_t LblUpCompLanguage();
