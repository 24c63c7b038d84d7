#pragma once
// The GAEB data classes and their brokers, and their registration in the two broker registries.

#include "gaebxml/GXmlAddTexts.h"
#include "gaebxml/GXmlAddress.h"
#include "gaebxml/GXmlAwardInfo.h"
#include "gaebxml/GXmlBoQBkdn.h"
#include "gaebxml/GXmlBoQInfo.h"
#include "gaebxml/GXmlCashDiscount.h"
#include "gaebxml/GXmlCatalogues.h"
#include "gaebxml/GXmlLblUpComp.h"
#include "gaebxml/GXmlOwnCtr.h"
#include "gaebxml/GXmlPrjInfo.h"
#include "gaebxml/GXmlQtyDeterm.h"

// Registers every data class with its brokers, once per process; every data class's constructor
// calls it, so a data object always finds its brokers.
void EnsureGXmlBrokersRegistered();
