#pragma once
// A data folder's creation lock: held while a database of the folder is opened, made, mended or
// replaced, so that processes finding a database missing or half made take turns, none sees a data
// file whose key file is not there yet, and no one opens files that a rebuild or conversion is about
// to replace. An exclusive flock on the folder itself, as the folder holds no file of its own for
// it; the kernel drops it with its holder. A process that holds it already (a hook opening another
// database of the folder, a repair inside an open) goes through. On a network mount without flock
// on folders the lock is skipped.

#include <string>

class TFolderCreationLock {
public:
    explicit TFolderCreationLock(const std::string& folder);
    ~TFolderCreationLock();
    TFolderCreationLock(const TFolderCreationLock&) = delete;
    TFolderCreationLock& operator=(const TFolderCreationLock&) = delete;

private:
    std::string FFolder;
    int FFd = -1;
};
