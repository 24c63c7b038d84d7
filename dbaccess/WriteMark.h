#pragma once
// The interrupted-write mark of a database file: one byte of the data file's header that the
// current format keeps zero (datafile::kWriteMarkOffset, DataFileFormat.h). A writer of the database
// object sets it, under the database's write lock, before its write changes the files and clears
// it once the write is flushed, before the lock goes. A stopped writer leaves it set: the next open
// that has the database to itself repairs the database first. A writer that finds it set by another
// leaves it set. At rest the header is the format's, byte for byte; files of older formats are not
// marked.
//
// Beside the mark, the journal of the writes in flight (datafile::kWriteJournalOffset): each write
// enters every block it takes for a new record, frees, or rewrites in place before it changes
// either file, and takes its entries out again once it is flushed. What a stopped or failed writer
// entered stays: the repair tells by it which records a cut write may have left without their keys.

#include <cstdint>
#include <string>
#include <vector>

// Whether the open data file `dataFile` carries the mark; false when it cannot be read.
bool WriteMarkOf(int dataFile);
// Whether the data file named `dataFileName` is of the current format and carries the mark.
bool DataFileMarked(const std::string& dataFileName);

// The journal of the writes in flight as a data file's header holds it.
struct TWriteJournal {
    std::vector<int32_t> Blocks;  // entries: a position, or minus the position of a rewrite in place
    uint16_t Uncounted = 0;       // blocks no entry took; datafile::kWriteJournalCountAny: any number
    // Whether a write in flight took, freed or rewrote the block at `pos`.
    bool Holds(int32_t pos) const;
    // Whether a write in flight rewrote the record at `pos` in place.
    bool RewritesInPlace(int32_t pos) const;
};
// The journal of the open data file `dataFile`; empty when the header cannot be read.
TWriteJournal WriteJournalOf(int dataFile);

// The mark of one open data file as a writer tests, sets and clears it on every write: through a
// shared mapping of the file's first page, so that it costs no system call (a store reaches the
// file as a write would, and survives the writer's end); through reads and writes of the byte where
// the file cannot be mapped.
class TWriteMarkView {
public:
    TWriteMarkView() = default;
    ~TWriteMarkView() { Detach(); }
    TWriteMarkView(const TWriteMarkView&) = delete;
    TWriteMarkView& operator=(const TWriteMarkView&) = delete;

    // Binds the view to the data file `dataFile` (a descriptor open for writing).
    void Attach(int dataFile);
    void Detach();
    int File() const { return FFile; }
    bool IsSet() const;
    // False when the byte could not be written.
    bool Set(bool set);

    // Enters `block` into the journal: the index of the entry it took, or -1 when every entry was
    // taken and it was counted instead.
    int AddBlock(int32_t block);
    // Takes out what AddBlock entered: entry `index` while it still holds `block`, or (-1) one count.
    void RemoveBlock(int index, int32_t block);
    // Empties the journal: only while the mark is not set, before a write sets it.
    void ClearJournal();
    // The journal as the file holds it now.
    TWriteJournal Journal() const;

private:
    // The journal's bytes as the file holds them, and written back.
    bool ReadJournal(uint8_t* bytes) const;
    bool WriteJournal(const uint8_t* bytes, int offset, int count);

    int FFile = -1;
    uint8_t* FPage = nullptr;  // the mapped first page, or null
};
