/*
 * Holds the one shared instance of each hook; calling one while empty throws
 * std::bad_function_call.
 */
#include "dbaccess/AccessHooks.h"

TStaffNameHook StaffNameOf;
TUndoHooks UndoHooks;
