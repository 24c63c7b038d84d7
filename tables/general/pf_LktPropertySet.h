#pragma once
// The property-set data of a location, removed when the location is deleted. Two table objects
// that the host assigns (this library never does): the links from locations to property sets
// (index '1': the location id as 11 digits and the property set's id key; index '2': the property
// set's id key; the property set's id as a short string at byte 52 of a row) and the property sets
// (index '1': the property set's id). Without them the routines do nothing, answer False (0) and
// report it.

#include "dbaccess/std_tb.h"

#include <memory>
#include <string>
#include <vector>

inline std::shared_ptr<TStdTB> gTbLktPropertySetLink;
inline std::shared_ptr<TStdTB> gTbPropertySet;

// Where a link row holds the property set's id (a short string), and the width of its key.
inline constexpr int kPropertySetIdAt = 52;
inline constexpr int kPropertySetKeyWidth = 22;
inline constexpr const char* kPropertySetTableUnassigned = "no table object assigned by the host: nothing deleted";
inline constexpr const char* kPropertySetLinksUnread = "its links could not be read: the property set is kept";

// DeleteRec('1', key) on `table`; False for no table and for a wildcard key.
bool DeletePropertySetRec(TStdTB* table, const std::string& key);
// Deletes each listed property set that no link names any more, in list order; the number of
// deletes issued (an id listed twice is deleted once and counted twice). A property set whose links
// cannot be read is kept, and reported.
int DeleteOrphanPropertySets(const std::vector<std::string>& ids);
// For index '1' only: deletes the link rows under `key` (a location id as 11 digits, then the
// property set's id key or a wildcard tail), then the property sets left without links. Always
// False: the answer says nothing about what was deleted. A key whose location id is unset
// deletes nothing.
bool DeleteLktPropertySetLinks(char index, const std::string& key);
// The same for a location's delete, which must not go on past links it could not read: False only
// when a read of the location's links failed (reported; then no link is deleted, as every link is
// read before the first goes).
bool DeleteLktPropertySetLinksRead(char index, const std::string& key);
