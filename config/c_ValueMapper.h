#pragma once
// The catalogue value mapper of a project folder: translates the library's catalogue columns and
// up-component labels into the numbering and captions of exchange formats and catalogues, and loads
// the definition of a catalogue column with its caption text.
//
// The mappings search lists of mapping items (ICtlgMapItem, IUpCompMapItem). Nothing in the library
// fills them: a host that needs a mapping adds its items to the list GetMaps hands out, and the
// list is dropped (and built empty again) when the mapping's path, bill or language changes. Until
// then every look-up gives its "not found" answer.
//
// The tables the mapper reads belong to the layers above the configuration; it reaches them through
// the hooks of TValueMapperTables, which the table layer fills at start-up. Without them every read
// finds nothing.

#include "config/c_ObjectData.h"
#include "dbkernel/YTypen.h"
#include "foundation/KeyTexts.h"
#include "platform/guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TProjectInfo;
class TValueMapper;

inline constexpr TGUID IID_ICtlgMapItem{0x4984F68F, 0x5564, 0x4DA8, {0x8E, 0x1D, 0xE1, 0xF0, 0xAB, 0x50, 0x85, 0x8B}};
inline constexpr TGUID IID_IUpCompMapItem{0x97E998D7, 0xC561, 0x4C4D, {0xB5, 0x8C, 0xC4, 0x56, 0x81, 0xE4, 0x57, 0x0E}};

// A catalogue column of the library and the external catalogue it stands for.
class ICtlgMapItem : public virtual IInterface {
public:
    virtual std::string GetCaption() = 0;
    virtual TExtCtlgType GetExtCtlgType() = 0;
    virtual TIntCtlgColumnType GetIntCtlgType() = 0;
};

// An up-component of the library (internal index) and its number in an exchange format.
class IUpCompMapItem : public virtual IInterface {
public:
    virtual std::string GetCaption() = 0;
    virtual int32_t GetExtIndex() = 0;
    virtual int32_t GetIntIndex() = 0;
};

// ---- the tables, reached through the layer above ----

// What a read of one of the mappings' tables gave: a row, none, or nothing because the read failed
// (the table's LastError says why). A read that failed is never taken for "none".
enum class TMappingRead : uint8_t { Found, None, Failed };

// The operations the mappings use on one table of one data folder.
class IMappingTable {
public:
    virtual ~IMappingTable() = default;
    // The table's record length; 0 when the table cannot be reached.
    virtual int RecordSize() = 0;
    // The table's initial record into `record` (RecordSize bytes).
    virtual void InitRec(void* record) = 0;
    // As the table's GetFirstKey: the unique-index key of the first row matching the filter, the row
    // copied into `record` when `toCaller`; "" when none.
    virtual std::string GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                                    bool toCaller) = 0;
    // After a GetFirstKey that answered "": True when its read failed, False when no row matched.
    virtual bool ReadFailed() = 0;
};

// The database kinds of the mappings' tables: that of the Bm template (catalogue column
// assignments) and that of the project's texts.
enum class TMappingDatabase { Bm, Texte };

struct TValueMapperTables {
    // Table `letter` of the database of kind `database` in the folder `path`; null when none.
    std::function<std::shared_ptr<IMappingTable>(const std::string& path, TMappingDatabase database, char letter)>
        OpenTable;
    // Reads the row of the process's catalogue-definition table whose index-'1' key `row` holds
    // into `row`: Found; None when there is none (or no table); Failed when the read failed.
    std::function<TMappingRead(TCtlgDefinition& row)> ReadCtlgDefinition;
    // The same for the process's short-text table.
    std::function<TMappingRead(TShortText& row)> ReadShortText;
};
// Installs the hooks; returns the previous ones.
TValueMapperTables SetValueMapperTables(TValueMapperTables tables);

// ---- the mappings ----

class TCommonMapping {
public:
    explicit TCommonMapping(TValueMapper* owner) : FOwner(owner) {}
    virtual ~TCommonMapping() = default;
    TCommonMapping(const TCommonMapping&) = delete;
    TCommonMapping& operator=(const TCommonMapping&) = delete;

    TValueMapper* Owner() const { return FOwner; }
    const std::string& Path() const { return FPath; }
    // A different text (case-sensitive) is stored and resets the mapping.
    void SetPath(const std::string& value);
    // Drops the table and the item list; both are built again on next use.
    void Reset();
    // The item list: made empty and filled by LoadMaps when there is none.
    TInterfaceList& GetMaps();

protected:
    // The mapping's table, opened on first use and kept until Reset; null when none.
    virtual IMappingTable* GetTable() = 0;
    // Empties the list and fills it; True when it holds items. The library's mappings fill nothing.
    virtual bool LoadMaps() = 0;
    void DropMaps() { FMaps.reset(); }
    // Opens the table once.
    IMappingTable* OpenTable(const std::string& path, TMappingDatabase database, char letter);

    std::string FPath;
    std::unique_ptr<TInterfaceList> FMaps;

private:
    TValueMapper* FOwner;
    std::shared_ptr<IMappingTable> FTable;
};

// Each look-up uses the first item in list order that matches.
class TCtlgMapping : public TCommonMapping {
public:
    using TCommonMapping::TCommonMapping;

    // The definition of the catalogue the column is assigned to in the folder's Bm database; False
    // when the column has none or the definition cannot be read, and then ReadFailed() tells a read
    // that failed from nothing there.
    bool GetCtlgDefinitionData(TIntCtlgColumnType column, TCtlgDefinitionData& data);
    // The last GetCtlgDefinitionData answered False because a read of its tables failed (the
    // tables' LastError says why), not because there was nothing to find.
    bool ReadFailed() const { return FReadFailed; }
    std::string GetCtlgCaption(TIntCtlgColumnType column);  // "" when none
    TExtCtlgType GetExtCtlgForIntCtlg(TIntCtlgColumnType intType);  // ectUnused when none
    // The first item of that external type whose caption is `extCaption` (case-sensitive), or of
    // that type whatever its caption when `extCaption` is empty; ictUnused when none.
    TIntCtlgColumnType GetIntCtlgForExtCtlg(TExtCtlgType extType, std::string_view extCaption);
    int GetMappedIntCtlgType(int extCtlgType);  // 0 when none

protected:
    IMappingTable* GetTable() override;
    bool LoadMaps() override;

private:
    bool FReadFailed = false;
};

class TUpCompMapping : public TCommonMapping {
public:
    using TCommonMapping::TCommonMapping;

    int32_t LvId() const { return FLvId; }
    int32_t Language() const { return FLanguage; }
    // A different value is stored and drops the item list.
    void SetLvId(int32_t value);
    void SetLanguage(int32_t value);

    std::string GetCaptionForIntIndex(int index);  // "" when none
    int GetExtIndexForIntIndex(int index);         // `index` itself when none
    int GetIntIndexForExtIndex(int index);         // `index` itself when none
    int GetIntIndexForLblUpCompCaption(std::string_view caption);  // always -1
    int GetIntIndexForLblUpCompType(int type);                     // always -1

    // The up-component label type of a German component name of a building-cost database (UTF-8),
    // compared without regard to ASCII letter case: "Löhne" 2, "Stoffe" 3, "Geräte" 4, "Sonstige"
    // and "Nachunternehmer" 5; any other name, the empty one included, 6.
    static int GetLblUpCompTypeForDBD(std::string_view name);

protected:
    IMappingTable* GetTable() override;
    bool LoadMaps() override;

private:
    int32_t FLvId = NoId;
    int32_t FLanguage = -1;
};

// ---- the mapper ----

class TValueMapper {
public:
    explicit TValueMapper(TProjectInfo* owner) : FOwner(owner) {}
    TValueMapper(const TValueMapper&) = delete;
    TValueMapper& operator=(const TValueMapper&) = delete;

    TProjectInfo* Owner() const { return FOwner; }
    const std::string& Path() const { return FPath; }
    // A different text (case-sensitive) is stored and handed to the mappings that exist.
    void SetPath(const std::string& value);
    int32_t LvID() const { return FLvID; }
    // A different id is stored and handed to the up-component mapping when it exists.
    void SetLvID(int32_t value);

    // Made on first use with the mapper's path (and bill).
    TCtlgMapping& CtlgMapper();
    TUpCompMapping& UpCompMapper();

private:
    std::string FPath;
    std::unique_ptr<TUpCompMapping> FLblUpCompMapper;
    std::unique_ptr<TCtlgMapping> FCtlgMapper;
    int32_t FLvID = NoId;
    TProjectInfo* FOwner;
};

// The caption text id of the 2018 edition of DIN 276: a definition named by it is of that edition,
// whatever type it was stored with.
inline constexpr int32_t kCtlgNameIdDIN276_2018_12 = 8222;

// The catalogue definition `id` with its caption: the host's text when the definition names one,
// else the short text of the system's language (`Texte` stays as it was when there is none). False
// for the no-id value, a definition that is not there, and a definition or short text whose read
// failed (then `data` is left as it was, and the shared table's LastError says why).
bool LoadCtlgDefinitionData(int32_t id, TCtlgDefinitionData& data);
