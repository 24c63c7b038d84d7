#pragma once
// Users of one group share a data environment through the group and the permission bits of its
// files. A file put in place over another keeps that one's group and bits, and a file made to serve
// another (a lock file, a change log) takes those of the file it serves; any other new file follows
// its folder (set-group-id) and the process's umask, as the system makes it.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// Gives the file open as `fd` the group and the permission bits `bits` of `model`, as far as this
// process may: the group where it is one of the process's groups (or the process may give any), else
// (not the process's, not mapped in its user namespace, no groups on the file system) the file keeps
// its own and that is no failure; the bits in any case. Changes nothing that is already so. 0, or the
// errno of a call that failed otherwise.
int TakeAccessOf(int fd, const struct stat& model, mode_t bits = 07777);

// The same with the file named `modelPath` as the model; 0 and nothing changed when it cannot be
// read (a replacement or companion of a file that is not there follows the new file's rule).
int TakeAccessOf(int fd, const std::string& modelPath, mode_t bits = 07777);

// Makes the companion `path` of `served` (the lock file of a file, the control file of a folder)
// unless a file has that name: empty, with the group and those of the read and write bits `bits` of
// `served` (the others as the umask leaves them; its maker's own read and write bits in any case),
// and put in place only with them, so that no process finds it with other access. 0 when a file
// stands under the name, made here or by another process; else the errno.
int MakeCompanionFile(const std::string& path, const struct stat& served, mode_t bits = 0666);
// The same with the file or folder named `served`; where that cannot be read, the companion is made
// as any new file.
int MakeCompanionFile(const std::string& path, const std::string& served);
// The same with a served file that may not be made yet: where `served` is not there, the companion
// takes what that file will take when it is made with at most the bits `newBits` under its folder's
// group (CreateFileContent with the folder's group).
int MakeCompanionFile(const std::string& path, const std::string& served, mode_t newBits);

// Makes the folder `path` and every folder above it that is missing, each with the group of the
// folder it is made in as far as the process may give it (as a set-group-id folder would give it)
// and the bits the umask leaves. 0 when the folder stands, made here or by another process; else
// the errno of the call that failed.
int MakeFolders(const std::string& path);
