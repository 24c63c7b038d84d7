#pragma once
// The files a data folder keeps for all its databases (the control file DATA.YDC, the exclusivity
// marker DATA.EXC) are opened by every user who may write any of the databases. They take every
// read and write bit that a database of the folder gives, not the folder's bits: a folder's bits
// say who may add files (a set-group-id folder 2755 of the group lets only its owner add them), not
// who may write.

#include <string>

// Makes `path` unless a file has that name (MakeCompanionFile), with the folder's access for its
// companions (FolderCompanionAccess, with the data file `database` besides the folder's); in a
// folder without a database, with the bits the umask leaves under the folder's group. 0 when a file
// stands under the name; else the errno.
int MakeFolderCompanionFile(const std::string& path, const std::string& database = {});

// Gives the companion `path`, open as `fd`, the read and write bits of the folder's access that it
// lacks, where this process owns it and it has the group of that access (a file made before with
// narrower bits, or before a database with wider ones came). Never takes a bit away; where it
// cannot be widened, it serves as it is.
void WidenFolderCompanion(int fd, const std::string& path);
