// Singletons, subjects and observers, owner-managed objects, the notify list.

#include "foundation/ExceptionHandler.h"
#include "foundation/VXContnrs.h"
#include "foundation/VxPtrns.h"
#include "foundation/YGlobals.h"
#include "foundation/c_NimSubjectImpl.h"
#include "foundation/c_VxNimClasses.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

int gAllocs = 0, gFrees = 0;

class TCounted : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TCounted";

protected:
    void AllocResources() override { ++gAllocs; }
    void FreeResources() override { ++gFrees; }
};

// Its name equals that of TCounted but for case while the type is unrelated, which makes it the
// wrong type for an existing entry.
class TCOUNTED_OtherCase : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TCOUNTED";
};

class TOther : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TOther";
    TCounted* Inner = nullptr;

protected:
    // A singleton that holds another one and lets it go when it goes itself.
    void AllocResources() override { Inner = AcquireSingleton<TCounted>(); }
    void FreeResources() override { ReleaseSingleton(Inner); }
};

}  // namespace

TEST(Singleton, OneInstancePerNameWithCounts) {
    gAllocs = gFrees = 0;
    TCounted* a = AcquireSingleton<TCounted>();
    TCounted* b = AcquireSingleton<TCounted>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(gAllocs, 1);
    ReleaseSingleton(a);
    EXPECT_EQ(FindSingleton("TCounted"), a);
    EXPECT_EQ(gFrees, 0);
    ReleaseSingleton(b);
    EXPECT_EQ(gFrees, 1);
    EXPECT_EQ(FindSingleton("TCounted"), nullptr);
}

TEST(Singleton, NamesDifferingInCaseShareOneEntry) {
    TCounted* a = AcquireSingleton<TCounted>();
    // The registry finds the entry without regard to case, so this factory is not needed and the
    // count merely rises to 2.
    TVxSingleton* same = AcquireSingleton("tcounted", [] { return static_cast<TVxSingleton*>(new TCounted()); });
    EXPECT_EQ(same, a);
    EXPECT_EQ(a->RefCount(), 2);
    // A class of that name but another type cannot take the instance.
    EXPECT_THROW(AcquireSingleton<TCOUNTED_OtherCase>(), Exception);
    // The refused request must not leave an extra reference behind, or the two releases below
    // would not free the instance.
    EXPECT_EQ(a->RefCount(), 2);
    ReleaseSingleton(same);
    ReleaseSingleton(a);
    EXPECT_EQ(SingletonCount(), 0u);
}

namespace {

std::vector<std::string> gEnds;

class TZInner : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TZInner";

protected:
    void FreeResources() override { gEnds.push_back("inner freed"); }
};

// Named to sort before what it holds, so an order by name would free the inner one first.
class TAHolder : public TVxSingleton {
public:
    static constexpr const char* SingletonName = "TAHolder";
    TZInner* Inner = nullptr;

protected:
    void AllocResources() override { Inner = AcquireSingleton<TZInner>(); }
    void FreeResources() override {
        // Looks the inner one up by name and compares only the pointers, so that a wrong order
        // shows up as a log entry and not as a release of a freed object.
        if (FindSingleton(TZInner::SingletonName) != Inner) {
            gEnds.push_back("holder found its inner one gone");
            return;
        }
        gEnds.push_back("holder releases");
        ReleaseSingleton(Inner);
    }
};

}  // namespace

TEST(Singleton, FinalizationReleasesTheLastCreatedFirst) {
    gEnds.clear();
    AcquireSingleton<TAHolder>();
    AcquireSingleton<TZInner>();  // a second holder of the inner one, as a program global would be
    // The holder made the inner one in AllocResources and so has to go before it. Its release
    // lowers the inner count from 2 to 1, and finalization then frees the inner one despite the
    // reference nobody gave back.
    FinalizeSingletons();
    EXPECT_EQ(gEnds, (std::vector<std::string>{"holder releases", "inner freed"}));
    EXPECT_EQ(SingletonCount(), 0u);
}

TEST(Singleton, FinalizationFreesEverythingWhateverTheCounts) {
    gAllocs = gFrees = 0;
    TOther* o = AcquireSingleton<TOther>();
    AcquireSingleton<TOther>();
    AcquireSingleton<TCounted>();
    // One reference comes from TOther and one from the direct request above. SingletonCount counts
    // entries, not references, so it is 2 as well.
    EXPECT_EQ(o->Inner->RefCount(), 2);
    EXPECT_EQ(SingletonCount(), 2u);
    FinalizeSingletons();
    EXPECT_EQ(SingletonCount(), 0u);
    EXPECT_EQ(gAllocs, 1);
    EXPECT_EQ(gFrees, 1);
}

namespace {

// Log is a reference, so the vector must outlive the observer; several recorders share one to show
// their order.
struct Recorder : IObserver {
    Recorder(std::string name, std::vector<std::string>& log) : Name(std::move(name)), Log(log) {}
    void Update(IInterface* controller, uint8_t code) override {
        // Written before anything is thrown, so a failing observer still shows that it was called,
        // for example as A:7, or as A:4:nocontroller when the controller is null.
        Log.push_back(Name + ":" + std::to_string(code) + (controller ? "" : ":nocontroller"));
        if (Throw) throw Exception("observer failed");
        if (Raise) Raise();
    }
    std::string Name;
    std::vector<std::string>& Log;
    bool Throw = false;
    std::function<void()> Raise;
};

struct NotAnObserver : IInterface {};

struct Record : TInterfacedSubjectObject {};

}  // namespace

TEST(Subject, NotifiesLastAttachedFirst) {
    std::vector<std::string> log;
    NotAnObserver controller;
    TNimSubject subject(&controller);
    auto a = std::make_shared<Recorder>("A", log);
    auto b = std::make_shared<Recorder>("B", log);
    subject.Attach(a);
    subject.Attach(b);
    subject.Attach(a);  // may stand twice
    subject.Notify(7);
    EXPECT_EQ(log, (std::vector<std::string>{"A:7", "B:7", "A:7"}));
    // The list was A, B, A. Taking out the first leaves B, A, which called from the back gives A
    // then B; without the last one it would be B then A.
    subject.Detach(a);  // the first entry only
    log.clear();
    subject.Notify(8);
    EXPECT_EQ(log, (std::vector<std::string>{"A:8", "B:8"}));
    subject.Detach(a);
    subject.Detach(b);
    EXPECT_EQ(subject.ObserverCount(), 0u);
    subject.Notify(9);  // nobody left
    EXPECT_EQ(log.size(), 2u);
}

TEST(Subject, AFailingEntryEndsThePassWithoutReachingTheCaller) {
    // A program-wide switch, saved here and put back at the end so that later tests find it
    // unchanged.
    bool savedDebug = DebugSwitch;
    DebugSwitch = true;
    std::vector<std::string> shown, log;
    auto sink = std::make_unique<testsupport::MessageSink>([&](const std::string& t) { shown.push_back(t); });
    NotAnObserver controller;
    TNimSubject subject(&controller);
    auto a = std::make_shared<Recorder>("A", log);
    subject.Attach(a);
    // Attached last and hence called first, so the pass breaks off before it gets to A.
    subject.Attach(std::make_shared<NotAnObserver>());
    EXPECT_NO_THROW(subject.Notify(5));
    EXPECT_TRUE(log.empty());  // A would have come after the broken entry
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("TNimSubject.Notify(71) --> ", 0), 0u);

    TNimSubject second(&controller);
    auto b = std::make_shared<Recorder>("B", log);
    // B is called before A and throws, so the log ends with B:6 and A is not reached.
    b->Throw = true;
    second.Attach(a);
    second.Attach(b);
    EXPECT_NO_THROW(second.Notify(6));
    EXPECT_EQ(log, std::vector<std::string>{"B:6"});
    EXPECT_EQ(shown.back(), "TNimSubject.Notify(71) --> observer failed");
    sink.reset();
    DebugSwitch = savedDebug;
}

TEST(Subject, ObserversThrowingForeignExceptionsAreHandledToo) {
    bool savedDebug = DebugSwitch;
    DebugSwitch = true;
    std::vector<std::string> shown, log;
    auto sink = std::make_unique<testsupport::MessageSink>([&](const std::string& t) { shown.push_back(t); });
    auto a = std::make_shared<Recorder>("A", log);
    a->Raise = [] { throw std::logic_error("observer broke"); };
    {
        Record record;  // its destructor notifies: the exception must not leave it
        record.Subject()->Attach(a);
        EXPECT_NO_THROW(record.Subject()->Notify(5));
    }
    // An int is no exception object and has no text, so the message falls back to Unknown
    // exception.
    a->Raise = [] { throw 7; };
    NotAnObserver controller;
    TNimSubject subject(&controller);
    subject.Attach(a);
    EXPECT_NO_THROW(subject.Notify(6));
    // A:3 comes from the destructor of Record at the end of the block; that Notify also fails and
    // accounts for the second message.
    EXPECT_EQ(log, (std::vector<std::string>{"A:5", "A:3", "A:6"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"TNimSubject.Notify(71) --> observer broke",
                                               "TNimSubject.Notify(71) --> observer broke",
                                               "TNimSubject.Notify(71) --> Unknown exception"}));
    sink.reset();
    DebugSwitch = savedDebug;
}

TEST(Subject, ControllerAndSubjectEndings) {
    std::vector<std::string> log;
    auto a = std::make_shared<Recorder>("A", log);
    {
        NotAnObserver controller;
        // Declared after the controller, so it is destroyed first and can still send code 1 with a
        // live controller.
        TNimSubject subject(&controller);
        subject.Attach(a);
    }  // the subject goes while it has a controller
    EXPECT_EQ(log, std::vector<std::string>{"A:1"});

    log.clear();
    std::shared_ptr<ISubject> keep;
    {
        Record record;
        // This reference keeps the subject alive beyond its record, so the state after code 3 can
        // be examined.
        keep = record.Subject();
        keep->Attach(a);
    }  // the controller goes: code 3, then the subject has no controller
    EXPECT_EQ(log, std::vector<std::string>{"A:3"});
    keep->Notify(4);
    EXPECT_EQ(log.back(), "A:4:nocontroller");
    keep.reset();  // no further code 1
    EXPECT_EQ(log.size(), 2u);
}

namespace {

struct ITable : virtual IInterface {
    virtual int Id() = 0;
};

// The flag lives outside the object because a freed object can no longer be asked.
struct Table : TNonRefCountedObject, ITable {
    explicit Table(bool& destroyed) : Destroyed(destroyed) {}
    ~Table() override { Destroyed = true; }
    int Id() override { return 7; }
    bool& Destroyed;
};

}  // namespace

TEST(NonRefCounted, OwnerReleasesInterfaceReferencesDoNot) {
    bool destroyed = false;
    auto* t = new Table(destroyed);
    t->SetReferenceCount(2);
    {
        std::shared_ptr<ITable> ref = t->AsInterface<ITable>();
        auto copy = ref;
        EXPECT_EQ(ref->Id(), 7);
        // Both pointers share the one reference that AsInterface took; copying a shared_ptr does
        // not take another.
        EXPECT_EQ(t->InterfaceRefCount(), 1);
    }
    EXPECT_EQ(t->InterfaceRefCount(), 0);
    EXPECT_FALSE(destroyed);  // the last interface reference freed nothing
    // These answer -1 and leave the object alone; it is Release by the owner that lowers the count
    // SetReferenceCount set to 2.
    EXPECT_EQ(t->_AddRef(), -1);
    EXPECT_EQ(t->_Release(), -1);
    t->Release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(t->GetReferenceCount(), 1);
    t->Release();
    EXPECT_TRUE(destroyed);
}

TEST(NonRefCounted, AReferenceHandedOutNeverOutlivesTheObject) {
    bool destroyed = false;
    auto* t = new Table(destroyed);
    std::shared_ptr<ITable> ref = t->AsInterface<ITable>();
    auto copy = ref;
    // The owner's count starts at 1, so this single call uses it up; deletion is put off until ref
    // and copy are both gone, or the calls below would use freed memory.
    t->Release();  // the owner lets go while the reference is held
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(ref->Id(), 7);
    ref.reset();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(copy->Id(), 7);
    copy.reset();
    EXPECT_TRUE(destroyed);  // freed with the last reference, once
}

namespace {

struct Listener {
    std::vector<std::string>* Log;
    std::string Name;
    void Changed(void* sender) { Log->push_back(Name + (sender ? "+" : "-")); }
    void Other(void*) { Log->push_back(Name + "other"); }
};

}  // namespace

TEST(NotifyList, TriggersInOrderAndRemovesEveryCopy) {
    std::vector<std::string> log;
    Listener x{&log, "x"}, y{&log, "y"};
    TVXNotifyList list;
    list.Add(MakeNotifyEvent<&Listener::Changed>(&x));
    list.Add(MakeNotifyEvent<&Listener::Changed>(&y));
    list.Add(MakeNotifyEvent<&Listener::Changed>(&x));
    list.Add(MakeNotifyEvent<&Listener::Other>(&x));
    int sender = 0;
    list.Trigger(&sender);
    EXPECT_EQ(log, (std::vector<std::string>{"x+", "y+", "x+", "xother"}));
    list.Remove(TNotifyEvent{});  // no code: nothing
    EXPECT_EQ(list.Count(), 4u);
    // An event is matched by method and object together: y's Changed and x's Other stay, so 4
    // entries become 2 and keep their order.
    list.Remove(MakeNotifyEvent<&Listener::Changed>(&x));  // both copies, only this method and object
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetEvent(0), MakeNotifyEvent<&Listener::Changed>(&y));
    log.clear();
    list.Trigger(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"y-", "xother"}));
}
