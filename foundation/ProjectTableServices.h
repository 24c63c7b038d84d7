#pragma once
// What the foundation and the project manager use of the project table (table "A" of the project
// list database): one record found by its name key, and the usage stamp of a project. The table
// classes install it at start-up.
// Not available (nothing installed): no project is found.

#include <cstdint>
#include <memory>
#include <string>

// The buffer a project record is read into: the variable record size of the project table (the
// static part is 1024 bytes).
inline constexpr size_t kProjectRecordSize = 1028;

class IProjectTableServices {
public:
    virtual ~IProjectTableServices() = default;
    // Reads the record of index "3" with `key` into `record` (kProjectRecordSize bytes); True when
    // found, with the record's ID (the first field behind the record header) in `id`.
    virtual bool GetProjectRecByNameKey(const std::string& key, void* record, int32_t& id) = 0;
    // Stamps the use of the project whose folder is `directory` (a full path with a trailing
    // delimiter): the current user, machine and time into its record. False when no record names
    // that folder or it could not be read again.
    virtual bool StampProjectUse(const std::string& directory) {
        (void)directory;
        return false;
    }
};

// Installs the table classes' services (nullptr removes them); returns the previous ones.
std::shared_ptr<IProjectTableServices> SetProjectTableServices(std::shared_ptr<IProjectTableServices> services);
// Null while none are installed.
IProjectTableServices* ProjectTableServices();
