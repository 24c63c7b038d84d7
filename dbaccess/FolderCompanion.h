#pragma once
// The files a data folder keeps for all its databases (the control file DATA.YDC, the exclusivity
// marker DATA.EXC) are opened by every user who may write any of the databases, and give nobody a
// bit that no database gives. Such a companion takes its owner's read and write bits; for its group
// the bits that the databases of that group give their group; for other users the bits that any
// database gives other users. Only the folder's databases count: the data files the library opens
// as databases of the folder ("<name>.Y<letter>0" with the name of the letter's database kind, or
// the default name of a type registered with that extension; the data file being opened whatever
// its name, the temporary database's aside), never a stray file or a copy. The folder's bits do not
// count: they say who may add files (a set-group-id folder 2755 of the group lets only its owner add
// them), not who may write.

#include <string>

// Makes `path` unless a file has that name (MakeCompanionFile), with the access of the folder's
// databases (the data file `database` among them where given). Its group is one of theirs that this
// process may give: first one whose members the other users' bits leave unable to write (then to
// read) a database of it; among equals the folder's group, then the lowest id. Where none can be
// given, the group the file gets as any new file. In a folder without a database, the bits the
// umask leaves under the folder's group. 0 when a file stands under the name; else the errno.
int MakeFolderCompanionFile(const std::string& path, const std::string& database = {});

// Gives the companion `path`, open as `fd`, the bits that the folder's databases (the data file
// `database` among them where given) give for its own group and that it lacks, where this process
// owns it (a file made before with narrower bits, or before a database with wider ones came). Never
// takes a bit away; where it cannot be widened, it serves as it is.
void WidenFolderCompanion(int fd, const std::string& path, const std::string& database = {});
