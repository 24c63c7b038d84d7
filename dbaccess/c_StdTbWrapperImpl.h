#pragma once
// The table wrapper: made from a data folder, a template database and a table letter, it opens
// nothing until first used. Then the database provider gives the database of that folder (a counted
// reference) and the table; the wrapper owns the table when the provider made it for it. Both are
// held through their connectors, so a table or database destroyed elsewhere is noticed and the next
// operation connects anew.
//
// Without a table every operation answers its failure value: no record, no key, no batch, False.

#include "dbaccess/INimTBType.h"
#include "dbaccess/IStdDBConnector.h"
#include "dbaccess/IStdTBConnector.h"
#include "dbaccess/IStdTbWrapper.h"
#include "platform/exception.h"

#include <memory>
#include <string>

// Raised when the wrapper cannot reach its table.
class EStdTbWrapper : public Exception {
public:
    using Exception::Exception;
};

class TStdTbWrapper : public IStdTbWrapper {
public:
    // `templateDb` is not owned; its letter is the database kind asked for.
    TStdTbWrapper(const std::string& dataPath, IStdDB* templateDb, std::shared_ptr<INimTBType> tbTyp);
    ~TStdTbWrapper() override;
    TStdTbWrapper(const TStdTbWrapper&) = delete;
    TStdTbWrapper& operator=(const TStdTbWrapper&) = delete;

    // The table, connecting when needed; null when none can be had.
    IStdTB* Table();

    void* GetBatchBuffer() override;
    std::shared_ptr<IStdDB> GetDb() override;
    void SetBatchBuffer(void* value) override;
    void InitRec(void* record) override;
    std::string GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                            bool toCaller) override;
    std::string GetNextKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                           bool toCaller) override;
    std::string GetLastKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                           bool toCaller) override;
    std::string GetPreviousKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                               bool toCaller) override;
    std::string GetFirstKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) override;
    std::string GetNextKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) override;
    std::string GetLastKeyEx(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey) override;
    std::string GetPreviousKeyEx(void* record, char uniqueIndex, char filterIndex,
                                 const std::string& filterKey) override;
    bool GetBatch(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                  TPointerList* list) override;
    bool GetBatchEx(void* record, char uniqueIndex, char filterIndex, std::string& filterKey, void*& buffer,
                    int& count) override;
    bool GetBatchMulti(char uniqueIndex, TPointerList* input, TPointerList* output) override;
    bool GetBatchFromKeys(char uniqueIndex, TStrings* keys, TPointerList* output) override;
    bool GetKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings* list) override;
    bool GetKeyBatchEx(void* record, char filterIndex, std::string& filterKey, void*& buffer, int& count) override;
    int GetRecCount(void* record, char filterIndex, const std::string& filterKey) override;
    int GetRec(void* record, char index, const std::string& key) override;
    bool UpdateBatch(TStrings* keys, TPointerList* input) override;
    std::string UpDateRec(void* record, char index, const std::string& key) override;
    bool DeleteRec(char index, const std::string& filterKey) override;
    int LockRec(const std::string& key) override;
    int UnLockRec(const std::string& key) override;

private:
    void Connect();
    void Disconnect();

    bool FTableOwner = false;
    std::shared_ptr<IStdTBConnector> FTableConnector;
    std::shared_ptr<IStdDBConnector> FDatabaseConnector;
    std::string FDataPath;
    IStdDB* FTemplateDB;
    std::shared_ptr<INimTBType> FTBTyp;
};

// GetRec's answer without a table: nothing read.
inline constexpr int kWrapperNoRecord = 1;

struct CoStdTbWrapper {
    static std::shared_ptr<IStdTbWrapper> Create(const std::string& dataPath, IStdDB* templateDb, char tbTyp);
};
