/*
 * Loads elements of GAEB XML documents into the object model and checks the values, the _Empty
 * twins that tell whether a field counts as unset, and the Modified flags. The fixture opens
 * award.X86, a test finds an element in it, loads a new object or list from that element and picks
 * items out by index. Small documents built in place by Gaeb supply the odd cases, such as empty
 * attributes or overlong texts. Further tests count how often an owner loads its lists, check
 * which load format reaches a broker, and compare text dumps of whole documents.
 */
#include "gaeb_test_support.h"

#include "foundation/GuidEx.h"
#include "gaebxml/GXmlDump.h"
#include "gaebxml/c_GXmlWrapper.h"

#include <gtest/gtest.h>

using gaebtest::Fixture;
using gaebtest::Gaeb;

namespace {

class ElementsTest : public gaebtest::HostFixture {
protected:
    template <class T>
    std::shared_ptr<T> Load(const std::shared_ptr<TGXmlElement>& element) {
        return gaebtest::LoadNew<T>(element);
    }
    // A list loaded from the first `child` of `parent`.
    template <class L>
    std::shared_ptr<L> LoadList(const std::shared_ptr<TGXmlElement>& parent, std::string_view child) {
        // One element is enough for the whole list: loading collects the siblings of the same name
        // too, which is why the lists below hold more than one item.
        return Load<L>(parent->SubElement(child));
    }
    template <class T>
    static std::shared_ptr<T> ItemAt(INimInterfaceList& list, int index) {
        // The cast gives null when the item is of another class, and the tests use the result
        // directly, so T has to be the list's own item class and the index has to be within its
        // count.
        return std::dynamic_pointer_cast<T>(list.GetItems(index));
    }

    // GoogleTest builds a new fixture object for each test, so the document is opened afresh and
    // nothing a test does to it reaches the next one. It is opened after the base fixture's
    // constructor has run but before any SetUp.
    std::shared_ptr<TGXmlDocument> Award = TGXmlDocument::Open(Fixture("award.X86"));
};

}  // namespace

TEST_F(ElementsTest, CatalogueItemsJudgeTheirOwnEmptiness) {
    auto list = LoadList<TCtlgList>(Award->Find("Award/BoQ/BoQInfo"), "Ctlg");
    ASSERT_EQ(list->GetCount(), 3);  // among BoQBkdn and Name siblings, in document order
    auto first = ItemAt<TNimGXmlCtlgItem>(*list, 0);
    EXPECT_EQ(first->GetCtlgID(), "1");
    EXPECT_EQ(first->GetCtlgType(), ectLocality);
    auto renamed = ItemAt<TNimGXmlCtlgItem>(*list, 1);  // miscellaneous, named the 2018 edition
    // The name decides here, not the type text: a miscellaneous catalogue with a name that is
    // recognised gets the specific type. The one named "Eigene" further down stays
    // ectMiscellaneous.
    EXPECT_EQ(renamed->GetCtlgType(), ectDIN276_2018_12);
    EXPECT_EQ(renamed->GetCtlgName(), "DIN 276 2018-12");
    auto third = ItemAt<TNimGXmlCtlgItem>(*list, 2);  // "Locality", no name
    EXPECT_EQ(third->GetCtlgType(), ectLocality);
    // A missing name sets the twin, and the getter still gives a usable empty text.
    EXPECT_TRUE(third->GetCtlgName_Empty());
    EXPECT_EQ(third->GetCtlgName(), "");

    auto other = Load<TCtlgList>(
        Gaeb("<Award><BoQ><BoQInfo><Ctlg><CtlgType>Miscellaneous</CtlgType><CtlgName>Eigene</CtlgName>"
             "<CtlgID>" + std::string(300, 'x') + "</CtlgID></Ctlg></BoQInfo></BoQ></Award>")
            ->Find("Award/BoQ/BoQInfo/Ctlg"));
    auto misc = ItemAt<TNimGXmlCtlgItem>(*other, 0);
    EXPECT_EQ(misc->GetCtlgType(), ectMiscellaneous);
    // The ID holds at most 100 characters; loading cuts the 300 given here without rejecting the
    // item.
    EXPECT_EQ(misc->GetCtlgID(), std::string(100, 'x'));
    EXPECT_EQ(CtlgTypeStringAsType("COST UNIT"), ectCostUnit);
    // A text that matches no catalogue type gives ectUnused, not ectMiscellaneous.
    EXPECT_EQ(CtlgTypeStringAsType("unknown"), ectUnused);

    // Setters: an empty text on a fresh item changes nothing; a text then "" marks it empty again.
    auto inList = std::make_shared<TCtlgList>();
    auto item = std::make_shared<TNimGXmlCtlgItem>();
    inList->Add(item);
    // The flag is reset after Add, so the checks below see only what the setters do.
    inList->SetModified(false);
    item->SetCtlgID("");
    EXPECT_TRUE(item->GetCtlgID_Empty());
    EXPECT_FALSE(item->GetModified());
    EXPECT_FALSE(inList->GetModified());
    item->SetCtlgID("A");
    EXPECT_FALSE(item->GetCtlgID_Empty());
    // The item passes its change up: setting the ID marks the list that the item was added to.
    EXPECT_TRUE(inList->GetModified());
    item->SetCtlgID("");
    EXPECT_TRUE(item->GetCtlgID_Empty());
    item->SetCtlgType(ectCostUnit);
    // The value stays ectCostUnit while the twin says empty, so the next call meets an equal value
    // and returns without touching the twin.
    item->SetCtlgType_Empty(true);
    item->SetCtlgType(ectCostUnit);  // equal: the twin stays
    EXPECT_TRUE(item->GetCtlgType_Empty());
}

TEST_F(ElementsTest, BreakdownLevelsLoadInOrderWithTheirFallbacks) {
    auto list = LoadList<TBoqBkdnList>(Award->Find("Award/BoQ/BoQInfo"), "BoQBkdn");
    ASSERT_EQ(list->GetCount(), 4);
    std::vector<TBoQBkdnType> types;
    for (int i = 0; i < 4; ++i) types.push_back(ItemAt<TNimGXmlBoQBkdnItem>(*list, i)->GetTyp());
    EXPECT_EQ(types, (std::vector<TBoQBkdnType>{bbtLot, bbtBoQLevel, bbtItem, bbtItem}));
    auto lot = ItemAt<TNimGXmlBoQBkdnItem>(*list, 0);
    EXPECT_EQ(lot->GetAlignment(), bbaRight);
    EXPECT_TRUE(lot->GetNum());
    EXPECT_EQ(lot->GetLength(), 1);
    auto position = ItemAt<TNimGXmlBoQBkdnItem>(*list, 3);  // Type "Position" matches nothing
    // An unmatched Type falls back to bbtItem and still clears the twin, so the twin does not give
    // the fallback away.
    EXPECT_FALSE(position->GetTyp_Empty());
    EXPECT_TRUE(position->GetLength_Empty());
    // A length that is missing or does not fit a byte leaves the twin set and the value 0. Code
    // that needs to tell this from a real length has to ask the twin.
    EXPECT_EQ(position->GetLength(), 0);
    EXPECT_FALSE(position->GetNum());
    EXPECT_TRUE(ItemAt<TNimGXmlBoQBkdnItem>(*list, 2)->GetLength_Empty());  // 300 is no byte

    auto level = ItemAt<TNimGXmlBoQBkdnItem>(*list, 1);
    // Reset before both setters, so the last check covers the two of them: neither SetNum_Empty
    // nor an equal SetNum marks the item. SetNum also differs from the catalogue item's
    // SetCtlgType, which leaves the twin alone when the value is equal.
    level->SetModified(false);
    level->SetNum_Empty(true);
    level->SetNum(false);  // equal value: twin cleared, not modified
    EXPECT_FALSE(level->GetNum_Empty());
    EXPECT_FALSE(level->GetModified());
}

TEST_F(ElementsTest, AdditionalTextsRebuildFromAllSiblings) {
    auto prjInfo = Load<TNimGXmlPrjInfo>(Award->Find("PrjInfo"));
    auto texts = prjInfo->GetAddTexts();
    ASSERT_EQ(texts->GetCount(), 2);  // AddText, Address, AddText
    auto first = ItemAt<TNimGXmlAddTextItem>(*texts, 0);
    EXPECT_EQ(first->GetOutlineAddText(), "<p>Kurz</p>");
    // The plain getter keeps the markup, while the AsANSI one drops the tags and, as the detail
    // text shows, separates the lines with CR LF.
    EXPECT_EQ(first->GetOutlineAddTextAsANSI(), "Kurz");
    EXPECT_EQ(first->GetDetailAddTextAsANSI(), "Lang 1\r\nLang 2 €");
    auto second = ItemAt<TNimGXmlAddTextItem>(*texts, 1);  // outline only
    EXPECT_EQ(second->GetDetailAddText(), "");
    // The missing detail text still clears its twin once the item is loaded. The test therefore
    // has to set the twin by hand below before it can see the setter clear it.
    EXPECT_FALSE(second->GetDetailAddText_Empty());

    LoadFromGXml(*texts, Award->Find("PrjInfo")->SubElement("AddText"));
    EXPECT_EQ(texts->GetCount(), 2);  // rebuilt, not doubled

    texts->SetModified(false);
    second->SetDetailAddText_Empty(true);
    // Setting the plain text clears the twin and marks the list, although the call is made on the
    // item.
    second->SetDetailAddTextAsANSI("Neu");
    EXPECT_FALSE(second->GetDetailAddText_Empty());
    EXPECT_TRUE(texts->GetModified());
    // The one-byte text has no omega, so a question mark replaces it; the euro sign in the detail
    // text above does survive.
    EXPECT_EQ(PlainAnsiRendering("Ω x"), "? x");
}

TEST_F(ElementsTest, AddressesAndBanks) {
    auto address = Load<TNimGXmlAddress>(Award->Find("Award/OWN/Address"));
    EXPECT_EQ(address->GetName1(), "Stadt Musterstadt");
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. The cut counts characters and is not followed by a
    // trim, so the 40th character, a blank, stays at the end.
    EXPECT_EQ(address->GetStreet(), std::string("Hauptstra\xDF" "e 1 mit einem Zusatz, der das "));  // 40 of 50
    EXPECT_TRUE(address->GetPCode_Empty());
    EXPECT_TRUE(address->GetVATID_Empty());
    auto banks = address->GetBanks();
    ASSERT_EQ(banks->GetCount(), 2);
    EXPECT_EQ(ItemAt<TNimGXmlBankItem>(*banks, 1)->GetBIC(), "GENODEF1ABC");
    EXPECT_TRUE(ItemAt<TNimGXmlBankItem>(*banks, 1)->GetIBAN_Empty());
    auto assigns = address->GetCtlgAssigns();
    ASSERT_EQ(assigns->GetCount(), 2);
    EXPECT_EQ(ItemAt<TNimGXmlCtlgAssignItem>(*assigns, 0)->GetCtlgCode(), "300");
    EXPECT_TRUE(ItemAt<TNimGXmlCtlgAssignItem>(*assigns, 1)->GetCtlgCode_Empty());

    // A bank item's change marks the item, not its list; a new bank has all twins set.
    banks->SetModified(false);
    auto bank = ItemAt<TNimGXmlBankItem>(*banks, 0);
    bank->SetIBAN("DE00");
    EXPECT_TRUE(bank->GetModified());
    EXPECT_FALSE(banks->GetModified());
    auto fresh = std::make_shared<TNimGXmlBankItem>();
    EXPECT_TRUE(fresh->GetLblBank_Empty() && fresh->GetBRNo_Empty() && fresh->GetAcctNo_Empty() && fresh->GetBIC_Empty() &&
                fresh->GetIBAN_Empty());
    // A catalogue assignment's change marks its list.
    assigns->SetModified(false);
    // The width holds for the setter as well as for loading: 120 characters go in and 100 are
    // kept.
    ItemAt<TNimGXmlCtlgAssignItem>(*assigns, 1)->SetCtlgCode(std::string(120, 'c'));
    EXPECT_TRUE(assigns->GetModified());
    EXPECT_EQ(ItemAt<TNimGXmlCtlgAssignItem>(*assigns, 1)->GetCtlgCode().size(), 100u);
}

TEST_F(ElementsTest, AwardInformation) {
    auto fresh = std::make_shared<TNimGXmlAwardInfo>();
    EXPECT_TRUE(fresh->GetBoQID_Empty() && fresh->GetCat_Empty() && fresh->GetWarrantPcnt_Empty() && fresh->GetOpenTime_Empty());
    auto discounts = fresh->GetCashDiscounts();
    EXPECT_EQ(discounts->GetCount(), 0);
    // The list is created once and then kept, so a second call gives the same object and a caller
    // may hold on to it.
    EXPECT_EQ(fresh->GetCashDiscounts(), discounts);

    auto info = Load<TNimGXmlAwardInfo>(Award->Find("Award/AwardInfo"));
    EXPECT_EQ(TGuidEx::ToString(info->GetBoQID()), "{1B2C3D4E-0000-4000-8000-00000000ABCD}");
    EXPECT_EQ(info->GetCat(), aicNegProc);
    EXPECT_EQ(info->GetCur(), "EURO");  // five characters cut to four
    EXPECT_TRUE(info->GetBidDate_Empty());
    EXPECT_EQ(info->GetOpenDate(), 20240229);
    EXPECT_EQ(info->GetOpenTime(), 101500);
    EXPECT_FALSE(info->GetEvalEnd_Empty());  // present, but no date: the default and a cleared twin
    EXPECT_EQ(info->GetEvalEnd(), 0);
    EXPECT_EQ(info->GetWarrDur(), 120);  // the range 0..99 is not enforced
    EXPECT_EQ(info->GetWarrUnit(), aiwuYears);
    EXPECT_EQ(info->GetPerformPcnt(), 5.5);
    // A bad number leaves the twin set, whereas the bad date in EvalEnd clears it. The twin of a
    // date therefore does not prove that the text was valid.
    EXPECT_TRUE(info->GetWarrantPcnt_Empty());  // "ten" is no number
    EXPECT_EQ(info->GetCashDiscounts()->GetCount(), 2);
    EXPECT_EQ(info->GetCOInfos()->GetCount(), 0);
    EXPECT_EQ(info->GetMaintInfos()->GetCount(), 0);

    using B = TGXmlAwardInfoBroker;
    EXPECT_EQ(B::CatStringAsType("intnato"), aicIntNATO);
    // The fallbacks differ from one converter to the next: an unknown category becomes
    // aicOpenProc, an unknown warranty unit aiwuNONE, and the special text "other" gives aisMaint
    // where an empty one gives aisNone.
    EXPECT_EQ(B::CatStringAsType("auction"), aicOpenProc);
    EXPECT_EQ(B::SpecialStringAsType(""), aisNone);
    EXPECT_EQ(B::SpecialStringAsType("other"), aisMaint);
    EXPECT_EQ(B::WarrUnitStringAsType("MONTHS"), aiwuMonths);
    EXPECT_EQ(B::WarrUnitStringAsType("weeks"), aiwuNONE);
    // Years are multiplied by 12, so 2 becomes 24, and months pass through unchanged.
    EXPECT_EQ(B::GetWarrDurAsMonth(2, "years"), 24);
    EXPECT_EQ(B::GetWarrDurAsMonth(7, "Months"), 7);
    // The way back is a whole-number division: 30 months / 12 gives 2 years and the remaining 6
    // months are dropped. Without a unit the result is 0, not the months.
    EXPECT_EQ(B::GetWarrDurAsWarrUnit(30, "Years"), 2);
    EXPECT_EQ(B::GetWarrDurAsWarrUnit(30, "Months"), 30);
    EXPECT_EQ(B::GetWarrDurAsWarrUnit(30, ""), 0);
    // The host names the units "text 10598" and "text 10599".
    EXPECT_EQ(B::WarrUnitAsGXmlString("months"), "months");
    EXPECT_EQ(B::WarrUnitAsGXmlString(""), "");
    // Part of a localized name is enough, in any case. "TEXT 1059" fits the start of both names,
    // and years win.
    EXPECT_EQ(B::WarrUnitAsGXmlString("TEXT 1059"), "Years");
    EXPECT_EQ(B::WarrUnitAsGXmlString("text 10599"), "Months");
    EXPECT_EQ(B::WarrUnitAsGXmlString("Wochen"), "");
    EXPECT_EQ(B::WarrUnitAsLocalizedString("years"), "text 10598");
    EXPECT_EQ(B::WarrUnitAsLocalizedString("x"), "");

    fresh->SetModified(false);
    fresh->SetPerformPcnt(std::nan(""));
    EXPECT_TRUE(fresh->GetModified());
    fresh->SetModified(false);
    fresh->SetPerformPcnt(std::nan(""));  // a NaN never equals
    EXPECT_TRUE(fresh->GetModified());
}

TEST_F(ElementsTest, ABadBoQIDIsReportedAndTheRestStillRead) {
    auto info = Load<TNimGXmlAwardInfo>(
        Gaeb("<Award><AwardInfo><BoQID>not-a-guid</BoQID><Cat>OpenCall</Cat><Cur>CHF</Cur></AwardInfo></Award>")
            ->Find("Award/AwardInfo"));
    // BoQID stands first in the element, so Cat and Cur being filled shows that a GUID that cannot
    // be read costs only its own field and one message, not the rest of the load.
    EXPECT_TRUE(info->GetBoQID_Empty());
    EXPECT_EQ(info->GetCat(), aicOpenCall);
    EXPECT_EQ(info->GetCur(), "CHF");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].rfind("c_GXmlWrapper(AwardInfo.BoQID) --> ", 0), 0u) << Messages[0];
}

TEST_F(ElementsTest, CashDiscountsCarryADateOrADayTerm) {
    auto list = LoadList<TCashDiscountList>(Award->Find("Award/AwardInfo"), "CashDiscount");
    ASSERT_EQ(list->GetCount(), 2);
    auto byDate = ItemAt<TNimGXmlCashDiscountItem>(*list, 0);
    EXPECT_EQ(byDate->GetCashDiscDate(), 20240531);
    EXPECT_TRUE(byDate->GetCashDiscDays_Empty());
    // The day term is an object of its own that can be asked even while the discount's twin for it
    // is set, so callers get the term's twins and not a null pointer.
    EXPECT_TRUE(byDate->GetCashDiscDays()->GetDays_Empty());  // the term of a dated discount is not read
    auto byDays = ItemAt<TNimGXmlCashDiscountItem>(*list, 1);
    EXPECT_TRUE(byDays->GetCashDiscDate_Empty());
    EXPECT_FALSE(byDays->GetCashDiscDays_Empty());
    EXPECT_EQ(byDays->GetCashDiscDays()->GetDays(), 14);
    EXPECT_EQ(byDays->GetCashDiscDays()->GetTypeOfDays(), cddtCalendarDays);
    EXPECT_EQ(byDays->GetDiscountPcnt(), 3);

    // A parent with one discount gives one item however often the list loads.
    auto one = Gaeb("<Award><AwardInfo><CashDiscount><CashDiscDays TypeOfDays=\"\" Days=\"\"/>"
                    "</CashDiscount></AwardInfo></Award>")
                   ->Find("Award/AwardInfo/CashDiscount");
    auto single = Load<TCashDiscountList>(one);
    // The second load from the same element has to replace the item, not add to it; otherwise the
    // count below would be 2.
    LoadFromGXml(*single, one);
    ASSERT_EQ(single->GetCount(), 1);
    auto term = ItemAt<TNimGXmlCashDiscountItem>(*single, 0)->GetCashDiscDays();
    EXPECT_EQ(term->GetTypeOfDays(), cddtNONE);
    // Empty attributes are treated differently: an empty TypeOfDays keeps its twin set, while an
    // empty Days counts as present with the value 0.
    EXPECT_TRUE(term->GetTypeOfDays_Empty());
    EXPECT_EQ(term->GetDays(), 0);
    EXPECT_FALSE(term->GetDays_Empty());
    // An unknown text gives cddtWorkDays; only the empty one above gives cddtNONE.
    EXPECT_EQ(TypeOfDaysStringAsType("fortnights"), cddtWorkDays);

    // The day term is read from attributes only; child elements of those names are no day term.
    auto asChildren = Load<TCashDiscountList>(
        Gaeb("<Award><AwardInfo><CashDiscount><CashDiscDays><TypeOfDays>week days</TypeOfDays><Days>5</Days>"
             "</CashDiscDays></CashDiscount></AwardInfo></Award>")
            ->Find("Award/AwardInfo/CashDiscount"));
    auto ignored = ItemAt<TNimGXmlCashDiscountItem>(*asChildren, 0)->GetCashDiscDays();
    EXPECT_EQ(ignored->GetTypeOfDays(), cddtNONE);
    EXPECT_EQ(ignored->GetDays(), 0);

    single->SetModified(false);
    // A discount passes its change up to the list, as a catalogue assignment does and a bank item
    // does not.
    ItemAt<TNimGXmlCashDiscountItem>(*single, 0)->SetDiscountPcnt(1.5);
    EXPECT_TRUE(single->GetModified());
}

namespace {

// Serves a list through its object-model broker and counts the loads.
template <class Broker>
class CountingListBroker : public TCommonBroker {
public:
    // The value must not be null and must also be an INimPersistentInterface; the cast to a
    // reference throws std::bad_cast otherwise. The count goes up first, so a load that fails
    // later is counted too.
    void Load(IInterface* value) override {
        ++Loads;
        Broker broker;
        // The wrapped broker is new for each load and has no data yet, so it takes the element
        // that the list itself holds.
        broker.SetData(dynamic_cast<INimPersistentInterface&>(*value).GetData());
        broker.Load(value);
    }
    // The tests here only load, so saving through this broker writes nothing.
    void Save(IInterface*) override {}
    int Loads = 0;
};

}  // namespace

TEST_F(ElementsTest, AnOwnerLoadsEachListOnceFromAllItsChildren) {
    // Three children of each kind, among other children: one load of the list gives all three.
    const std::string three = "<CashDiscount><DiscountPcnt>1</DiscountPcnt></CashDiscount><Cat>OpenProc</Cat>"
                              "<CashDiscount><DiscountPcnt>2</DiscountPcnt></CashDiscount>"
                              "<CashDiscount><DiscountPcnt>3</DiscountPcnt></CashDiscount>";
    auto award = Gaeb("<Award><AwardInfo>" + three + "</AwardInfo></Award>")->Find("Award/AwardInfo");
    auto info = std::make_shared<TNimGXmlAwardInfo>();
    auto discounts = std::make_shared<CountingListBroker<TGXmlCashDiscountsBroker>>();
    // The getter creates the list before the owner is loaded, and the owner then fills this same
    // list. That is what lets a broker be put in beforehand to do the counting.
    info->GetCashDiscounts()->SetBroker(discounts);
    LoadFromGXml(*info, award);
    // An owner that loaded the list again for each CashDiscount child would still end with three
    // items, because each load rebuilds the list. Only the counter shows the repeated work.
    EXPECT_EQ(discounts->Loads, 1);
    ASSERT_EQ(info->GetCashDiscounts()->GetCount(), 3);
    EXPECT_EQ(ItemAt<TNimGXmlCashDiscountItem>(*info->GetCashDiscounts(), 2)->GetDiscountPcnt(), 3);

    // The two kinds of children alternate here, so each list has to skip the other's elements and
    // still find all of its own.
    auto address = Gaeb("<Award><OWN><Address><Bank><LblBank>A</LblBank></Bank><CtlgAssign><CtlgID>1</CtlgID></CtlgAssign>"
                        "<Bank><LblBank>B</LblBank></Bank><Name1>N</Name1><CtlgAssign><CtlgID>2</CtlgID></CtlgAssign>"
                        "<Bank><LblBank>C</LblBank></Bank></Address></OWN></Award>")
                       ->Find("Award/OWN/Address");
    auto holder = std::make_shared<TNimGXmlAddress>();
    auto banks = std::make_shared<CountingListBroker<TGXmlBanksBroker>>();
    auto assigns = std::make_shared<CountingListBroker<TGXmlCtlgAssignsBroker>>();
    holder->GetBanks()->SetBroker(banks);
    holder->GetCtlgAssigns()->SetBroker(assigns);
    LoadFromGXml(*holder, address);
    EXPECT_EQ(banks->Loads, 1);
    EXPECT_EQ(assigns->Loads, 1);
    ASSERT_EQ(holder->GetBanks()->GetCount(), 3);
    EXPECT_EQ(ItemAt<TNimGXmlBankItem>(*holder->GetBanks(), 2)->GetLblBank(), "C");
    EXPECT_EQ(holder->GetCtlgAssigns()->GetCount(), 2);

    const std::string texts = "<AddText><OutlineAddText>1</OutlineAddText></AddText><AwardNo>7</AwardNo>"
                              "<AddText><OutlineAddText>2</OutlineAddText></AddText>"
                              "<AddText><OutlineAddText>3</OutlineAddText></AddText>";
    auto parties = Gaeb("<Award><OWN>" + texts + "</OWN><CTR>" + texts + "</CTR></Award>");
    // The parameter is generic because the owner and the contractor are separate classes that both
    // offer GetAddTexts. The trace adds the path to a failure, since both runs share these lines.
    auto checkParty = [&parties](auto party, const char* path) {
        SCOPED_TRACE(path);
        auto loads = std::make_shared<CountingListBroker<TGXmlAddTextsBroker>>();
        party->GetAddTexts()->SetBroker(loads);
        LoadFromGXml(*party, parties->Find(path));
        EXPECT_EQ(loads->Loads, 1);
        EXPECT_EQ(party->GetAddTexts()->GetCount(), 3);
    };
    checkParty(std::make_shared<TNimGXmlOWN>(), "Award/OWN");
    checkParty(std::make_shared<TNimGXmlCTR>(), "Award/CTR");
}

TEST_F(ElementsTest, OwnerAndContractor) {
    auto own = Load<TNimGXmlOWN>(Award->Find("Award/OWN"));
    EXPECT_EQ(own->GetAddress()->GetName1(), "Stadt Musterstadt");
    EXPECT_EQ(own->GetAddTexts()->GetCount(), 2);
    EXPECT_EQ(own->GetAwardNo(), "A-17");
    EXPECT_EQ(own->GetCntryType(), cntrEEA);
    EXPECT_FALSE(own->GetCntryType_Empty());
    EXPECT_TRUE(own->GetDPNo_Empty());

    auto ctr = Load<TNimGXmlCTR>(Award->Find("Award/CTR"));
    EXPECT_EQ(ctr->GetBidderNo(), "12345678");
    EXPECT_EQ(ctr->GetCntryType(), cntrOther);
    EXPECT_EQ(ctr->GetSectorType(), stNONE);
    EXPECT_TRUE(ctr->GetSectorType_Empty());
    EXPECT_EQ(ctr->GetPrefBidType(), pbtOther);
    EXPECT_EQ(ctr->GetScType(), sctNONE);  // "Other" is no subcontracting type
    // The value is NONE as for the sector type above, but this twin is cleared because a text was
    // there. Only the twin tells the two cases apart.
    EXPECT_FALSE(ctr->GetScType_Empty());
    EXPECT_EQ(ctr->GetInsAss()->GetCount(), 0);  // no broker for insurance assignments
    EXPECT_EQ(TGXmlCTRBroker::SectorTypeStringAsType("other"), stOther);
    // The same word gives different results: the sector type has a value for "other", while this
    // converter answers pbtNONE even though pbtOther exists.
    EXPECT_EQ(TGXmlCTRBroker::PrefBidTypeStringAsType("Other"), pbtNONE);
    // An empty text gives cntrEEA, so that value alone does not tell whether the file named a
    // country type.
    EXPECT_EQ(TGXmlOWNCTRCommonBroker::CntryTypeStringAsType(""), cntrEEA);
}

TEST_F(ElementsTest, QuantityDetermination) {
    auto fresh = std::make_shared<TNimGXmlQtyDetermInfo>();
    EXPECT_TRUE(fresh->GetOrdDescr_Empty() && fresh->GetProjDescr_Empty() && fresh->GetServiceProvisionStartDate_Empty() &&
                fresh->GetServiceProvisionEndDate_Empty());
    EXPECT_EQ(fresh->GetMethodDescription(), qdmNONE);
    fresh->SetOrdDescr("direkt");  // plain store: twin and Modified untouched
    EXPECT_TRUE(fresh->GetOrdDescr_Empty());
    EXPECT_FALSE(fresh->GetModified());

    auto doc = TGXmlDocument::Open(Fixture("qtydeterm.X31"));
    auto info = Load<TNimGXmlQtyDetermInfo>(doc->Find("QtyDeterm/QtyDetermInfo"));
    EXPECT_EQ(info->GetMethodDescription(), qdm23003_1979);
    EXPECT_EQ(info->GetOrdDescr().size(), 40u);
    EXPECT_EQ(info->GetServiceProvisionStartDate(), 20240301);
    EXPECT_FALSE(info->GetServiceProvisionEndDate_Empty());  // "01.04.2024" is no GAEB date: default
    EXPECT_EQ(info->GetServiceProvisionEndDate(), 0);
    EXPECT_EQ(info->GetCreator()->GetCity(), "Nordstadt");
    EXPECT_TRUE(info->GetProfiler()->GetName1_Empty());

    // Only an empty method gives qdmNONE. A text that matches no known method is taken as
    // qdm23003_2009, not as unset.
    for (auto [text, method] : {std::pair{"", qdmNONE}, {"REB23003-2009", qdm23003_2009}, {"other", qdm23003_2009}}) {
        auto e = Gaeb(std::string("<QtyDeterm><QtyDetermInfo><MethodDescription>") + text +
                      "</MethodDescription></QtyDetermInfo></QtyDeterm>");
        EXPECT_EQ(Load<TNimGXmlQtyDetermInfo>(e->Find("QtyDeterm/QtyDetermInfo"))->GetMethodDescription(), method) << text;
    }

    auto boq = std::make_shared<TNimGXmlBoQQD>();
    boq->SetData(doc->Find("QtyDeterm/BoQ/BoQInfo"));
    // SetData alone passes the element on, and the list receives the BoQInfo element itself, not
    // its first Ctlg child as in LoadList. Loading therefore has to work from either one.
    EXPECT_EQ(boq->GetCtlgs()->GetData(), boq->GetData());  // handed over before any load
    auto loaded = Load<TNimGXmlBoQQD>(doc->Find("QtyDeterm/BoQ/BoQInfo"));
    EXPECT_EQ(loaded->GetBoQBkdns()->GetCount(), 2);
    EXPECT_EQ(ItemAt<TNimGXmlBoQBkdnItem>(*loaded->GetBoQBkdns(), 1)->GetTyp(), bbtIndex);
    EXPECT_EQ(ItemAt<TNimGXmlCtlgItem>(*loaded->GetCtlgs(), 0)->GetCtlgType(), ectCostUnit);
}

TEST_F(ElementsTest, ProjectInformation) {
    auto info = Load<TNimGXmlPrjInfo>(Award->Find("PrjInfo"));
    EXPECT_EQ(info->GetNamePrj().size(), 60u);
    EXPECT_EQ(info->GetDescrip(), "Erste Zeile\r\nZweite Zeile");
    EXPECT_TRUE(info->GetBidCommPerm());
    EXPECT_FALSE(info->GetAlterBidPerm());  // "true" is not "Yes"
    EXPECT_EQ(info->GetUPFracDig(), 3);

    auto bare = Load<TNimGXmlPrjInfo>(Gaeb("<PrjInfo><AddText/></PrjInfo>")->Find("PrjInfo"));
    EXPECT_TRUE(bare->GetDescrip_Empty());  // no Descrip: untouched
    EXPECT_TRUE(bare->GetNamePrj_Empty());
    auto texts = bare->GetAddTexts();  // the empty AddText left the list uncreated: created now
    EXPECT_EQ(texts->GetCount(), 0);
    EXPECT_EQ(texts->GetData(), nullptr);
    // A list without an element may still be asked to load; it simply stays empty.
    texts->Load();
    EXPECT_EQ(texts->GetCount(), 0);

    auto setters = std::make_shared<TNimGXmlPrjInfo>();
    setters->SetCur("EURO1");
    // The setter cuts the currency to four characters, just as loading does.
    EXPECT_EQ(setters->GetCur(), "EURO");
    setters->SetUPFracDig(9);  // not checked against 2..3
    setters->SetModified(false);
    // The value is 9 already, so the next call changes nothing but the twin: it is cleared and
    // Modified stays false, as with SetNum on a breakdown level.
    setters->SetUPFracDig_Empty(true);
    setters->SetUPFracDig(9);
    EXPECT_FALSE(setters->GetUPFracDig_Empty());
    EXPECT_FALSE(setters->GetModified());
}

TEST_F(ElementsTest, OnlyTheObjectModelBrokerServesTheExchangeOnlyClasses) {
    auto info = std::make_shared<TNimGXmlPrjInfo>();
    info->SetData(Award->Find("PrjInfo"));
    info->Load();  // default format: no record broker registered
    EXPECT_TRUE(info->GetNamePrj_Empty());
    // The load format chooses the broker. The element set earlier is still held, so the same
    // object can load after the switch without another SetData.
    info->SetLoadFormat(alfGXml);
    info->Load();
    EXPECT_FALSE(info->GetNamePrj_Empty());
    // A source of another kind changes nothing.
    auto other = std::make_shared<TNimGXmlAwardInfo>();
    LoadFromGXml(*other, Award->Find("PrjInfo"));
    EXPECT_TRUE(other->GetCur_Empty());
    EXPECT_FALSE(other->GetModified());
}

TEST_F(ElementsTest, TheSameFileLoadsToEqualObjects) {
    // Each dump comes from a document opened separately, so the text may not contain anything that
    // differs between two loads, such as an address in memory.
    const std::string first = DumpGXmlDocument(*TGXmlDocument::Open(Fixture("award.X86")));
    const std::string second = DumpGXmlDocument(*TGXmlDocument::Open(Fixture("award.X86")));
    EXPECT_EQ(first, second);
    // Two empty dumps would be equal as well, so this checks that real content was written.
    EXPECT_NE(first.find("Award/CTR:"), std::string::npos);
    // Loading an object again from the same element leaves it as it was.
    auto element = Award->Find("Award/AwardInfo");
    auto info = Load<TNimGXmlAwardInfo>(element);
    const std::string once = DumpGXmlObject(*info);
    // The lists inside the object must be rebuilt and not extended, or the second dump would show
    // their items twice.
    LoadFromGXml(*info, element);
    EXPECT_EQ(DumpGXmlObject(*info), once);
}

// The dump says which values reading cut to their field's width and which date texts are no date;
// the objects keep the values they always had, and a dump of a file that fits shows none of it.
TEST_F(ElementsTest, DumpNamesCutTextsAndInvalidDates) {
    // time300 is 300 characters but 600 bytes of UTF-8. The expected note "20 of 300" therefore
    // holds only if the width is counted in characters.
    const std::string name75(75, 'N'), label100(100, 'L'), time300 = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "\xC3\xA9";  // é, one character of the one-byte text
        return text;
    }();
    auto document = Gaeb("<PrjInfo><NamePrj>" + name75 + "</NamePrj><LblPrj>" + label100 + "</LblPrj></PrjInfo>"
                         "<Award><AwardInfo><BidDate>2024-13-45</BidDate><OpenDate>2024-01-02</OpenDate>"
                         "<ContrNo>123456789012345678901</ContrNo><ContrDate></ContrDate></AwardInfo>"
                         "<BoQ><BoQInfo><Name>LV</Name><Date>2024-02-30</Date><NoUPComps>2</NoUPComps>"
                         "<LblUPComp1 Type=\"Wages\">Lohn und Gehalt der Arbeiter</LblUPComp1>"
                         "<LblUPComp2 Type=\"Plant\">Ger\xC3\xA4te</LblUPComp2><LblTime>" + time300 +
                         "</LblTime></BoQInfo></BoQ></Award>");
    const std::string dump = DumpGXmlDocument(*document);
    // The 20 characters kept are 40 bytes in the dump, which writes UTF-8 again.
    std::string kept20;
    for (int i = 0; i < 20; ++i) kept20 += "\xC3\xA9";
    // The entries without a concatenation are wrapped in std::string because a braced list in a
    // range-for needs elements of one type. The line end in each text matters too: a cut note
    // would stand between the closing quote and the line end, so the LblPrj entry proves that no
    // note follows.
    for (const std::string& expected :
         {"  NamePrj: \"" + std::string(60, 'N') + "\" (cut to 60 of 75 characters)\n",
          "  LblPrj: \"" + label100 + "\"\n",  // exactly its width: not cut
          std::string("  BidDate: invalid date \"2024-13-45\"\n"), std::string("  OpenDate: 20240102\n"),
          "  ContrNo: \"" + std::string("12345678901234567890") + "\" (cut to 20 of 21 characters)\n",
          std::string("  ContrDate: invalid date \"\"\n"), std::string("  Date: invalid date \"2024-02-30\"\n"),
          "  LbLTime: \"" + kept20 + "\" (cut to 20 of 300 characters)\n",
          std::string("      Value: \"Lohn und Gehalt der \" (cut to 20 of 28 characters)\n"),
          std::string("      Value: \"Ger\xC3\xA4te\"\n")})
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n---\n" << dump;

    // What the library's callers read is as before: cut texts, and the field's value for a bad date.
    auto info = Load<TNimGXmlPrjInfo>(document->Find("PrjInfo"));
    EXPECT_EQ(info->GetNamePrj(), std::string(60, 'N'));
    auto award = Load<TNimGXmlAwardInfo>(document->Find("Award/AwardInfo"));
    // A bad date reads as 0 with its twin cleared, so neither of them shows a caller that the text
    // was invalid; the dump's note does.
    EXPECT_EQ(award->GetBidDate(), 0);
    EXPECT_FALSE(award->GetBidDate_Empty());
    // The name in this object was cut as well, but Load filled it, not the dump. A dump of an
    // object that is already loaded prints the 60 characters without a note.
    EXPECT_EQ(DumpGXmlObject(*info).find(" (cut to "), std::string::npos) << "loaded outside the dump: nothing noted";

    // These files have to keep every text within its field's width and every date valid; a change
    // to them that breaks either one fails here.
    for (const char* file : {"tender-3.1.X83", "tender-3.3.X83"}) {
        const std::string valid = DumpGXmlDocument(*TGXmlDocument::Open(Fixture(file)));
        EXPECT_EQ(valid.find(" (cut to "), std::string::npos) << valid;
        EXPECT_EQ(valid.find("invalid date"), std::string::npos) << valid;
    }
}
