#pragma once
// The coordinates of a database file: its kind (letter, TNimDBFileTyp, name, description), the
// path kind that names its folder, and the connector through which tables reach the database.

#include "dbaccess/INimDBType.h"
#include "dbaccess/INimPathType.h"
#include "dbaccess/IStdDBConnector.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr const char* kIllegalDbFileTypeKey = "illegal DB File type key";
inline constexpr const char* kIllegalPathTypeKey = "illegal path type key";

// The kind of a database letter; dfNONE for letters without a kind and for anything outside 'A'..'Z'.
TNimDBFileTyp DbFileTypOfLetter(char letter);

class TNimDBTypeBase : public INimDBType {
public:
    explicit TNimDBTypeBase(char key) : FKey(key), FTyp(dfNONE) {}
    explicit TNimDBTypeBase(TNimDBFileTyp typ) : FKey(' '), FTyp(typ) {}

    char GetKey() override;                    // raises kIllegalDbFileTypeKey for a kind without letter
    std::string GetDBName() override;          // raises kIllegalDbFileTypeKey for a kind without entry
    std::string GetDBExtentionBase() override; // ".Y" + Key
    TNimDBFileTyp GetDBFileTyp() override;
    std::string GetDBDescription() override;   // raises as GetDBName

private:
    char FKey;           // ' ' when built from a kind
    TNimDBFileTyp FTyp;  // dfNONE when built from a letter
};

struct CoNimDBType {
    static std::shared_ptr<INimDBType> Create(char key);
    static std::shared_ptr<INimDBType> Create(TNimDBFileTyp typ);
};

// The folders of the machine configuration by their names ("FormularDirectory",
// "KatalogDirectory", "ObjektDirectory", "SystemDirectory", "StammDatenDirectory",
// "SysStammDirectory", "LocalUserConfigDirectory"). The unit's start-up fills it from the machine
// configuration (SystemInfo). Empty: every such folder is "".
using TMachineFolderSource = std::function<std::string(std::string_view name)>;
// Installs `source`; the previous one is returned.
TMachineFolderSource SetMachineFolderSource(TMachineFolderSource source);
std::string MachineFolder(std::string_view name);

class TNimPathTypeBase : public INimPathType {
public:
    explicit TNimPathTypeBase(char key) : FKey(key) {}

    char GetKey() override { return FKey; }
    std::string GetPath() override;        // raises kIllegalPathTypeKey for an unknown key
    std::string GetPathSource() override;  // raises kIllegalPathTypeKey for an unknown key
    void Assign(const std::shared_ptr<INimPathType>& source) override;

private:
    char FKey;
};

struct CoNimPathType {
    static std::shared_ptr<INimPathType> Create(char key);
};

class TStdDBConnector : public IStdDBConnector {
public:
    IInterface* GetDatabase() override { return FDatabase; }
    void SetDatabase(IInterface* value) override { FDatabase = value; }
    bool IsConnected() override { return FDatabase != nullptr; }

private:
    IInterface* FDatabase = nullptr;  // not owned
};

struct coStdDBConnector {
    static std::shared_ptr<IStdDBConnector> Create(IInterface* database);
};
