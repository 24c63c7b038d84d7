#pragma once
// The library's utility unit: everything below, reachable through one include.

#include "foundation/ExceptionHandler.h"
#include "foundation/FileVersion.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "foundation/LockingStream.h"
#include "foundation/MessagePump.h"
