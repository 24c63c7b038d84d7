#pragma once
// The tables the configuration's catalogue value mapper reads, which sit above it: the catalogue
// column assignments and texts of a data folder (through table wrappers on the templates gDbBm and
// gDbTexte) and the process's shared catalogue-definition and short-text tables.

class IStdTB;

// The shared tables of catalogue definitions (TCtlgDefinition rows) and their short texts
// (TShortText rows), each read by its index '1'; set by the host (not owned), null: none.
inline IStdTB* gTbCtlgDefinition = nullptr;
inline IStdTB* gTbShortText = nullptr;

// Fills the value mapper's table hooks; InstallHostServices runs it. The templates and tables are
// read at the time of each call.
void InstallValueMapperTables();
