#pragma once
// The walk-through of the library in a data environment of its own: a project in the project list
// with its settings file, rows written through the tables and read back in order, the head data of
// a GAEB file loaded into objects, a delete with its cascade, and the maintenance operations on the
// project's data folder. Each step prints a heading before its result.

#include "DataEnvironment.h"

#include <ostream>
#include <string>

// Runs every step and answers the project's data folder; raises with the reason when a step cannot
// be done.
std::string RunWalkThrough(const TDataEnvironment& env, std::ostream& out);
