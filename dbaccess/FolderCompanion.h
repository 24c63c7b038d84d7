#pragma once
// The files a data folder keeps for all its databases (the control file DATA.YDC, the exclusivity
// marker DATA.EXC) are written by every user who may write the databases. They take the access of
// the folder's databases, not of the folder: a folder's bits say who may add files (a set-group-id
// folder 2755 of the group lets only its owner add them), not who may write.

#include <string>

// Makes `path` unless a file has that name (MakeCompanionFile), with the group and the read and
// write bits of the data file `database` when that is given and there, else of the folder's data
// file ("<name>.Y<letter>0", the temporary database's aside) first by name; in a folder without one,
// with the bits the umask leaves under the folder's group. 0 when a file stands under the name;
// else the errno.
int MakeFolderCompanionFile(const std::string& path, const std::string& database = {});
