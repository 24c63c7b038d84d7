#pragma once
// The interrupted-write mark of a database file: one byte of the data file's header that the
// current format keeps zero (datafile::kWriteMarkOffset, DataFileFormat.h). A writer of the database
// object sets it, under the database's write lock, before its write changes the files and clears
// it once the write is flushed, before the lock goes. A stopped writer leaves it set: the next open
// that has the database to itself repairs the database first. A writer that finds it set by another
// leaves it set. At rest the header is the format's, byte for byte; files of older formats are not
// marked.

#include <cstdint>
#include <string>

// Whether the open data file `dataFile` carries the mark; false when it cannot be read.
bool WriteMarkOf(int dataFile);
// Whether the data file named `dataFileName` is of the current format and carries the mark.
bool DataFileMarked(const std::string& dataFileName);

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

private:
    int FFile = -1;
    uint8_t* FPage = nullptr;  // the mapped first page, or null
};
