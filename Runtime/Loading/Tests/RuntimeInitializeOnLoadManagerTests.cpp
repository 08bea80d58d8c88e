/*
 * Tests the manager that runs script methods around the loading of the first scene, checking which
 * methods run, in what order, and how the manager's tables are stored. The fixture installs three
 * hooks that answer from a fake scripting domain, and each method the manager invokes is recorded
 * by name in a call list. Helpers fill the manager's name, class and method tables, which refer to
 * each other by index, and the domain alongside them. The run tests then start the before and
 * after passes and compare the call list, while the later tests write and read the tables as raw
 * bytes, through a converting read and as a type tree.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Loading/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Loading/Tests/LoadingObjectTestSupport.h"
#include "Runtime/Loading/Tests/LoadingPassTestSupport.h"
#include "Runtime/Loading/Tests/LoadingTestSupport.h"

namespace
{
typedef RuntimeInitializeOnLoadManager Manager;

// A fake scripting domain: classes by "assembly|namespace|class", methods by name.
struct FakeScripting
{
    // Class handles are addresses of entries in this map. Adding more classes leaves them valid,
    // because std::map does not move its nodes.
    std::map<std::string, std::vector<std::string>> classes;
    std::vector<std::string> calls;
    std::vector<std::string> methodNames; // storage the method handles point into
};
// The hooks are plain functions without a context argument, so they reach the current fixture's
// domain through this pointer. They use it unchecked, so it must be set whenever they are
// installed.
FakeScripting* s_Scripting = nullptr;

void* FindClass(const char* assembly, const char* ns, const char* name)
{
    // An empty namespace leaves two bars side by side, as in "Assembly-CSharp.dll||GameInit".
    // Using find instead of operator[] keeps a lookup from creating the class it asks for.
    auto it = s_Scripting->classes.find(std::string(assembly) + "|" + ns + "|" + name);
    return it == s_Scripting->classes.end() ? nullptr : &*it;
}
void* FindMethod(void* klass, const char* name)
{
    // The cast must name the map's exact element type, const key included, because the handle is
    // the address of a whole map entry and not of its method list.
    auto* entry = static_cast<std::pair<const std::string, std::vector<std::string>>*>(klass);
    // The returned handle points at a string inside the class's vector, so it may dangle once
    // AddMethod appends to the same class. The tests add their methods before they run a pass.
    for (std::string& m : entry->second)
        if (m == name)
            return &m;
    return nullptr;
}
void Invoke(void* method) { s_Scripting->calls.push_back(*static_cast<std::string*>(method)); }

class InitializeOnLoadTest : public LoadingObjectTest
{
protected:
    void SetUp() override
    {
        LoadingObjectTest::SetUp();
        s_Scripting = &m_Scripting;
        // Installed after s_Scripting is set, so the fake functions have a domain from the moment
        // they can be called.
        SetInitializeOnLoadScriptingHooks({&FindClass, &FindMethod, &Invoke});
        m_Manager = Make<Manager>();
        // The scene-awake functions find the manager through this registry slot, not through the
        // fixture, so a test can hide it by clearing the slot.
        GetManagerRegistry().Set(kRuntimeInitializeOnLoadManagerSlot, m_Manager);
    }
    void TearDown() override
    {
        // The hooks go back to their default value before the pointer is cleared, so no fake
        // function can be reached while s_Scripting is null.
        SetInitializeOnLoadScriptingHooks(InitializeOnLoadScriptingHooks());
        s_Scripting = nullptr;
        LoadingObjectTest::TearDown();
    }
    // Adds a class (creating assembly and namespace names as needed) and returns its index.
    int AddClass(const char* assembly, const char* ns, const char* name, bool presentInDomain = true)
    {
        Manager::ClassInfo info;
        info.m_AssemblyNameIndex = IndexOf(m_Manager->GetAssemblyNames(), assembly);
        info.m_NamespaceIndex = IndexOf(m_Manager->GetNamespaceNames(), ns);
        info.m_ClassName = name;
        m_Manager->GetClassInfos().push_back(info);
        // The bare subscript is there for its side effect: it creates the class with an empty
        // method list. Without it FindClass returns null for this class.
        if (presentInDomain)
            m_Scripting.classes[std::string(assembly) + "|" + ns + "|" + name];
        return (int)m_Manager->GetClassInfos().size() - 1;
    }
    // Adds a method record of a class and returns its index; the domain knows it when asked.
    int AddMethod(int classIndex, const char* name, bool presentInDomain = true)
    {
        Manager::ClassMethodInfo info;
        info.m_ClassIndex = classIndex;
        info.m_MethodName = name;
        m_Manager->GetClassMethodInfos().push_back(info);
        // Tests pass class indices such as -3 and 42 on purpose. The record is stored anyway, and
        // this check just keeps the helper itself from reading past the class table.
        if (presentInDomain && classIndex >= 0 && classIndex < (int)m_Manager->GetClassInfos().size())
        {
            const Manager::ClassInfo& c = m_Manager->GetClassInfos()[classIndex];
            // The key is rebuilt from the tables as they are now, so the class's name indices must
            // still be valid here. Tests that want broken indices have to damage them after this
            // call.
            std::string key = m_Manager->GetAssemblyNames()[c.m_AssemblyNameIndex] + "|" +
                              m_Manager->GetNamespaceNames()[c.m_NamespaceIndex] + "|" + c.m_ClassName;
            auto it = m_Scripting.classes.find(key);
            // A class added with presentInDomain false has no entry, so its methods stay unknown
            // to the domain as well.
            if (it != m_Scripting.classes.end())
                it->second.push_back(name);
        }
        return (int)m_Manager->GetClassMethodInfos().size() - 1;
    }
    // Returns the position of an existing name or appends it, so two classes of
    // "Assembly-CSharp.dll" share one assembly index.
    static int IndexOf(Manager::StringList& list, const char* name)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == name)
                return (int)i;
        list.push_back(name);
        return (int)list.size() - 1;
    }
    // One method in each of the four lists.
    void FillFourLists()
    {
        // In an empty manager the classes get indices 0 and 1 and the methods 0 to 3 in the order
        // added: BeforeEngine, AfterEngine, BeforeUser, AfterUser. The stream test relies on these
        // numbers.
        int engine = AddClass("ZavelEngine.dll", "ZavelEngine", "EngineInit");
        int user = AddClass("Assembly-CSharp.dll", "", "GameInit");
        m_Manager->GetBeforeZavelMethodExecutionOrders().push_back(AddMethod(engine, "BeforeEngine"));
        m_Manager->GetAfterZavelMethodExecutionOrders().push_back(AddMethod(engine, "AfterEngine"));
        m_Manager->GetBeforeMethodExecutionOrders().push_back(AddMethod(user, "BeforeUser"));
        m_Manager->GetAfterMethodExecutionOrders().push_back(AddMethod(user, "AfterUser"));
    }

    // Googletest builds a new fixture object for each test, so every test starts with an empty
    // domain and call list.
    FakeScripting m_Scripting;
    Manager* m_Manager = nullptr;
};

TEST_F(InitializeOnLoadTest, RunsOnlyForTheFirstSceneModesInListOrder)
{
    FillFourLists();
    struct Case
    {
        int mode;
        std::vector<std::string> calls;
    };
    // Modes 0 and 1 must run nothing. Modes 2 and 4 run both passes, and within each pass the
    // engine list comes before the user list.
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2, {"BeforeEngine", "BeforeUser", "AfterEngine", "AfterUser"}},
        {4, {"BeforeEngine", "BeforeUser", "AfterEngine", "AfterUser"}},
    };
    for (const Case& c : cases)
    {
        m_Scripting.calls.clear();
        RunBeforeSceneAwake(1, nullptr, c.mode);
        RunAfterSceneAwake(1, nullptr, c.mode);
        EXPECT_EQ(m_Scripting.calls, c.calls) << "mode " << c.mode;
    }
}

TEST_F(InitializeOnLoadTest, ClassInitialisationHooksTheSceneLoadCallbacksAndCleanupRemovesThem)
{
    FillFourLists();
    // Goes through the engine callbacks instead of calling the manager, which proves that the
    // class registered itself there. The cast passes a void*, where a bare nullptr would have the
    // type std::nullptr_t.
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].Invoke(1, (void*)nullptr, 2);
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].Invoke(1, (void*)nullptr, 2);
    EXPECT_EQ(m_Scripting.calls, (std::vector<std::string>{"BeforeEngine", "BeforeUser", "AfterEngine", "AfterUser"}));

    Manager::CleanupClass();
    m_Scripting.calls.clear();
    GetEngineCallbacks()[kCallbackSceneLoadedBeforeActivation].Invoke(1, (void*)nullptr, 2);
    GetEngineCallbacks()[kCallbackSceneLoadedAfterActivation].Invoke(1, (void*)nullptr, 2);
    EXPECT_TRUE(m_Scripting.calls.empty());
    // Restores the registration that CleanupClass removed, so later tests in the same process
    // still find the callbacks.
    Manager::InitializeClass();
}

TEST_F(InitializeOnLoadTest, NoManagerOrEmptyListsRunNothing)
{
    LogCapture log;
    // Both passes run here on lists that are still empty. The second half covers the opposite
    // case, with filled lists but no manager in the registry.
    m_Manager->ExecuteInitializeOnLoad(true);
    m_Manager->ExecuteInitializeOnLoad(false);
    FillFourLists();
    GetManagerRegistry().Set(kRuntimeInitializeOnLoadManagerSlot, nullptr);
    RunBeforeSceneAwake(1, nullptr, 2);
    EXPECT_TRUE(m_Scripting.calls.empty());
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(InitializeOnLoadTest, MissingClassesAndMethodsAreSkippedSilently)
{
    int gone = AddClass("Assembly-CSharp.dll", "", "Removed", false);
    int here = AddClass("Assembly-CSharp.dll", "Game", "Present");
    auto& list = m_Manager->GetBeforeMethodExecutionOrders();
    // A has a record but its class is missing from the domain, Renamed lacks the method in a class
    // that exists, and B is complete. B running last shows that a skipped entry does not end the
    // pass.
    list.push_back(AddMethod(gone, "A"));
    list.push_back(AddMethod(here, "Renamed", false));
    list.push_back(AddMethod(here, "B"));
    LogCapture log;
    m_Manager->ExecuteInitializeOnLoad(true);
    EXPECT_EQ(m_Scripting.calls, (std::vector<std::string>{"B"}));
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(InitializeOnLoadTest, EntriesWithIndicesOutsideTheirTablesAreReportedAndSkipped)
{
    int good = AddClass("Assembly-CSharp.dll", "", "Good");
    int badAssembly = AddClass("Assembly-CSharp.dll", "", "BadAssembly");
    int badNamespace = AddClass("Assembly-CSharp.dll", "", "BadNamespace");
    auto& list = m_Manager->GetAfterMethodExecutionOrders();
    list.push_back(AddMethod(good, "First"));
    // These two are bad method indices: one negative, one far past the six method records this
    // test creates.
    list.push_back(-1);
    list.push_back(1000);
    list.push_back(AddMethod(-3, "NegativeClass"));
    list.push_back(AddMethod(42, "ClassPastEnd"));
    list.push_back(AddMethod(badAssembly, "X"));
    list.push_back(AddMethod(badNamespace, "Y"));
    list.push_back(AddMethod(good, "Last"));
    // The damage is done after all AddMethod calls, since that helper uses the same indices to
    // build its key. Only one assembly name exists, so 7 is out of range.
    m_Manager->GetClassInfos()[badAssembly].m_AssemblyNameIndex = 7;
    m_Manager->GetClassInfos()[badNamespace].m_NamespaceIndex = -1;

    LogCapture log;
    m_Manager->ExecuteInitializeOnLoad(false);
    EXPECT_EQ(m_Scripting.calls, (std::vector<std::string>{"First", "Last"}));
    // One message for each bad entry: two method indices, two class indices, one assembly index
    // and one namespace index.
    EXPECT_EQ(log.Count(), 6u);
    EXPECT_TRUE(log.Contains("method index 1000 is out of range"));
    EXPECT_TRUE(log.Contains("class index 42 of method 'ClassPastEnd'"));
    EXPECT_TRUE(log.Contains("of class 'BadNamespace' is out of range"));
}

// The stored layout, written field by field, so the tests check the binary form itself.
struct Bytes
{
    std::vector<uint8_t> data;
    void Int(int32_t v) { Raw(&v, 4); }
    // Length, characters, then zero bytes up to a multiple of four. "ZavelEngine.dll" takes 4 + 15
    // bytes and one of padding, 20 in all, while an empty string is just its four length bytes.
    void Str(const std::string& s)
    {
        Int((int32_t)s.size());
        Raw(s.data(), s.size());
        Align();
    }
    // Writes a single byte without padding, so the caller must add Align before the next integer.
    void Bool(bool b) { data.push_back(b ? 1 : 0); }
    void Align()
    {
        while (data.size() % 4)
            data.push_back(0);
    }
    void Raw(const void* p, size_t n) { data.insert(data.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
};

TEST_F(InitializeOnLoadTest, StreamFormPadsStringsAndRoundTripsInBothByteOrders)
{
    FillFourLists();
    // Values other than zero are set so that a field that is dropped or written in the wrong place
    // changes the bytes.
    m_Manager->GetClassInfos()[0].m_NumOfMethods = 2;
    m_Manager->GetClassInfos()[0].m_MethodIndex = 0;
    m_Manager->GetClassInfos()[0].m_IsZavelClass = true;
    m_Manager->GetClassMethodInfos()[3].m_OrderNumber = -5;

    Bytes e;
    e.Int(2), e.Str("ZavelEngine.dll"), e.Str("Assembly-CSharp.dll");
    e.Int(2), e.Str("ZavelEngine"), e.Str("");
    e.Int(2);
    e.Int(0), e.Int(0), e.Str("EngineInit"), e.Int(2), e.Int(0), e.Bool(true), e.Align();
    e.Int(1), e.Int(1), e.Str("GameInit"), e.Int(0), e.Int(0), e.Bool(false), e.Align();
    e.Int(4);
    for (auto [cls, name, order] : {std::tuple{0, "BeforeEngine", 0}, {0, "AfterEngine", 0}, {1, "BeforeUser", 0}, {1, "AfterUser", -5}})
        e.Int(cls), e.Str(name), e.Int(order);
    // The four order lists close the layout, each with a count of one and then its method index, 0
    // to 3.
    for (int i = 0; i < 4; ++i)
        e.Int(1), e.Int(i);

    dynamic_array<uint8_t> bytes = WriteBody(*m_Manager);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), e.data);

    for (bool swapped : {false, true})
    {
        Manager* back = Make<Manager>();
        if (swapped)
        {
            dynamic_array<uint8_t> big = WriteBody<SwappedStreamWriteTransfer>(*m_Manager);
            // The first field is the count of two assembly names, stored as 00 00 00 02 when
            // swapped, so the 2 lands in the fourth byte.
            EXPECT_EQ(big[3], 2); // counts are big-endian
            // The read returns the bytes it consumed. Matching the full size shows that nothing is
            // left over and no padding was missed.
            EXPECT_EQ(ReadBody<SwappedStreamReadTransfer>(*back, big), big.size());
        }
        else
            EXPECT_EQ(ReadBody(*back, bytes), bytes.size());
        EXPECT_EQ(back->GetClassInfos()[0].m_ClassName, "EngineInit");
        EXPECT_TRUE(back->GetClassInfos()[0].m_IsZavelClass);
        EXPECT_EQ(back->GetClassMethodInfos()[3].m_OrderNumber, -5);
        EXPECT_EQ(back->GetAfterMethodExecutionOrders()[0], 3);
        EXPECT_EQ(back->GetNamespaceNames()[1], "");
    }
}

TEST_F(InitializeOnLoadTest, TruncatedOrHugeCountsReadAsEmptyWithoutCrashing)
{
    FillFourLists();
    dynamic_array<uint8_t> bytes = WriteBody(*m_Manager);
    // The cuts fall in telling places: no data, inside the first count, inside the first string (4
    // + 4 + 9 bytes), halfway, and one byte short of the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(17), bytes.size() / 2, bytes.size() - 1})
    {
        dynamic_array<uint8_t> part(kMemTempAlloc);
        part.assign(bytes.begin(), bytes.begin() + cut);
        Manager* back = Make<Manager>();
        ReadBody(*back, part);
        EXPECT_LE(back->GetClassMethodInfos().size(), 4u);
    }
    dynamic_array<uint8_t> huge(bytes);
    // Overwrites the first count with 0x7fffffff, the largest positive 32-bit value, in
    // little-endian order. The read must leave the list empty instead of trying to size it for
    // that count.
    huge[0] = 0xff, huge[1] = 0xff, huge[2] = 0xff, huge[3] = 0x7f;
    Manager* back = Make<Manager>();
    ReadBody(*back, huge);
    EXPECT_TRUE(back->GetAssemblyNames().empty());
}

// A stored class record with a field the running code does not know.
struct StoredClassInfo
{
    int32_t m_AssemblyNameIndex = 1;
    int32_t m_NamespaceIndex = 0;
    // Transferred between two known fields, so a reader that matched by position would take 99 for
    // the namespace index.
    int32_t m_Unknown = 99;
    std::string m_ClassName = "Extra";
    static const char* GetTypeString() { return "ClassInfo"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
        t.Transfer(m_Unknown, "m_Unknown");
        t.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
        t.Transfer(m_ClassName, "m_ClassName");
        t.Align();
    }
};
struct StoredManager
{
    // Two of the manager's fields are stored and the rest are left out, which lets the test see
    // what a converting read does with the absent ones.
    dynamic_array<std::string> m_AssemblyNames{kMemTempAlloc, {"a.dll", "b.dll"}};
    dynamic_array<StoredClassInfo> m_ClassInfos{kMemTempAlloc, {StoredClassInfo(), StoredClassInfo()}};
    static const char* GetTypeString() { return "RuntimeInitializeOnLoadManager"; }
    template<class T> void Transfer(T& t)
    {
        t.Transfer(m_AssemblyNames, "m_AssemblyNames");
        t.Transfer(m_ClassInfos, "m_ClassInfos");
    }
};

TEST_F(InitializeOnLoadTest, ConvertingReadSkipsUnknownFieldsAndKeepsAbsentOnes)
{
    for (bool big : {false, true})
    {
        StoredManager stored;
        stored.m_ClassInfos[1].m_ClassName = "Second";
        Manager* back = Make<Manager>();
        back->GetBeforeMethodExecutionOrders().push_back(12); // absent from the stored layout
        ObjectRoot<Manager> root{*back};
        // Runs with both values of big, and the expected results are the same each time.
        ConvertBody(stored, root, big);
        ASSERT_EQ(back->GetClassInfos().size(), 2u) << big;
        EXPECT_EQ(back->GetClassInfos()[1].m_ClassName, "Second");
        EXPECT_EQ(back->GetClassInfos()[0].m_AssemblyNameIndex, 1);
        EXPECT_EQ(back->GetAssemblyNames()[1], "b.dll");
        EXPECT_EQ(back->GetBeforeMethodExecutionOrders()[0], 12);
    }
}

TEST_F(InitializeOnLoadTest, TypeTreeNamesEveryFieldInOrder)
{
    TypeTree tree;
    ObjectRoot<Manager> root{*m_Manager};
    BuildTypeTreeForStruct(root, tree, 0);
    std::string text = TypeTreeText(tree);
    const char* order[] = {"Base", "m_AssemblyNames", "m_NamespaceNames", "m_ClassInfos", "m_AssemblyNameIndex",
                           "m_IsZavelClass", "m_ClassMethodInfos", "m_OrderNumber", "m_BeforeZavelMethodExecutionOrders",
                           "m_AfterZavelMethodExecutionOrders", "m_BeforeMethodExecutionOrders", "m_AfterMethodExecutionOrders"};
    // Each search starts where the previous name was found, so a field that moved ahead of its
    // predecessor fails even though its name is still in the text.
    size_t at = 0;
    for (const char* name : order)
    {
        size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    EXPECT_NE(text.find("RuntimeInitializeOnLoadManager Base -1 v1"), std::string::npos) << text;
    EXPECT_NE(text.find("bool m_IsZavelClass 1"), std::string::npos);
}
}
