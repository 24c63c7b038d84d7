#pragma once
// Which kind of file system holds an open file: a network file system (NFS, SMB, ...), a cluster
// file system that other machines write as well, or one of this machine alone.

#include <string>
#include <vector>

// True when the file lies on a file system that processes of other machines may write (network
// and cluster file systems, and FUSE mounts, which may be either), or below a folder given to
// SetNetworkFolders, or when the file system cannot be asked; false for file systems of this
// machine alone.
bool OnSharedFileSystem(int fd);

// Folders whose files count as lying on a network file system whatever their mount says, so
// that tests reach the behaviour of such folders on a local disk. Empty (the default): none.
void SetNetworkFolders(std::vector<std::string> folders);

// True when the file lies on a file system in memory (tmpfs, ramfs), where data reaches no device
// and a flush to the device has nothing to do.
bool InMemoryFileSystem(int fd);
