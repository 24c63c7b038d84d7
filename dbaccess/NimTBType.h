#pragma once
// The table kind of a letter within a database kind, answered from the table-class registry.

#include "dbaccess/INimDBType.h"
#include "dbaccess/INimTBType.h"

#include <memory>
#include <string>


class TNimTBTypeBase : public INimTBType {
public:
    TNimTBTypeBase(std::shared_ptr<INimDBType> dbType, char key) : FDBType(std::move(dbType)), FKey(key) {}

    char GetKey() override { return FKey; }
    std::string GetTBName() override;
    std::string GetDescription() override { return {}; }

private:
    std::shared_ptr<INimDBType> FDBType;
    char FKey;
};

struct CoNimTBType {
    static std::shared_ptr<INimTBType> Create(std::shared_ptr<INimDBType> dbType, char key);
};

// The readable name of a class ("TTbLV").
std::string ClassNameOf(const char* mangledName);
