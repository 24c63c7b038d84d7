/*
 * Pure interface, without state or code of its own, through which a host walks, counts, reads,
 * writes and locks the records of one table. Records and batch buffers travel as untyped pointers,
 * so caller and table must agree on the record layout; nothing in these signatures checks it. The
 * walking calls return key text, and GetRec, UpDateRec and the lock calls take key text.
 */
#pragma once
// One table of one data folder as a self-healing handle: every operation is the table's own
// (IStdTB), reached anew when the table or database object used before has gone meanwhile.

#include "dbaccess/IStdDB.h"
#include "dbaccess/IStdTB.h"

#include <memory>
#include <string>

inline constexpr TGUID IID_IStdTbWrapper{0x58C50F40, 0x5B1A, 0x4846, {0x94, 0xD9, 0x75, 0x47, 0x1F, 0x4C, 0xD4, 0x14}};

// Virtual inheritance gives a class that implements several of these interfaces a single
// IInterface base, so its conversion to IInterface stays unambiguous.
class IStdTbWrapper : public virtual IInterface {
public:
    virtual void* GetBatchBuffer() = 0;
    // The result shares ownership, so a database object the caller still holds stays alive even
    // when the handle moves on to another one.
    virtual std::shared_ptr<IStdDB> GetDb() = 0;
    virtual void SetBatchBuffer(void* value) = 0;
    virtual void InitRec(void* record) = 0;
    // filterKey is a plain reference here but const in the next, last and previous calls: this
    // call can rewrite the caller's text, so it needs a variable and not a literal.
    virtual std::string GetFirstKey(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                                    bool toCaller) = 0;
    virtual std::string GetNextKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                   bool toCaller) = 0;
    virtual std::string GetLastKey(void* record, char uniqueIndex, char filterIndex, const std::string& filterKey,
                                   bool toCaller) = 0;
    virtual std::string GetPreviousKey(void* record, char uniqueIndex, char filterIndex,
                                       const std::string& filterKey, bool toCaller) = 0;
    virtual std::string GetFirstKeyEx(void* record, char uniqueIndex, char filterIndex,
                                      const std::string& filterKey) = 0;
    virtual std::string GetNextKeyEx(void* record, char uniqueIndex, char filterIndex,
                                     const std::string& filterKey) = 0;
    virtual std::string GetLastKeyEx(void* record, char uniqueIndex, char filterIndex,
                                     const std::string& filterKey) = 0;
    virtual std::string GetPreviousKeyEx(void* record, char uniqueIndex, char filterIndex,
                                         const std::string& filterKey) = 0;
    virtual bool GetBatch(void* record, char uniqueIndex, char filterIndex, std::string& filterKey,
                          TPointerList* list) = 0;
    // buffer and count are references the call can set, in place of the TPointerList that GetBatch
    // takes.
    virtual bool GetBatchEx(void* record, char uniqueIndex, char filterIndex, std::string& filterKey, void*& buffer,
                            int& count) = 0;
    virtual bool GetBatchMulti(char uniqueIndex, TPointerList* input, TPointerList* output) = 0;
    virtual bool GetBatchFromKeys(char uniqueIndex, TStrings* keys, TPointerList* output) = 0;
    virtual bool GetKeyBatch(void* record, char filterIndex, std::string& filterKey, TStrings* list) = 0;
    virtual bool GetKeyBatchEx(void* record, char filterIndex, std::string& filterKey, void*& buffer,
                               int& count) = 0;
    virtual int GetRecCount(void* record, char filterIndex, const std::string& filterKey) = 0;
    // 0 a record was read (or a new one wanted), 1 not found.
    virtual int GetRec(void* record, char index, const std::string& key) = 0;
    virtual bool UpdateBatch(TStrings* keys, TPointerList* input) = 0;
    virtual std::string UpDateRec(void* record, char index, const std::string& key) = 0;
    virtual bool DeleteRec(char index, const std::string& filterKey) = 0;
    virtual int LockRec(const std::string& key) = 0;
    virtual int UnLockRec(const std::string& key) = 0;
};
