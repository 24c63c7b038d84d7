#pragma once
// Registers the catalogue, unit, price, currency, material and cost-allocation table classes and
// their delete routines; called once by InstallTables.

void InstallCatalogueTables();
