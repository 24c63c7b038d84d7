#pragma once
// Copies of address rows from one address database to another: the source and target copies of the
// address database template (gDbYOfficeSrc, gDbYOfficeDst), bound to the two folders by
// SetYOfficeCopyPaths. Each routine copies the rows whose key on `index` begins with `key` and
// returns the key of the last row it wrote in the target, or the one character #4 when it wrote
// none. The target database stays locked for the whole copy.
//
// - Branch offices and persons get new ids; their key mapping (old key -> new key) goes into the
//   process's key-mapping cache and their client data is copied; then their postal addresses,
//   accounts, telephone and e-mail rows follow under the new owner (a person's postal addresses
//   only when the person has no branch office). A branch office takes its company along first:
//   one company copy per office, with a new GUID.
// - Postal addresses, accounts and telephone rows are written under `newPrefix` (owner code and the
//   new owner's 11-digit id) followed by their type or id; a row with the same key in the target is
//   overwritten. They are selected by one owner's key only, never by a wildcard.
// - A row whose write fails is reported (CopyWrites.h) and its dependants are not copied; an office
//   whose company could not be copied keeps no company (Firma_ID no id).
// - A read of the source rows that fails stops the copy, and every copy it runs in: each answers
//   #4 and reports (kCopyReadFailed) the status and the rows it wrote, which stay in the target.

#include <string>

std::string CopyYGeschaeftsstelleRecs(char index, const std::string& key, const std::string& unused,
                                      const std::string& sourcePath, const std::string& targetPath);
std::string CopyYPersonRecs(char index, const std::string& key, const std::string& unused,
                            const std::string& sourcePath, const std::string& targetPath);
std::string CopyYFirmaRecs(char index, const std::string& key, const std::string& unused, const std::string& sourcePath,
                           const std::string& targetPath);
std::string CopyYAnschriftRecs(char index, const std::string& key, const std::string& newPrefix,
                               const std::string& sourcePath, const std::string& targetPath);
std::string CopyYKontoRecs(char index, const std::string& key, const std::string& newPrefix,
                           const std::string& sourcePath, const std::string& targetPath);
std::string CopyYTeleMediaRecs(char index, const std::string& key, const std::string& newPrefix,
                               const std::string& sourcePath, const std::string& targetPath);
