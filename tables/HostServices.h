#pragma once
// The services the lower layers ask of their host through hooks, filled from the units that own
// them: the folder databases of the exclusivity marker and the texts database of another folder
// through the database provider and the template databases, the copy-path templates from the
// template databases, the active project's settings from the project manager, and the tables of
// the configuration's value mapper (ValueMapperTables.h). It also ends the provider's start-up
// bracket, which turns on the revision checks across processes.

// Fills the hooks; the host runs it when it sets up the template databases. Each hook reads the templates and the configuration at
// the time of the call, so templates assigned later are the ones used.
void InstallHostServices();
