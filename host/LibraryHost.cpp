#include "host/LibraryHost.h"

#include "config/MachineIdentity.h"
#include "config/c_Configurations.h"
#include "config/c_ProjectManager.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/IStdDB.h"
#include "dbaccess/c_NimLvRecordImpl.h"
#include "dbaccess/c_NimRecordImpl.h"
#include "dbaccess/c_RegisterRecordProviderImpl.h"
#include "dbaccess/c_StdDBProvider.h"
#include "dbaccess/c_undo.h"
#include "dbaccess/tb_Info.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/TxtIni.h"
#include "foundation/VxPtrns.h"
#include "foundation/YGlobals.h"
#include "foundation/c_LogHandler.h"
#include "foundation/c_Tests.h"
#include "gaebxml/c_GXmlWrapper.h"
#include "host/DataModelTypes.h"
#include "host/HostFunctions.h"
#include "host/TableClasses.h"
#include "host/TemplateDatabases.h"
#include "platform/fatal.h"
#include "tables/general/pf_Waehrung.h"
#include "tables/general/Tb_Mitarbeiter.h"
#include "tables/general/tb_YProjekt.h"

namespace {

bool gStarted = false;
std::shared_ptr<TTableClassRegistry> gRegistry;

// The record objects of the access layer's views, by view.
void RegisterRecordProviders() {
    RecordProviderRegistry->RegisterRecord(&TNimRecord::kClass, IID_INimRecord);
    RecordProviderRegistry->RegisterRecord(&TNimLvRecord::kClass, IID_INimLvRecord);
    RecordProviderRegistry->RegisterRecord(&TNimWaeBetragRecord::kClass, IID_INimWaeBetragRecord);
    RecordProviderRegistry->RegisterRecord(&TNimCashDiscountRecord::kClass, IID_INimCashDiscountRecord);
    RecordProviderRegistry->RegisterRecord(&TNimCashDiscDaysRecord::kClass, IID_INimCashDiscDaysRecord);
    RecordProviderRegistry->RegisterRecord(&TNimInfoRecord::kClass, IID_INimInfoRecord);
}

}  // namespace

void StartLibrary() {
    if (gStarted) return;
    // The units' start-up, in the order of their dependencies.
    InitSingletons();                // the singleton registry with its lock
    InitDbKernel();                  // the empty database handle table
    InitDatabaseTypes();             // the database-type registry with type 'G'; reads REGEN_CHECK
    InitRecordProviderRegistry();    // the record-provider registry
    // The two undo item classes need no registration: the undo stacks make their items by kind.
    EnsureGXmlBrokersRegistered();   // the GAEB data classes with their brokers
    InitStdDBProvider();             // the database-provider hook; the provider is made on first use
    ClearCurrencyList();             // the currency cache, empty
    GetCurrentOSUser();              // the machine identity: account, machine, remote session
    GetCurrentMachine();
    IsRemoteSessionAtStart();
    InitLogHandlers();               // the rebuild, integrity and user-trace log handlers
    InitProgramGlobals();            // version record, development mode, switches, shortcut names
    InitAppTests();                  // the test harness, disabled

    // What the library leaves to its host.
    InstallBlockNodeCache();         // the kernel's node cache
    DK_SetDbVersionNumber(kCurrentDbVersion);  // the data version new database files carry
    RegisterDataModelTypes();        // the database types of the data model
    InstallConfiguration();          // the system information, made on its first use
    InstallHostFunctions();          // texts, dialogs, key texts, edition, exception hook
    RegisterRecordProviders();
    InstallDefaultTableClassRegistry(gRegistry);
    InstallTableClasses(gRegistry.get());
    InstallProjectTableServices();
    InstallStaffServices();          // the staff names the access layer shows
    // The library has told the user; the program cannot work without currencies.
    SetCurrencyQuitHook([] { FatalExit("pf_Waehrung", cLoadStr(kNoCurrencyHintTextId)); });
    gStarted = true;
}

void ShutDownLibrary() {
    if (!gStarted) return;
    gStarted = false;
    // A step that fails goes to the exception handler; the steps after it still run.
    const auto step = [](const char* context, void (*finalization)()) {
        try {
            finalization();
        } catch (...) {
            HandleCurrentException(context);
        }
    };
    step("LibraryHost(SystemInfo)", FreeSystemInfo);        // the system information and its configurations
    step("LibraryHost(ConfigCache)", ResetConfigFileCache);  // the configuration file cache
    step("LibraryHost(TxtIni)", FinalizeTxtIni);             // TXT.INI, saved when it was changed
    step("LibraryHost(ProjectManager)", FreeProjectManager);
    step("LibraryHost(Currencies)", ClearCurrencyList);     // the currency cache
    // The host's databases, then every database the provider lists: closed and flushed; the
    // control-file streams go with the last database holding them.
    step("LibraryHost(Templates)", ReleaseTemplateDatabases);
    step("LibraryHost(Provider)", FinalizeStdDBProvider);
    step("LibraryHost(AppTests)", FinalizeAppTests);         // the test harness
    step("LibraryHost(Undo)", FreeUndoRedo);                 // the undo manager deletes its stack files
    SetCurrencyQuitHook(nullptr);
    step("LibraryHost(Singletons)", FinalizeSingletons);     // the remaining singletons
    // The host hooks and interface globals; the log handlers flush what they hold.
    step("LibraryHost(Globals)", FinalizeProgramGlobals);
    gRegistry.reset();
}

bool LibraryStarted() { return gStarted; }

std::shared_ptr<TTableClassRegistry> HostTableClassRegistry() { return gRegistry; }
