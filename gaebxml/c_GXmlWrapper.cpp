/*
 * Ties the data classes of the GAEB binding to the broker classes that serve them.
 * EnsureGXmlBrokersRegistered is the way in: its first call runs RegisterAll, which goes through a
 * fixed list of template calls that turn the types into class references and pass them on.
 */
#include "gaebxml/c_GXmlWrapper.h"

#include <mutex>

namespace {

// The class references are locals passed by address, so the pointers are valid only until this
// function returns.
template <class Data, class NimDBBroker, class GXmlBroker>
void Register() {
    const TClassRef nimDB = ClassOf<NimDBBroker>();
    const TClassRef gxml = ClassOf<GXmlBroker>();
    RegisterBrokers(ClassOf<Data>(), &nimDB, &gxml);
}

// For data classes that are given a GXml broker but no NimDB broker.
template <class Data, class GXmlBroker>
void RegisterGXmlOnly() {
    const TClassRef gxml = ClassOf<GXmlBroker>();
    RegisterGXmlBroker(ClassOf<Data>(), &gxml);
}

// In registration order.
void RegisterAll() {
    // The template parameters do not tell the two brokers apart, so the order counts: data class,
    // NimDB broker, GXml broker.
    Register<TNimGXmlBoQInfo, TNimDBBoQInfoBroker, TGXmlBoQInfoBroker>();
    RegisterGXmlOnly<TNimGXmlPrjInfo, TGXmlPrjInfoBroker>();
    RegisterGXmlOnly<TNimGXmlAwardInfo, TGXmlAwardInfoBroker>();
    Register<TCtlgList, TNimDBCtlgsBroker, TGXmlCtlgsBroker>();
    Register<TLblUpCompList, TNimDBLblUpCompsBroker, TGXmlLblUpCompsBroker>();
    Register<TBoqBkdnList, TNimDBBoqBkdnsBroker, TGXmlBoqBkdnsBroker>();
    Register<TNimGXmlBoQBkdnItem, TNimDBBoqBkdnBroker, TGXmlBoqBkdnBroker>();
    Register<TNimGXmlCtlgItem, TNimDBCtlgBroker, TGXmlCtlgBroker>();
    Register<TNimGXmlLblUpCompItem, TNimDBLblUpCompBroker, TGXmlLblUpCompBroker>();
    Register<TCtlgAssignList, TNimDBCtlgAssignsBroker, TGXmlCtlgAssignsBroker>();
    Register<TNimGXmlCtlgAssignItem, TNimDBCtlgAssignBroker, TGXmlCtlgAssignBroker>();
    Register<TAddTextList, TNimDBAddTextsBroker, TGXmlAddTextsBroker>();
    Register<TNimGXmlAddTextItem, TNimDBAddTextBroker, TGXmlAddTextBroker>();
    Register<TCashDiscountList, TNimDBCashDiscountsBroker, TGXmlCashDiscountsBroker>();
    Register<TNimGXmlCashDiscountItem, TNimDBCashDiscountBroker, TGXmlCashDiscountBroker>();
    Register<TNimGXmlCashDiscDays, TNimDBCashDiscDaysBroker, TGXmlCashDiscDaysBroker>();
    Register<TNimGXmlBankItem, TNimDBBankBroker, TGXmlBankBroker>();
    Register<TBankList, TNimDBBanksBroker, TGXmlBanksBroker>();
    Register<TNimGXmlAddress, TNimDBAddressBroker, TGXmlAddressBroker>();
    Register<TNimGXmlOWN, TNimDBOWNBroker, TGXmlOWNBroker>();
    Register<TNimGXmlCTR, TNimDBCTRBroker, TGXmlCTRBroker>();
    RegisterGXmlOnly<TNimGXmlQtyDetermInfo, TGXmlQtyDetermInfoBroker>();
    RegisterGXmlOnly<TNimGXmlBoQQD, TGXmlBoQQDBroker>();
}

}  // namespace

void EnsureGXmlBrokersRegistered() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until it is done. If RegisterAll throws, the
    // flag stays unset and the next call runs the list again from the top.
    std::call_once(once, RegisterAll);
}
