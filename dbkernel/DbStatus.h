#pragma once
// Status codes of the database kernel, its lock file and the database open layer, with their
// German texts. 0 is success; every other value names a failure or, for 4303..4345, a data-file
// format.

#include <span>
#include <string>

// Lock file.
inline constexpr int DK_LOCK_FILE_BROKEN = 4096;      // an entry of the lock file is missing
inline constexpr int DK_LOCK_BAD_FILE = 4097;         // lock-file handle 0 or -1
inline constexpr int DK_LOCK_AREA_LOCKED = 4098;      // a record in the write area is locked by another id
inline constexpr int DK_LOCK_EXCLUSIVE = 4099;        // record locked exclusively by another id
inline constexpr int DK_LOCK_NOT_LOCKED = 4100;       // the record was not locked
inline constexpr int DK_LOCK_NO_FREE_ID = 4101;       // all 247 lock ids are taken
inline constexpr int DK_LOCK_BAD_ID = 4102;           // lock id outside 1..247 or not in use
inline constexpr int DK_LOCK_WRITE_ACTIVE = 4103;     // another id holds the write lock (transient)
inline constexpr int DK_LOCK_NO_WRITE_LOCK = 4104;    // this id holds no write lock
inline constexpr int DK_LOCK_FILE_BUSY = 4105;        // the lock file's byte range is held (transient)
inline constexpr int DK_LOCK_NO_ID_FOR_USER = 4107;

// Kernel.
inline constexpr int DK_BAD_HANDLE = 4288;
inline constexpr int DK_ALREADY_OPEN = 4290;          // the handle of the open database is returned
inline constexpr int DK_DUPLICATE_KEY = 4291;
inline constexpr int DK_LOCKING_UNAVAILABLE = 4292;            // database type without locking
inline constexpr int DK_WRONG_DB_VERSION = 4300;      // a data file of another format or version
inline constexpr int DK_BAD_RECORD_LENGTH = 4302;      // a record length that no block can hold
inline constexpr int DK_DATA_FILE_EXISTS = 4304;
inline constexpr int DK_NO_FREE_HANDLE = 4305;
inline constexpr int DK_DATA_FILE_MISSING = 4307;
inline constexpr int DK_KEY_FILE_MISSING = 4308;
inline constexpr int DK_NOT_A_DATABASE = 4309;        // type 'G' file without its signature
inline constexpr int DK_NO_SIGNATURE = 4310;          // no known data-file signature
inline constexpr int DK_CANNOT_REPLACE = 4313;        // new record length does not fit the block
inline constexpr int DK_KEY_NOT_FOUND = 4314;
inline constexpr int DK_CACHE_TOO_SMALL = 4315;
inline constexpr int DK_STAYS_OPEN = 4316;
inline constexpr int DK_RECORD_LOCKED = 4317;
inline constexpr int DK_NETWORK_DENIED = 4318;
inline constexpr int DK_SHARING_VIOLATION = 4319;     // also: lock wait ended by time-out or cancel
inline constexpr int DK_IO_ERROR = 4320;
inline constexpr int DK_HEADER_NOT_WRITTEN = 4321;
inline constexpr int DK_KEY_FILE_NOT_INIT = 4322;
inline constexpr int DK_LOCK_FILE_NOT_INIT = 4323;
inline constexpr int DK_DAMAGED = 4325;               // damaged record or free list: rebuild
inline constexpr int DK_KEY_FILE_FULL = 4326;
inline constexpr int DK_WRITES_REFUSED = 4327;        // a write of the database's files failed: opened anew first
inline constexpr int DK_NO_LOCK_FILE = 4332;          // lock operation without a lock file
inline constexpr int DK_KEY_FILE_LARGE = 4336;
inline constexpr int DK_READ_BAD_POSITION = 4352;     // raised
inline constexpr int DK_READ_SHORT_HEADER = 4353;     // raised
inline constexpr int DK_READ_DELETED = 4354;          // raised
inline constexpr int DK_READ_BAD_LENGTH = 4355;
inline constexpr int DK_READ_PAST_END = 4356;         // raised
inline constexpr int DK_FILE_TOO_LARGE = 4357;        // raised
inline constexpr int DK_CONCURRENT_CHANGE = 4358;     // raised

// Database open layer.
inline constexpr int DK_UNKNOWN_DB_TYPE = 5888;
inline constexpr int DK_INVALID_FILE_NAME = 5889;
inline constexpr int DK_DB_TYPE_NOT_REGISTERED = 5890;
inline constexpr int DK_NO_RECORD_FOUND = 5904;
inline constexpr int DK_CONFIG_FILE_MISSING = 5905;
inline constexpr int DK_DB_EXISTS = 5906;
inline constexpr int DK_DB_NOT_FOUND = 5907;

// Text of a code without one.
inline constexpr const char* DK_UNKNOWN_CODE_TEXT = "Fehlercode unbekannt";

// The translation of status codes to their German texts (UTF-8).
class TDBErrorTranslate {
public:
    struct Item {
        int Code;
        const char* Text;
    };
    TDBErrorTranslate();
    // The text of the code, "Fehlercode unbekannt" for a code without text.
    std::string GetErrorString(int AErrorCode) const;

private:
    std::span<const Item> FDBErrorStrings;  // the process-wide text table, first match wins
};
