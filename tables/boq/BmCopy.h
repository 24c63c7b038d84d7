#pragma once
// Copies of the Bm data of a record from the Bm database of one data folder to that of another (or
// the same): the source and target copies of the Bm template (gDbBmSrc, gDbBmDst), bound to the
// modifier's two folders by SetBmCopyPaths. Every copied location, content and link gets a new id in
// the target and every dependant is keyed to the new ids of its owners:
//   location -> its paths and its relations (kind 'B', side A the location)
//   relation 'B' -> the content on side B, then the relation to the content's copy
//   content -> its relations (kind 'C', side A the content), links and texts
// A location's and a path's owner key is mapped through the modifier's key-mapping cache to the
// key the copied record got in the target (empty without a mapping or without a cache).
//
// Each routine walks the source rows whose key on `index` begins with its key and answers the key
// of the last row it wrote in the target, the one character #4 when it wrote none, and the empty
// text when a target write of its rows or their dependants failed or their source rows could not
// be read. A row whose write failed is reported (CopyWrites.h) and none of its dependants is
// copied; a relation whose content was not copied is left out. A read of the source rows that
// fails stops the copy of that level, reported with the rows it had copied, which stay. A key that names no owner (empty, a wildcard, or a new key without an id)
// copies nothing.

#include "dbaccess/IClientDataCopyParam.h"
#include "dbaccess/IClientDataModifier.h"

#include <memory>
#include <string>

std::string CopyBmLocations(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                            const std::shared_ptr<IClientDataCopyParam>& param);
std::string CopyBmPaths(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                        const std::shared_ptr<IClientDataCopyParam>& param);
std::string CopyBmRelations(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                            const std::shared_ptr<IClientDataCopyParam>& param);
std::string CopyBmContents(char index, const std::shared_ptr<IClientDataModifier>& modifier,
                           const std::shared_ptr<IClientDataCopyParam>& param);
std::string CopyBmLinks(char index, const std::string& sourceKey, const std::string& newKey,
                        const std::string& sourcePath, const std::string& targetPath);
std::string CopyBmTexts(char index, const std::string& sourceKey, const std::string& newKey,
                        const std::string& sourcePath, const std::string& targetPath);

// The client-data modifier copies a record's Bm data through CopyBmLocations from now on.
void InstallBmCopy();
