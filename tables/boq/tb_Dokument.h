#pragma once
// Documents attached to rows of other tables (pre- and post-texts, free documents, cover sheets,
// additional texts): the row by its relation code and id, the sequence under it, and the catalogue
// document that holds the document itself. LV database, table 'I', record t_Dokument (80 bytes).
//   index '1' (11): ID
//   index '2' (18): IdBezug (11) + KzBezug (1) + SzBezug (6)
//   index '3' (30): IdBezug (11) + KzBezug (1) + SzBezug (6) + ID (11) + markiert (TTbDokument_Index_3)
//   index '4' (12): ID (11) + markiert (TTbDokument_Index_4)
// markiert keys as ' ' (False), 'X' (True) or #4 (127, unknown).
//
// A document owns its catalogue document (unless KeepKatDokument) and its address references;
// deleted through DeleteDokumentRecs, an additional text (Typ 'Z') takes its text headers along.

#include "dbaccess/ITbIndex.h"
#include "foundation/KeyTexts.h"
#include "tables/SpecTable.h"

#include <memory>
#include <string>

#pragma pack(push, 1)
#define t_Dokument_FIELDS(X, R)                \
    X(R, FIELD, 0, Header, TDbRecordHeader)    \
    X(R, FIELD, 48, ID, TDbEntityId)           \
    X(R, FIELD, 52, IdBezug, TDbEntityId)      \
    X(R, FIELD, 56, KzBezug, char)             \
    X(R, FIELD, 57, SzBezug, int16_t)          \
    X(R, FIELD, 59, IdKatProjekt, TDbEntityId) \
    X(R, FIELD, 63, IdKatDokument, TDbEntityId) \
    X(R, FIELD, 67, Typ, char)                 \
    X(R, FIELD, 68, KeepKatDokument, TBoolean) \
    X(R, NOTI, 69, Reserve1, uint8_t)          \
    X(R, FIELD, 70, markiert, TBoolean)        \
    X(R, FIELD, 71, SortNr, int32_t)           \
    X(R, NOTI, 75, Reserve2, TRawBytes<5>)
struct t_Dokument {
    NIM_FIELDS(t_Dokument_FIELDS)
    NIM_EQUAL_AFTER_HEADER(t_Dokument)
};
NIM_LAYOUT(t_Dokument, 80, t_Dokument_FIELDS)
#pragma pack(pop)

// Relation codes (KzBezug): the kind of row a document is attached to. The codes of an address,
// of the project's common documents and ' ' carry no id.
inline constexpr char kDokBezugLv = 'L';
inline constexpr char kDokBezugLvPos = 'H';          // a catalogue description of a position
inline constexpr char kDokBezugAngebotsPos = 'I';    // an offer price
inline constexpr char kDokBezugBauteil = 'B';
inline constexpr char kDokBezugLkt = 'O';
inline constexpr char kDokBezugAufmassPos = 'J';
inline constexpr char kDokBezugLvTeilmenge = 'K';
inline constexpr char kDokBezugRebAnsatz = 'M';
inline constexpr char kDokBezugVertrag = 'N';
inline constexpr char kDokBezugZahlungsfreigabe = 'Q';
inline constexpr char kDokBezugAufmass = 'R';
inline constexpr char kDokBezugProjekt = 'P';
inline constexpr char kDokBezugGemeinsam = '*';
inline constexpr char kDokBezugAdresse = 'A';
inline constexpr char kDokBezugAdresseGeschaeftsstelle = 'G';
inline constexpr char kDokBezugAdressePerson = 'C';

// Document types (Typ).
inline constexpr char kDokTypVortext = 'V';
inline constexpr char kDokTypNachtext = 'N';
inline constexpr char kDokTypFrei = 'F';
inline constexpr char kDokTypDeckblatt = 'D';
inline constexpr char kDokTypZusatztext = 'Z';

inline constexpr TGUID IID_INimDokumentRecord{0xEC26A165, 0x2EA1, 0x4D7B, {0x97, 0x5B, 0x20, 0xFE, 0x8B, 0x3E, 0xA1, 0xF6}};
inline constexpr TGUID IID_ITbDokument_Index_3{0x074AC0B8, 0x3FFF, 0x431E, {0x93, 0x2D, 0x38, 0x70, 0xC8, 0x24, 0xB0, 0x27}};
inline constexpr TGUID IID_ITbDokument_Index_4{0xEBC31EF1, 0x3ABF, 0x4CEB, {0xB5, 0x40, 0x35, 0xC8, 0x69, 0xE0, 0x6D, 0x82}};

// The value of index '3'. A new value has IdBezug and ID NoId, KzBezug #4, SzBezug NoSmallInt and
// markiert bsUnknown.
class ITbDokument_Index_3 : public ITbIndex {
public:
    virtual int32_t GetIdBezug() = 0;
    virtual void SetIdBezug(int32_t value) = 0;
    virtual char GetKzBezug() = 0;
    virtual void SetKzBezug(char value) = 0;
    virtual int16_t GetSzBezug() = 0;
    virtual void SetSzBezug(int16_t value) = 0;
    virtual int32_t GetID() = 0;
    virtual void SetID(int32_t value) = 0;
    virtual TBooleanState Getmarkiert() = 0;
    virtual void Setmarkiert(TBooleanState value) = 0;
};

// The value of index '4'. A new value has ID NoId and markiert bsUnknown.
class ITbDokument_Index_4 : public ITbIndex {
public:
    virtual int32_t GetID() = 0;
    virtual void SetID(int32_t value) = 0;
    virtual TBooleanState Getmarkiert() = 0;
    virtual void Setmarkiert(TBooleanState value) = 0;
};

class TTbDokument : public TSpecTableClass<TTbDokument> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec();

    // The document with its catalogue document (unless kept) and its address references.
    bool DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) override;
    // The same by the index-'1' key, an additional text with its text headers of the two text kinds
    // of `args` first.
    bool DeleteWithTextHeaders(const TDeleteArgs& args, const std::string& key);
    static std::shared_ptr<ITbDokument_Index_3> Create_Index_3();
    static std::shared_ptr<ITbDokument_Index_4> Create_Index_4();

private:
    bool DeleteDocument(const TDeleteArgs& args, char index, const std::string& filterKey, bool withTextHeaders);
};

// The documents of gDbLV under (index, key): the owner's 11-digit key and its relation code on
// index '2'. The text headers of an additional text are those of the text kinds `kind1` and
// `kind2` the owner's text headers use.
bool DeleteDokumentRecs(char index, const std::string& key, char kind1, char kind2);
// The same with the text kinds of `args` (the routine a cascade calls).
bool DeleteDokumentRecsIn(char index, const std::string& key, const TDeleteArgs& args);
