#pragma once
// The memory the caches of one open database take at most, together: the nodes of its key file
// and its records. A record is held once: in the pages of the data file the kernel keeps
// (DataPageCache.h) or, for a database whose pages the kernel cannot keep (no change log the
// writers' stamp vouches for), in the access layer's record cache, never in both.

#include <cstdint>

inline constexpr int64_t kDatabaseCacheBytes = int64_t{40} << 20;
// Of it, the key file's nodes: enough for the upper levels and the working set of a key file of
// about a million keys.
inline constexpr int64_t kKeyNodeCacheBytes = int64_t{8} << 20;
// The rest holds the records, in data pages or in the record cache.
inline constexpr int64_t kRecordCacheBytes = kDatabaseCacheBytes - kKeyNodeCacheBytes;

// The records' share a database takes from its next open on; a host or a test may set another.
extern int64_t RecordCacheBytes;
