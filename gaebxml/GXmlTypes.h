#pragma once
// One-byte enumerations of the GAEB data classes. The value order is the stored ordinal. The
// catalogue type, the special award type and the kind of cash-discount days are the record types'
// own.

#include "dbkernel/YTypen.h"

#include <cstdint>

enum TBoQBkdnAligment : uint8_t { bbaLeft, bbaRight };
enum TBoQBkdnType : uint8_t { bbtLot, bbtBoQLevel, bbtItem, bbtIndex };
using TBoQBkdnLength = uint8_t;  // 0 to 14

enum TAwardInfoCatType : uint8_t { aicOpenProc, aicClosedProc, aicNegProc, aicOpenCall, aicSelectCall, aicNegCont, aicIntNATO };
enum TAwardInfoWarrUnit : uint8_t { aiwuNONE, aiwuYears, aiwuMonths };
using TAwardInfoWarrDur = uint8_t;  // 0 to 99, not enforced

enum TNimCntryType : uint8_t { cntrEEA, cntrOther };
enum TSectorType : uint8_t { stNONE, stCrafts, stIndustrie, stDealer, stUtilityComp, stOther };
enum TPrefBidType : uint8_t { pbtNONE, pbtDisplPers, pbtRefugee, pbtPersecutee, pbtWrkShopForDis, pbtWrkShopForBli, pbtOther };
enum TSCType : uint8_t { sctNONE, sctInHouseWrk, sctDespInHouseCap, sctLackOfInHouseCap };

using TUPFracDig = uint8_t;  // 2 to 3, not enforced
