// The other passes over script fields: which fields qualify, the per-class cache, callbacks,
// the type tree, the converting read through a stored tree and reference remapping.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Vantix/VantixApi.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Scripting/Serialization/ScriptFieldAccess.h"
#include "Runtime/Scripting/Serialization/ScriptFieldShuttle.h"
#include "Runtime/Scripting/Tests/Serialization/ScriptFieldTestClasses.h"
#include "Runtime/Serialization/PPtrRemapTransfer.h"
#include "Runtime/Serialization/SafeReadTransfer.h"
#include "Runtime/Serialization/StreamWriteTransfer.h"
#include "Runtime/Serialization/TypeTreeTransfer.h"

using namespace Vantix;
using namespace FieldTests;
namespace E = FieldTestsEngine;

namespace
{
// The tests look at script field serialization from two sides: they build command lists, directly
// or through a cache slot, and compare their commands, and they run the transfers on script
// objects and compare the resulting objects, bytes or tree nodes. Describe produces a type tree
// and the fixture's Write produces matching bytes, and the converting read needs both. A transfer
// that works on a tree must first have its "Base" node opened with BeginField or entered with
// FindField, and closed again with EndField afterwards. A test that fills a cache slot also
// empties and destroys it. Error reports are collected through one global console hook, so their
// counts belong to the capture alive at that moment.
std::vector<std::string> FieldNames(const SerializationCommandList& list)
{
    std::vector<std::string> names;
    // Callback commands carry no field name, so args.isBefore picks a placeholder for them. The
    // names stay in command order, which means that comparing the whole vector checks the order of
    // the commands as well as their presence.
    for (const SerializationCommand& c : list.commands)
        names.push_back(c.args.fieldName != nullptr ? c.args.fieldName : (c.args.isBefore ? "<before>" : "<after>"));
    return names;
}

// Collects error reports while alive.
struct ErrorCapture
{
    // The hook is a plain function pointer with no object to hand over, so the collected lines
    // have to be static. All captures therefore share one list.
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> s_Lines;
        return s_Lines;
    }
    static int Hook(int category, const char* format, va_list args)
    {
        // vsnprintf cuts a longer message at 1023 characters and still terminates it, so Count can
        // find a text only within that first part.
        char buffer[1024];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Lines().push_back(buffer);
        return 1;
    }
    ErrorCapture()
    {
        // Lines left by an earlier capture are dropped before the hook goes in, so each capture
        // starts counting from zero.
        Lines().clear();
        SetConsoleHook(&Hook);
    }
    // The destructor installs no hook at all instead of restoring a previous one. Captures must
    // not be nested: once the inner one ends, the outer one would collect nothing more.
    ~ErrorCapture() { SetConsoleHook(nullptr); }
    // Counts messages, not occurrences: the comparison with npos adds 0 or 1 per line, so a
    // message that holds the text twice still counts once.
    int Count(const char* part) const
    {
        int n = 0;
        for (const std::string& l : Lines())
            n += l.find(part) != std::string::npos;
        return n;
    }
};

// Returns the first direct child with this name. A missing child is recorded as a failure and the
// parent is returned in its place, so chained calls such as Child(Child(a, "x"), "y") go on with a
// usable cursor and the test runs to its end.
TypeTreeCursor Child(TypeTreeCursor parent, const char* name)
{
    for (TypeTreeCursor c = parent.FirstChild(); c.IsValid(); c = c.NextSibling())
        if (std::strcmp(c.GetName(), name) == 0)
            return c;
    ADD_FAILURE() << "no child " << name << " under " << parent.GetName();
    return parent;
}
} // namespace

// ---- which fields qualify --------------------------------------------------------------------

TEST_F(ScriptFieldTest, FieldRulesDecideWhatIsSerialized)
{
    // The type-tree list has one command per serialized field.
    ErrorCapture errors;
    EXPECT_EQ(FieldNames(BuildList(ClassOf<Rules>(), kVisitorTypeTree)),
              (std::vector<std::string>{"visible", "marked", "self"}))
        << "private, readonly, non-serialized, delegate, non-serializable class, list of arrays, dictionary, "
           "untyped, static and dotted fields are left out; a field of its own class that is an engine object is a reference";
    // An enum over neither Int32 nor Byte is reported and left out.
    EXPECT_EQ(errors.Count("Unsupported enum type 'Int64' used for field 'wide' in class 'Rules'"), 1);
    EXPECT_EQ(FieldNames(BuildList(ClassOf<PrivateByClass>(), kVisitorTypeTree)), (std::vector<std::string>{"secret"}));
    // The comparison is ordered: the field of the base class has to come ahead of the one the
    // derived class adds.
    EXPECT_EQ(FieldNames(BuildList(ClassOf<DerivedScript>(), kVisitorTypeTree)),
              (std::vector<std::string>{"baseValue", "derivedValue"}));
    // Item lists its fields but not the field typed as its own class.
    SerializationCommandList nested = BuildList(ClassOf<Nested>(), kVisitorTypeTree);
    // The list is flat, with the commands of nested classes standing between those of the outer
    // class. A search by name thus covers every depth at once.
    std::vector<std::string> names = FieldNames(nested);
    EXPECT_EQ(std::count(names.begin(), names.end(), "self"), 0);
}

TEST_F(ScriptFieldTest, ReferencesOnlyListKeepsWhatCanHoldReferences)
{
    EXPECT_TRUE(BuildList(ClassOf<OnlyValues>(), kVisitorRemapPPtrs).commands.empty());
    EXPECT_EQ(FieldNames(BuildList(ClassOf<EngineValues>(), kVisitorRemapPPtrs)), (std::vector<std::string>{"texture", "anything"}));
    // The nested item has a reference: its block stays; the point struct and loose class do not.
    std::vector<std::string> nested = FieldNames(BuildList(ClassOf<Nested>(), kVisitorRemapPPtrs));
    // Each block is flattened in place: the command for item is followed by the one for its icon,
    // then the command for the items array by the icon of its element class. The second "icon"
    // stands for the element type and not for one particular element.
    EXPECT_EQ(nested, (std::vector<std::string>{"item", "icon", "items", "icon"}));
    // A class with callbacks keeps just its two callback commands.
    EXPECT_EQ(FieldNames(BuildList(ClassOf<Callbacks>(), kVisitorRemapPPtrs)),
              (std::vector<std::string>{"<before>", "inner", "<before>", "<after>", "<after>"}));
}

// ---- the per-class cache ---------------------------------------------------------------------

TEST_F(ScriptFieldTest, NamedBuildersListTheirOwnExecutorsWhateverTheContextNames)
{
    // Nested classes, class arrays and callbacks all recurse through the builder: none of them
    // may fall back to the visitor the caller's context happened to carry.
    struct NamedBuilder
    {
        uint16_t visitor;
        void (*build)(const CommandListBuildContext&, SerializationCommandList&, bool);
        const ScriptFieldExecutors& (*executors)();
        SerializationCommandExecutor (*chooseField)(ScriptFieldKind);
        SerializationCommandExecutor (*chooseElement)(ScriptFieldKind);
    };
    // Each row ties a visitor to the builder, executor table and two choosers that must agree with
    // it. A row mixing two passes would make the ownership checks below fail.
    const NamedBuilder builders[] = {
        {kVisitorStreamWrite, &BuildCommandListWrite, &GetStreamWriteExecutors, &ScriptFields::ChooseFieldExecutorWrite,
         &ScriptFields::ChooseElementExecutorWrite},
        {kVisitorStreamRead, &BuildCommandListRead, &GetStreamReadExecutors, &ScriptFields::ChooseFieldExecutorRead,
         &ScriptFields::ChooseElementExecutorRead},
        {kVisitorSafeRead, &BuildCommandListSafeRead, &GetSafeReadExecutors, &ScriptFields::ChooseFieldExecutorSafeRead,
         &ScriptFields::ChooseElementExecutorSafeRead},
        {kVisitorTypeTree, &BuildCommandListTypeTree, &GetTypeTreeExecutors, &ScriptFields::ChooseFieldExecutorTypeTree,
         &ScriptFields::ChooseElementExecutorTypeTree},
        {kVisitorRemapPPtrs, &BuildCommandListRemapPPtrs, &GetRemapPPtrsExecutors, &ScriptFields::ChooseFieldExecutorRemapPPtrs,
         &ScriptFields::ChooseElementExecutorRemapPPtrs},
    };
    for (const NamedBuilder& named : builders)
    {
        // One slot serves all three classes in turn, so it has to be empty again before the next
        // class comes. The exchange at the end of the inner loop sees to that.
        SerializationCommandCacheSlot slot{nullptr};
        bool reported = false;
        for (RtClass* klass : {ClassOf<Nested>(), ClassOf<Callbacks>(), ClassOf<Arrays>()})
        {
            SCOPED_TRACE(testing::Message() << "visitor " << named.visitor << " class " << rt_class_get_name(klass));
            SerializationCommandList built(kMemTempAlloc);
            // The context deliberately names a different visitor: the type tree for four of the
            // builders, and the safe read for the type tree builder itself. If both were the same,
            // a builder falling back to the context's visitor would still list the right executors
            // and go unnoticed.
            const uint16_t other = named.visitor == kVisitorTypeTree ? kVisitorSafeRead : kVisitorTypeTree;
            CommandListBuildContext context = {klass, klass, &classes, 0, other};
            named.build(context, built, false);
            // The cache reaches its list by another route, from the slot and the visitor, and
            // serves as the reference for the executors of the list built by name.
            const SerializationCommandList* cached = GetSerializationCommandList(&slot, klass, named.visitor, reported, &classes);
            ASSERT_NE(cached, nullptr);
            ASSERT_EQ(built.commands.size(), cached->commands.size());
            // An empty list would let the loop below pass without checking a single command.
            ASSERT_FALSE(built.commands.empty());
            const ScriptFieldExecutors& own = named.executors();
            for (size_t i = 0; i < built.commands.size(); ++i)
            {
                const SerializationCommand& c = built.commands[i];
                EXPECT_EQ(c.executor, cached->commands[i].executor);
                // A command counts as the pass's own if it uses one of the structural executors
                // or, in the loop that follows, the executor for one of the field kinds. The block
                // executor can be null in a pass, so it is tested first; otherwise a command with
                // a null executor would match it.
                bool isOwn = c.executor == own.nestedClass || c.executor == own.arrayField || c.executor == own.callback ||
                             (own.block != nullptr && c.executor == own.block);
                for (int k = kScriptFieldNone + 1; k < kScriptFieldKindCount; ++k)
                    isOwn = isOwn || c.executor == named.chooseField(ScriptFieldKind(k));
                EXPECT_TRUE(isOwn) << "command " << i;
                // An array command holds a second executor for its elements. It needs a check of
                // its own, because a correct arrayField could still carry the element executor of
                // another pass. Class elements use classArray, and other elements use the one
                // chosen for their kind.
                if (c.executor == own.arrayField)
                {
                    bool elementOwn = c.args.elementExecutor == own.classArray;
                    for (int k = kScriptFieldNone + 1; k < kScriptFieldKindCount; ++k)
                        elementOwn = elementOwn || c.args.elementExecutor == named.chooseElement(ScriptFieldKind(k));
                    EXPECT_TRUE(elementOwn) << "command " << i;
                }
            }
            // This comes last because cached points into the cache being destroyed. The exchange
            // leaves null in the slot, which makes the next class build its own cache.
            DestroySerializationCommandCache(slot.exchange(nullptr));
        }
    }
}

TEST_F(ScriptFieldTest, ElementShuttleKeepsAnArrayOfTheSameCountAndReplacesAnyOther)
{
    Ref<Arrays> a = New<Arrays>();
    a->ints = System::Array<int32_t>::New(3);
    for (int32_t i = 0; i < 3; ++i)
        (*a->ints)[i] = 10 + i;
    // The slot built from this pointer is separate from the field a->ints. Replacing slot.array
    // later does not change the field, while writes into the kept array do show through it.
    RtObject* array = reinterpret_cast<RtObject*>(a->ints.Get());
    RtClass* elementClass = rt_class_get_element_class(rt_object_get_class(array));
    ArraySlot slot = {array, 3};
    ScriptFields::ElementShuttle<kScriptFieldSInt32>::Buffer buffer = ScriptFields::ElementShuttle<kScriptFieldSInt32>::MakeBuffer();
    ScriptFields::ElementShuttle<kScriptFieldSInt32>::ToNative(slot, buffer, classes);
    ASSERT_EQ(buffer.size(), 3u);
    int32_t second = 0;
    // Buffer elements are raw bytes, so the value is copied out with memcpy instead of being read
    // through a cast pointer. The elements were set to 10, 11 and 12, which makes the second one
    // 11.
    std::memcpy(&second, buffer[1].data(), 4);
    EXPECT_EQ(second, 11);

    const int32_t changed = 42;
    std::memcpy(buffer[2].data(), &changed, 4);
    ScriptFields::ElementShuttle<kScriptFieldSInt32>::ToManaged(buffer, slot, elementClass, classes, 0);
    EXPECT_EQ(slot.array, array); // same count: the array stays, its elements are overwritten
    EXPECT_EQ((*a->ints)[2], 42);

    // Shrinking the buffer drops the 42 and keeps 10 and 11. The count no longer matches the array
    // of three, so a new array of two must be made, with 11 at index 1.
    buffer.resize(2);
    ScriptFields::ElementShuttle<kScriptFieldSInt32>::ToManaged(buffer, slot, elementClass, classes, 0);
    EXPECT_NE(slot.array, array);
    EXPECT_EQ(slot.count, 2);
    EXPECT_EQ(ScriptFields::ArrayLength(slot.array), 2);
    EXPECT_EQ(reinterpret_cast<int32_t*>(ScriptFields::ArrayData(slot.array))[1], 11);

    // No array at all converts to an empty buffer.
    ArraySlot none = {nullptr, -1};
    // The buffer still holds two elements from the step before, so finding it empty also proves
    // that ToNative removes old content.
    ScriptFields::ElementShuttle<kScriptFieldSInt32>::ToNative(none, buffer, classes);
    EXPECT_TRUE(buffer.empty());
}

TEST_F(ScriptFieldTest, WriterTableHoldsTheNamedExecutorOfEveryKind)
{
    // The table and the names must not drift apart: a kind added to one and not the other would
    // be written by another kind's executor.
    const ScriptFieldExecutors& write = GetStreamWriteExecutors();
    struct Named
    {
        ScriptFieldKind kind;
        SerializationCommandExecutor field;
        SerializationCommandExecutor element;
    };
    // The kind list expands to one row per kind by pasting its name: a Name of SInt32 gives
    // kScriptFieldSInt32, WriteExecSInt32 and WriteExecSInt32Array. A new kind in the list thus
    // needs both functions before this compiles.
    const Named named[] = {
#define ZAVEL_NAMED_ROW(Name) {kScriptField##Name, &ScriptFields::WriteExec##Name, &ScriptFields::WriteExec##Name##Array},
        ZAVEL_SCRIPT_FIELD_KINDS(ZAVEL_NAMED_ROW)
#undef ZAVEL_NAMED_ROW
    };
    // The count is one less than kScriptFieldKindCount because the value before the first kind,
    // kScriptFieldNone, has no row.
    ASSERT_EQ(sizeof(named) / sizeof(named[0]), size_t(kScriptFieldKindCount - 1));
    for (size_t i = 0; i < sizeof(named) / sizeof(named[0]); ++i)
    {
        // Row i must be kind i + 1, so the order of the list has to follow the order of the enum.
        // The table itself is indexed by kind, which is why entry 0 is never looked at here.
        EXPECT_EQ(named[i].kind, ScriptFieldKind(i + 1)) << i;
        EXPECT_EQ(write.field[named[i].kind], named[i].field) << i;
        EXPECT_EQ(write.element[named[i].kind], named[i].element) << i;
    }
}

TEST_F(ScriptFieldTest, CacheHoldsFiveListsAndTheSwappedReadBuildsItsOwn)
{
    SerializationCommandCacheSlot slot{nullptr};
    bool reported = false;
    // Asking for a single visitor on an empty slot builds and publishes the lists of all five
    // cached passes, as the count of 5 below shows.
    const SerializationCommandList* write = GetSerializationCommandList(&slot, ClassOf<Primitives>(), kVisitorStreamWrite, reported, &classes);
    ASSERT_NE(write, nullptr);
    SerializationCommandCache* cache = slot.load();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->count, 5);
    const uint16_t order[] = {kVisitorStreamRead, kVisitorStreamWrite, kVisitorTypeTree, kVisitorRemapPPtrs, kVisitorSafeRead};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(cache->slots[i].visitor, order[i]);
    // The type tree has to name every field, so nothing is merged and the 15 fields give 15
    // commands. This is the number the write list is compared with.
    EXPECT_EQ(FindSerializationCommandList(cache, kVisitorTypeTree)->commands.size(), 15u);
    // The stream passes copy runs of fixed-size fields that lie alike in the object and the
    // stream with one command: int, uint, long, ulong, float and double here.
    EXPECT_LT(write->commands.size(), 15u);
    // The largest single field here takes 8 bytes, a long or a double. A block of more than 8
    // bytes therefore has to cover at least two fields, which shows that merging really took
    // place.
    bool sawBlock = false;
    for (const SerializationCommand& c : write->commands)
        sawBlock = sawBlock || (c.executor == GetStreamWriteExecutors().block && c.args.blockSize > 8);
    EXPECT_TRUE(sawBlock);
    // Swapping bytes depends on the width of each field, so a run cannot be copied as one block
    // and this list keeps one command per field.
    EXPECT_EQ(BuildList(ClassOf<Primitives>(), kVisitorSwappedStreamRead).commands.size(), 15u);
    // A visitor the cache does not hold yields null instead of a rebuilt cache. Callers must be
    // ready for that and build a list of their own. The checks that follow show that the slot and
    // its write list are left as they were.
    EXPECT_EQ(GetSerializationCommandList(&slot, ClassOf<Primitives>(), kVisitorSwappedStreamRead, reported, &classes), nullptr);
    EXPECT_EQ(GetSerializationCommandList(&slot, ClassOf<Primitives>(), kVisitorStreamWrite, reported, &classes), write);
    EXPECT_EQ(slot.load(), cache);
    EXPECT_EQ(GetSerializationCommandList(nullptr, ClassOf<Primitives>(), kVisitorStreamWrite, reported, &classes), nullptr);

    // The entry operations use the cached lists; the swapped read still works without one.
    Ref<Primitives> p = New<Primitives>();
    p->intValue = 3;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    StreamWriteTransfer writer;
    writer.SetupWrite(0, &sink);
    TransferScriptFieldsWrite(writer, reinterpret_cast<RtObject*>(p.Get()), ClassOf<Primitives>(), &slot, &classes);
    // The writer has to be completed before bytes is looked at. The fixture's Write is given no
    // slot from here, and its output must be the same as what the cached list produces.
    writer.CompleteWriting();
    EXPECT_EQ(HexOf(bytes), HexOf(Write(p.Get(), ClassOf<Primitives>())));
    DestroySerializationCommandCache(slot.exchange(nullptr));
}

TEST_F(ScriptFieldTest, CacheIsPublishedOnceWhenThreadsRace)
{
    SerializationCommandCacheSlot slot{nullptr};
    const int kThreads = 6;
    std::vector<const SerializationCommandList*> seen(kThreads, nullptr);
    // A starting gate: each thread counts itself in and spins until all six have arrived, so that
    // the requests meet an empty slot at nearly the same time. Without it the first thread could
    // finish before the last one has started.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A thread has to be attached to the script runtime before it works with script
            // classes, and it is detached again before it ends.
            RtThread* attached = AttachCurrentThread();
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // The flag is passed by reference and may be written during a build, so every thread
            // has its own. Sharing one would be a data race.
            bool reported = false;
            // The vector got its full size beforehand and each thread writes just its own element,
            // so no lock is needed. The results are read after all threads are joined.
            seen[size_t(t)] = GetSerializationCommandList(&slot, ClassOf<Nested>(), kVisitorStreamRead, reported, &classes);
            DetachThread(attached);
        });
    for (std::thread& t : threads)
        t.join();
    // A thread that loses the race must return the published list and not one it built itself. Six
    // equal pointers prove that, and the comparison with the slot proves that the shared list is
    // the one that was kept.
    for (const SerializationCommandList* list : seen)
        EXPECT_EQ(list, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], FindSerializationCommandList(slot.load(), kVisitorStreamRead));
    DestroySerializationCommandCache(slot.exchange(nullptr));
}

TEST_F(ScriptFieldTest, DepthReportIsSharedByTheFiveListsOfOneBuild)
{
    ErrorCapture errors;
    bool reported = false;
    // The cache is built here without a slot, so the test owns the result and destroys it itself.
    // One flag goes through the whole build: the first list to hit the depth limit sets it, and
    // the other lists then stay silent, which leaves a single message.
    SerializationCommandCache* cache = BuildSerializationCommandCache(ClassOf<Cycle>(), reported, &classes);
    EXPECT_TRUE(reported);
    EXPECT_EQ(errors.Count("Serialization depth limit exceeded at 'FieldTests::CycleB'"), 1);
    DestroySerializationCommandCache(cache);
}

// ---- serialization callbacks ------------------------------------------------------------------

TEST_F(ScriptFieldTest, CallbacksRunAroundTheirOwnFields)
{
    SerializationCommandList list = BuildList(ClassOf<Callbacks>(), kVisitorStreamRead);
    std::vector<std::string> names = FieldNames(list);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "<before>");
    EXPECT_EQ(names.back(), "<after>");
    // A class without callbacks gets no callback commands: two fields, two commands.
    EXPECT_EQ(FieldNames(BuildList(ClassOf<DerivedScript>(), kVisitorTypeTree)).size(), 2u);

    Ref<Callbacks> c = New<Callbacks>();
    c->first = 1;
    c->last = 2;
    // Writing calls OnBeforeSerialize on the outer and on the inner object once each, and leaves
    // OnAfterDeserialize alone.
    dynamic_array<uint8_t> bytes = Write(c.Get(), ClassOf<Callbacks>());
    EXPECT_EQ(c->before, 1);
    EXPECT_EQ(c->after, 0);
    ASSERT_NE(c->inner.Get(), nullptr);
    EXPECT_EQ(c->inner->before, 1);

    Ref<Callbacks> back = New<Callbacks>();
    back->inner = New<CallbackItem>();
    // The value 9 differs from the 5 that goes into the stream. If the inner callback ran before
    // its fields were read it would see 9, so a seenValue of 5 settles the order.
    back->inner->value = 9;
    c->inner->value = 5;
    // Written again, since the inner value was changed after the first write. The earlier bytes
    // would not contain the 5.
    bytes = Write(c.Get(), ClassOf<Callbacks>());
    Read(back.Get(), ClassOf<Callbacks>(), bytes);
    EXPECT_EQ(back->before, 0); // reading never calls OnBeforeSerialize
    EXPECT_EQ(back->after, 1);
    EXPECT_EQ(back->inner->after, 1);
    EXPECT_EQ(back->inner->seenValue, 5);     // after its own fields were read
    EXPECT_EQ(back->innerAfterAtMyAfter, 1);  // the nested object's runs first

    // The type tree calls neither.
    TypeTree tree;
    TypeTreeTransfer describe(tree, 0, nullptr, 0);
    describe.BeginField("Base", "CodeBehaviour", nullptr, 0);
    // The walk gets the live object, so a callback would show in its counters. They have to keep
    // the values the read left behind, 0 and 1.
    TransferScriptFieldsTypeTree(describe, reinterpret_cast<RtObject*>(back.Get()), ClassOf<Callbacks>(), nullptr, &classes);
    describe.EndField();
    EXPECT_EQ(back->before, 0);
    EXPECT_EQ(back->after, 1);
}

// ---- type tree ----------------------------------------------------------------------------------

namespace
{
// Keeps a tree together with a cursor to its root. The cursor refers to nodes of the tree, so it
// is useful only as long as the tree exists and is not rebuilt.
struct Described
{
    TypeTree tree;
    TypeTreeCursor root;
};

// Builds the type tree of klass under a "Base" node. The instance may be null: the nodes are still
// described, but without the range set by SetScriptClass no field can be recorded as lying inside
// an object. The root is taken last, when the tree is finished. The names "Base" and
// "CodeBehaviour" must match those the converting reads pass to FindField.
void Describe(Described& out, void* instance, RtClass* klass, const ScriptFieldClasses& classes)
{
    TypeTreeTransfer transfer(out.tree, 0, nullptr, 0);
    if (instance != nullptr)
        transfer.SetScriptClass(instance, size_t(rt_class_instance_size(klass)));
    transfer.BeginField("Base", "CodeBehaviour", nullptr, 0);
    TransferScriptFieldsTypeTree(transfer, static_cast<RtObject*>(instance), klass, nullptr, &classes);
    transfer.EndField();
    out.root = out.tree.Root();
}
} // namespace

TEST_F(ScriptFieldTest, TypeTreeOfPrimitivesAndStrings)
{
    Ref<Primitives> p = New<Primitives>();
    Described d;
    Describe(d, p.Get(), ClassOf<Primitives>(), classes);
    struct Case
    {
        const char* field;
        const char* type;
        int32_t size;
        uint32_t flags;
    };
    // Every row carries 0x800. The rows of 1 or 2 bytes also have 0x4000, and text, with no fixed
    // size, has a size of -1 and 0x8000 instead. Flags are compared as a whole, so an extra bit
    // fails just like a missing one.
    const Case cases[] = {
        {"flag", "UInt8", 1, 0x800 | 0x100 | 0x4000},
        {"letter", "UInt16", 2, 0x800 | 0x2000000 | 0x4000},
        {"sbyteValue", "SInt8", 1, 0x800 | 0x4000},
        {"shortValue", "SInt16", 2, 0x800 | 0x4000},
        {"intValue", "int", 4, 0x800},
        {"uintValue", "unsigned int", 4, 0x800},
        {"longValue", "SInt64", 8, 0x800},
        {"ulongValue", "UInt64", 8, 0x800},
        {"floatValue", "float", 4, 0x800},
        {"doubleValue", "double", 8, 0x800},
        {"text", "string", -1, 0x800 | 0x8000},
        {"gear", "int", 4, 0x800},
        {"lamp", "UInt8", 1, 0x800 | 0x4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        TypeTreeCursor n = Child(d.root, c.field);
        EXPECT_STREQ(n.GetTypeName(), c.type);
        EXPECT_EQ(n.GetByteSize(), c.size);
        EXPECT_EQ(n.GetMetaFlags(), c.flags);
    }
    // The 0x8000 found on text must be visible on the root too, so that it can be seen without
    // walking down to the string.
    EXPECT_NE(d.root.GetMetaFlags() & 0x8000, 0u);
    // A string is a node with one Array below it, and that Array has a size and a data child. The
    // data node describes one character, however long the text is.
    TypeTreeCursor array = Child(Child(d.root, "text"), "Array");
    EXPECT_TRUE(array.IsArray());
    EXPECT_EQ(array.GetMetaFlags(), 0x800u | 0x1 | 0x4000);
    EXPECT_EQ(array.GetByteSize(), -1);
    EXPECT_STREQ(Child(array, "size").GetTypeName(), "int");
    EXPECT_STREQ(Child(array, "data").GetTypeName(), "char");
    // A field lying in the instance records its offset there (second range, high bit).
    int32_t offset = d.tree.GetNodeDataOffset(Child(d.root, "intValue").GetIndex());
    // The expected value is the runtime's field offset with the top bit set: an offset of 24, for
    // instance, would be recorded as 0x80000018. Both sides are compared as unsigned because the
    // stored number is negative when read as int32_t.
    EXPECT_EQ(uint32_t(offset), uint32_t(rt_field_get_offset(rt_class_get_field_from_name(ClassOf<Primitives>(), "intValue"))) | 0x80000000u);
}

TEST_F(ScriptFieldTest, TypeTreeOfValueTypesReferencesAndArrays)
{
    Ref<EngineValues> v = New<EngineValues>();
    Described d;
    Describe(d, v.Get(), ClassOf<EngineValues>(), classes);
    TypeTreeCursor v3 = Child(d.root, "v3");
    EXPECT_STREQ(v3.GetTypeName(), "Vector3f");
    EXPECT_EQ(v3.GetMetaFlags(), 0x800u | 0x200000);
    // Three floats of 4 bytes give 12. In the same way the matrix below has 16 floats and 64
    // bytes, and the bounds have two such vectors and 24 bytes.
    EXPECT_EQ(v3.GetByteSize(), 12);
    EXPECT_EQ(Child(v3, "z").GetMetaFlags(), 0x800u | 0x200000);
    TypeTreeCursor rect = Child(d.root, "rect");
    EXPECT_STREQ(rect.GetTypeName(), "Rectf");
    EXPECT_EQ(rect.GetNode().m_Version, 2);
    EXPECT_EQ(rect.GetMetaFlags(), 0x800u);
    EXPECT_STREQ(Child(rect, "height").GetTypeName(), "float");
    TypeTreeCursor matrix = Child(d.root, "matrix");
    EXPECT_STREQ(matrix.GetTypeName(), "Matrix4x4f");
    EXPECT_EQ(matrix.GetByteSize(), 64);
    // Sizes alone would not reveal swapped members, so the name of the second child pins down the
    // order in which the matrix elements are stored.
    EXPECT_STREQ(matrix.FirstChild().NextSibling().GetName(), "e01");
    TypeTreeCursor bounds = Child(d.root, "bounds");
    EXPECT_STREQ(bounds.GetTypeName(), "AABB");
    EXPECT_STREQ(Child(bounds, "m_Extent").GetTypeName(), "Vector3f");
    EXPECT_EQ(bounds.GetByteSize(), 24);
    EXPECT_EQ(Child(Child(d.root, "color"), "a").GetMetaFlags(), 0x800u | 0x200000 | 0x1);
    TypeTreeCursor c32 = Child(d.root, "color32");
    EXPECT_EQ(c32.GetNode().m_Version, 2);
    EXPECT_STREQ(Child(c32, "rgba").GetTypeName(), "unsigned int");
    TypeTreeCursor mask = Child(d.root, "mask");
    EXPECT_STREQ(mask.GetTypeName(), "BitField");
    EXPECT_EQ(Child(mask, "m_Bits").GetMetaFlags(), 0x800u | 0x400001);
    TypeTreeCursor curve = Child(d.root, "curve");
    EXPECT_STREQ(curve.GetTypeName(), "AnimationCurve");
    EXPECT_EQ(curve.GetNode().m_Version, 2);
    EXPECT_STREQ(Child(Child(Child(curve, "m_Curve"), "Array"), "data").GetTypeName(), "Keyframe");
    EXPECT_STREQ(Child(curve, "m_RotationOrder").GetTypeName(), "int");
    TypeTreeCursor gradient = Child(d.root, "gradient");
    EXPECT_STREQ(gradient.GetTypeName(), "GradientNEW");
    EXPECT_EQ(gradient.GetByteSize(), 66); // its members; the two bytes of alignment are the flag
    EXPECT_NE(gradient.GetMetaFlags() & 0x8000, 0u);
    EXPECT_NE(Child(gradient, "m_NumAlphaKeys").GetMetaFlags() & 0x4000, 0u);
    EXPECT_STREQ(Child(d.root, "offset").GetTypeName(), "RectOffset");
    EXPECT_EQ(Child(d.root, "offset").GetByteSize(), 16);
    TypeTreeCursor texture = Child(d.root, "texture");
    EXPECT_STREQ(texture.GetTypeName(), "PPtr<$Texture2D>");
    // A reference takes 4 bytes for the file ID and 8 for the path ID, 12 in all, with no padding
    // between them.
    EXPECT_EQ(texture.GetByteSize(), 12);
    EXPECT_STREQ(Child(texture, "m_PathID").GetTypeName(), "SInt64");

    Ref<Arrays> a = New<Arrays>();
    Described arrays;
    Describe(arrays, a.Get(), ClassOf<Arrays>(), classes);
    // A script array and a List of the same element type must give the same nodes, so that stored
    // data stays readable when a field changes from one to the other.
    for (const char* name : {"ints", "intList"})
    {
        SCOPED_TRACE(name);
        TypeTreeCursor vec = Child(arrays.root, name);
        EXPECT_STREQ(vec.GetTypeName(), "vector");
        // The mask 0xC000 covers 0x8000 and 0x4000 together, so neither bit may be set for arrays
        // of 4-byte elements.
        EXPECT_EQ(vec.GetMetaFlags() & 0xC000, 0u);
        EXPECT_STREQ(Child(Child(vec, "Array"), "data").GetTypeName(), "int");
        EXPECT_EQ(Child(Child(vec, "Array"), "size").GetByteSize(), 4);
    }
    // Byte and signed byte arrays differ here: both have 0x4000 on the field node, but on the
    // Array node below it just the byte array does.
    EXPECT_NE(Child(Child(arrays.root, "bytes"), "Array").GetMetaFlags() & 0x4000, 0u);
    EXPECT_NE(Child(arrays.root, "bytes").GetMetaFlags() & 0x4000, 0u);
    EXPECT_EQ(Child(Child(arrays.root, "sbytes"), "Array").GetMetaFlags() & 0x4000, 0u);
    EXPECT_NE(Child(arrays.root, "sbytes").GetMetaFlags() & 0x4000, 0u);
    EXPECT_STREQ(Child(Child(Child(arrays.root, "texts"), "Array"), "data").GetTypeName(), "string");
    EXPECT_STREQ(Child(Child(Child(arrays.root, "textures"), "Array"), "data").GetTypeName(), "PPtr<$Texture2D>");
}

TEST_F(ScriptFieldTest, TypeTreeOfNestedClassesAndClassArrays)
{
    Ref<Nested> n = New<Nested>();
    // The three elements are null at first. The description must come from the element class
    // alone, so they have to be null afterwards as well.
    n->items = System::Array<Ref<Item>>::New(3);
    Described d;
    Describe(d, n.Get(), ClassOf<Nested>(), classes);
    TypeTreeCursor items = Child(d.root, "items");
    EXPECT_STREQ(items.GetTypeName(), "Item");
    TypeTreeCursor data = Child(Child(items, "Array"), "data");
    EXPECT_STREQ(data.GetTypeName(), "Generic Code");
    EXPECT_EQ(data.ChildCount(), 3); // value, label, icon: once, whatever the length
    EXPECT_STREQ(Child(d.root, "item").GetTypeName(), "Item");
    EXPECT_STREQ(Child(d.root, "point").GetTypeName(), "Point");
    EXPECT_NE(n->item.Get(), nullptr); // describing stored a new object in the null field
    EXPECT_EQ((*n->items)[0].Get(), nullptr); // class-array elements are not visited

    // Without an instance the same nodes come out.
    Described bare;
    Describe(bare, nullptr, ClassOf<Nested>(), classes);
    EXPECT_TRUE(IsTypeTreeEqual(d.tree, bare.tree));
}

TEST_F(ScriptFieldTest, ReferenceTypeNamesOfAnyLength)
{
    Described d;
    Describe(d, nullptr, ClassOf<WithLongReference>(), classes);
    std::string expected = std::string("PPtr<$") + rt_class_get_name(ClassOf<E::LongNamed>()) + ">";
    // Guards the purpose of the test: if the class name were shortened, the comparison below would
    // still pass but would no longer cover a name of more than 128 characters.
    ASSERT_GT(expected.size(), 128u);
    EXPECT_EQ(Child(d.root, "target").GetTypeName(), expected);
}

// ---- converting read ------------------------------------------------------------------------------

namespace
{
// The stored layout, described and written by the engine's generic passes from this body.
struct StoredVector2Only
{
    // Claims the type name of a three-part vector but stores just x and y. The reader therefore
    // finds no z and has to leave the value the object already has.
    float x = 1.5f, y = 2.5f;
    static const char* GetTypeString() { return "Vector3f"; }
    template<class T> void Transfer(T& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); }
};
struct StoredItem
{
    // Has no icon, although the script class Item does, so elements are read from a stored layout
    // with fewer fields than their class.
    int32_t value = 0;
    std::string label;
    static const char* GetTypeString() { return "Item"; }
    template<class T> void Transfer(T& t) { t.Transfer(value, "value"); t.Transfer(label, "label"); }
};
struct StoredMask
{
    // 0x21 has bits 0 and 5 set. Bit 5 matters when a version 1 mask is read: it also turns on
    // bits 16 to 31, which gives 0xFFFF0000 | 0x21 = 0xFFFF0021.
    uint32_t bits = 0x21;
    static const char* GetTypeString() { return "BitField"; }
    template<class T> void Transfer(T& t) { t.Transfer(bits, "m_Bits"); } // version 1
};
struct StoredColor
{
    uint32_t rgba = 0x44332211;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class T> void Transfer(T& t) { t.SetVersion(2); t.Transfer(rgba, "rgba"); }
};
struct StoredOffset
{
    int16_t left = -3; // another integer type: converted
    static const char* GetTypeString() { return "RectOffset"; }
    template<class T> void Transfer(T& t) { t.Transfer(left, "m_Left"); }
};
struct StoredPPtr
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    static const char* GetTypeString() { return "PPtr<$Texture2D>"; }
    template<class T> void Transfer(T& t) { t.Transfer(fileID, "m_FileID"); t.Transfer(pathID, "m_PathID"); }
};
struct StoredNoArray
{
    // Carries the type name of an array but has no Array node below it, so the reader cannot rely
    // on the name and must cope with the missing child.
    int32_t something = 4;
    static const char* GetTypeString() { return "vector"; }
    template<class T> void Transfer(T& t) { t.Transfer(something, "something"); }
};
struct StoredScript
{
    // Stands ahead of number, so a reader that took the stored ints by position instead of by name
    // could put 99 into number where 12 belongs.
    int32_t removed = 99;
    int32_t number = 12;
    float ratio = 0.5f;
    int32_t fromInt = 3;
    double fromDouble = 0.25;
    int64_t fromLong = -9;
    int64_t fromSInt64 = 5;
    bool flag = true;
    std::string text = "meter";
    int32_t textFromInt = 4;
    std::vector<char> textFromChars = {'x', 'y'};
    StoredVector2Only where;
    std::vector<uint16_t> widened = {1, 65535};
    std::vector<int32_t> fixed = {7, 8, 9};
    StoredNoArray noArray;
    std::vector<StoredVector2Only> points = {StoredVector2Only(), StoredVector2Only()};
    std::vector<std::string> names = {"a", "bcd"};
    std::vector<StoredItem> items = {StoredItem(), StoredItem()};
    StoredPPtr texture;
    StoredMask mask;
    StoredColor color;
    StoredOffset offset;
    static const char* GetTypeString() { return "CodeBehaviour"; }
    template<class T> void Transfer(T& t)
    {
        // One body serves both the tree builder and the writer, so the order of these calls fixes
        // the order of the nodes and of the bytes alike. Moving a line changes both together and
        // keeps them consistent.
        t.Transfer(removed, "removed");
        t.Transfer(number, "number");
        t.Transfer(ratio, "ratio");
        t.Transfer(fromInt, "fromInt");
        t.Transfer(fromDouble, "fromDouble");
        t.Transfer(fromLong, "fromLong");
        t.Transfer(fromSInt64, "fromSInt64");
        t.Transfer(flag, "flag");
        t.Transfer(text, "text");
        t.Transfer(textFromInt, "textFromInt");
        t.Transfer(textFromChars, "textFromChars");
        t.Transfer(where, "where");
        t.Transfer(widened, "widened");
        t.Transfer(fixed, "fixed");
        t.Transfer(noArray, "noArray");
        t.Transfer(points, "points");
        t.Transfer(names, "names");
        t.Transfer(items, "items");
        t.Transfer(texture, "texture");
        t.Transfer(mask, "mask");
        t.Transfer(color, "color");
        t.Transfer(offset, "offset");
    }
};

// Builds the tree and the bytes from the same stored object, then reads them into the script
// instance. The options have to fit the Writer: a swapping writer needs kSwapEndianess, otherwise
// the bytes would be read in the wrong order. An ASSERT in here leaves just this helper, and the
// calling test goes on.
template<class Writer>
void SafeReadStored(StoredScript& stored, void* instance, RtClass* klass, const ScriptFieldClasses& classes, int32_t options)
{
    TypeTree tree;
    BuildTypeTreeForStruct(stored, tree, 0);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter sink(bytes);
    Writer writer;
    writer.SetupWrite(0, &sink);
    writer.Transfer(stored, "Base");
    writer.CompleteWriting();
    MemoryCacherRead source(bytes.data(), bytes.size(), 64);
    SafeReadTransfer transfer;
    transfer.SetupRead(tree.Root(), &source, 0, bytes.size(), options, kMemTempAlloc);
    // Enters the stored root before any script field is looked up, since the fields are searched
    // among its children. The EndField further down leaves it again.
    ASSERT_NE(transfer.FindField("Base", "CodeBehaviour", nullptr, kSafeReadAcceptOtherType), 0);
    TransferScriptFieldsSafeRead(transfer, static_cast<RtObject*>(instance), klass, nullptr, &classes);
    transfer.EndField();
    EXPECT_FALSE(transfer.GetCache().HasError());
}
} // namespace

// The parameter selects the byte order of the stored data: true for big-endian, false for
// little-endian.
class ScriptFieldSafeReadTest : public ScriptFieldTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ScriptFieldSafeReadTest, FieldsAreFoundByNameAndConverted)
{
    // Has to run before the read, because values stored with another type are changed through the
    // registered converters.
    RegisterBuiltinTypeConverters();
    bool bigEndian = GetParam();
    Ref<E::Texture2D> texture = MakeEngineObject<E::Texture2D>(31);
    StoredScript stored;
    // The texture created above has instance ID 31. The stored reference is resolved through its
    // file ID, so this is what makes the field point to that object.
    stored.texture.fileID = 31;
    // Colour bytes lie r, g, b, a in files of either byte order.
    stored.color.rgba = bigEndian ? 0x11223344u : 0x44332211u;
    Ref<Converted> c = New<Converted>();
    // A value the stored data cannot supply. Finding it unchanged later shows that the struct was
    // updated member by member and not cleared first.
    c->where.z = 6;
    if (bigEndian)
        SafeReadStored<SwappedStreamWriteTransfer>(stored, c.Get(), ClassOf<Converted>(), classes, kSwapEndianess);
    else
        SafeReadStored<StreamWriteTransfer>(stored, c.Get(), ClassOf<Converted>(), classes, 0);

    EXPECT_EQ(c->number, 12);
    EXPECT_EQ(c->ratio, -1);          // float to int: no conversion
    EXPECT_EQ(c->fromInt, 3.0f);
    EXPECT_EQ(c->fromDouble, 0.25f);
    // Stored in the same way as fromSInt64, yet this one arrives and the other keeps its -1. The
    // difference lies in the script field's type, since an equal type needs no converter.
    EXPECT_EQ(c->fromLong, -9);
    EXPECT_EQ(c->fromSInt64, -1);     // nothing converts from SInt64
    EXPECT_TRUE(c->flag);
    EXPECT_EQ(c->text->ToUTF8(), "meter");
    ASSERT_NE(c->textFromInt.Get(), nullptr);
    // A stored type that cannot become a string still leaves a string object, an empty one, and
    // not null.
    EXPECT_EQ(c->textFromInt->length, 0);
    ASSERT_NE(c->textFromChars.Get(), nullptr);
    EXPECT_EQ(c->textFromChars->ToUTF8(), "");
    EXPECT_EQ(c->where.x, 1.5f);
    EXPECT_EQ(c->where.y, 2.5f);
    EXPECT_EQ(c->where.z, 6.0f);      // not stored: kept
    ASSERT_NE(c->widened.Get(), nullptr);
    ASSERT_EQ(c->widened->Length(), 2);
    // The stored elements are unsigned 16-bit numbers. Widening them with the sign would give -1
    // here instead of 65535.
    EXPECT_EQ((*c->widened)[1], 65535);
    ASSERT_EQ(c->fixed->Length(), 3);
    EXPECT_EQ((*c->fixed)[2], 9);
    ASSERT_NE(c->noArray.Get(), nullptr);
    // Without a stored Array the field becomes an array of length 0 and not null.
    EXPECT_EQ(c->noArray->Length(), 0);
    ASSERT_EQ(c->points->Length(), 2);
    EXPECT_EQ((*c->points)[1].y, 2.5f);
    ASSERT_EQ(c->names->Length(), 2);
    EXPECT_EQ((*c->names)[1]->ToUTF8(), "bcd");
    ASSERT_EQ(c->items->Length(), 2);
    ASSERT_NE((*c->items)[1].Get(), nullptr);
    // Nothing was stored for this field, but a class field still ends up with an object.
    EXPECT_NE(c->missingItem.Get(), nullptr);
    EXPECT_EQ(c->texture.Get(), texture.Get());
    EXPECT_EQ(uint32_t(c->mask.m_Mask), 0xFFFF0021u); // version 1 with bit 5: bits 16 to 31 too
    // In either byte order the bytes in the file are 11 22 33 44 in hexadecimal, so red is the
    // first byte and alpha the last.
    EXPECT_EQ(c->color.r, 0x11);
    EXPECT_EQ(c->color.a, 0x44);
    ASSERT_NE(c->offset.Get(), nullptr);
    EXPECT_EQ(static_cast<ScriptRectOffset*>(c->offset->m_Ptr)->left, -3);
    EXPECT_EQ(c->added, 7);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ScriptFieldSafeReadTest, ::testing::Values(false, true));

TEST_F(ScriptFieldTest, SafeReadRoundTripsOwnTree)
{
    // The tree this pass describes and the bytes the writer writes read back field by field.
    Ref<Arrays> a = New<Arrays>();
    // Some arrays are filled and the rest stay as the constructor left them, so the round trip
    // also covers fields that were never set.
    a->floats = System::Array<float>::New(2);
    (*a->floats)[1] = 4.5f;
    a->texts = System::Array<StringRef>::New(1);
    (*a->texts)[0] = Str("q");
    a->intList = New<System::Collections::Generic::List<int32_t>>();
    a->intList->Add(11);
    Described d;
    Describe(d, a.Get(), ClassOf<Arrays>(), classes);
    dynamic_array<uint8_t> bytes = Write(a.Get(), ClassOf<Arrays>());
    MemoryCacherRead source(bytes.data(), bytes.size(), 64);
    SafeReadTransfer transfer;
    transfer.SetupRead(d.tree.Root(), &source, 0, bytes.size(), 0, kMemTempAlloc);
    Ref<Arrays> b = New<Arrays>();
    ASSERT_NE(transfer.FindField("Base", "CodeBehaviour", nullptr, kSafeReadAcceptOtherType), 0);
    TransferScriptFieldsSafeRead(transfer, reinterpret_cast<RtObject*>(b.Get()), ClassOf<Arrays>(), nullptr, &classes);
    transfer.EndField();
    EXPECT_FALSE(transfer.GetCache().HasError());
    EXPECT_EQ((*b->floats)[1], 4.5f);
    EXPECT_EQ((*b->texts)[0]->ToUTF8(), "q");
    EXPECT_EQ(b->intList->At(0), 11);
    // Writing the copy again compares everything at once, including the fields that have no check
    // of their own above.
    EXPECT_EQ(HexOf(Write(b.Get(), ClassOf<Arrays>())), HexOf(bytes));
}

TEST_F(ScriptFieldTest, ClassElementsWithoutBytesAtTheEndOfTheDataReadBack)
{
    // The data ends with the count: each element takes no bytes, so the count cannot be bounded
    // by the bytes that remain, only by a ceiling.
    Described d;
    // Described once, without an instance, because the tree depends on the class alone. Just the
    // converting reader uses it.
    Describe(d, nullptr, ClassOf<Markers>(), classes);
    enum Reader { kPlain, kSwapped, kConverting };
    struct Case
    {
        int32_t count;
        int32_t expected;
        int corruptions;
    };
    // Three elements and none are accepted. One more than the ceiling, the largest int and a
    // negative count are each refused with one report and leave an empty array. The loop runs
    // every case through all three readers, since each has its own way to the count.
    const Case cases[] = {{3, 3, 0}, {0, 0, 0}, {int32_t(kMaxBytelessElementCount) + 1, 0, 1}, {INT32_MAX, 0, 1}, {-1, 0, 1}};
    for (Reader reader : {kPlain, kSwapped, kConverting})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "reader " << int(reader) << ", count " << c.count);
            Bytes bytes;
            bytes.i32(42).i32(c.count);
            // Turns each group of four bytes around in place, so 2A 00 00 00 for 42 becomes 00 00
            // 00 2A. This works on the whole buffer because it holds nothing but two 4-byte
            // integers.
            if (reader == kSwapped)
                for (size_t i = 0; i < bytes.data.size(); i += 4)
                    std::reverse(bytes.data.begin() + i, bytes.data.begin() + i + 4);
            ErrorCapture errors;
            Ref<Markers> m = New<Markers>();
            size_t consumed = 0;
            if (reader == kPlain)
                consumed = Read(m.Get(), ClassOf<Markers>(), bytes.data);
            else if (reader == kSwapped)
                consumed = ReadSwapped(m.Get(), ClassOf<Markers>(), bytes.data);
            else
            {
                MemoryCacherRead source(bytes.data.data(), bytes.data.size(), 64);
                SafeReadTransfer transfer;
                transfer.SetupRead(d.tree.Root(), &source, 0, bytes.data.size(), 0, kMemTempAlloc);
                ASSERT_NE(transfer.FindField("Base", "CodeBehaviour", nullptr, kSafeReadAcceptOtherType), 0);
                TransferScriptFieldsSafeRead(transfer, reinterpret_cast<RtObject*>(m.Get()), ClassOf<Markers>(), nullptr, &classes);
                transfer.EndField();
                // Finish gives the number of bytes consumed, so the converting reader can be held
                // to the same expectation as the two stream readers.
                consumed = transfer.GetCache().Finish();
            }
            // The number and the count take 4 bytes each. A refused count has still been read, so
            // the total is 8 in every case.
            EXPECT_EQ(consumed, 8u);
            EXPECT_EQ(m->number, 42);
            // A refused count must leave an empty array and not null, and the field read before it
            // must keep its 42.
            ASSERT_NE(m->empties.Get(), nullptr);
            ASSERT_EQ(m->empties->Length(), c.expected);
            // Elements that take no bytes are still created as objects, so an accepted count of 3
            // gives three of them.
            for (int32_t i = 0; i < c.expected; ++i)
                EXPECT_NE((*m->empties)[i].Get(), nullptr);
            EXPECT_EQ(errors.Count("is corrupted"), c.corruptions);
        }
}

// ---- reference remapping ------------------------------------------------------------------------

namespace
{
// Replaces one instance ID by another, returns all others unchanged, and records each ID it is
// shown together with the flags in force. With the default from and to, both 0, it changes
// nothing.
struct MapFunctor : GenerateIDFunctor
{
    int32_t from = 0, to = 0;
    std::vector<std::pair<int32_t, uint32_t>> seen;
    int32_t GenerateInstanceID(int32_t id, uint32_t flags) override
    {
        seen.push_back({id, flags});
        return id == from ? to : id;
    }
};
} // namespace

TEST_F(ScriptFieldTest, RemapShowsEveryReferenceAndWritesBackOnlyWhenAsked)
{
    Ref<E::Texture2D> a = MakeEngineObject<E::Texture2D>(1);
    Ref<E::Texture2D> b = MakeEngineObject<E::Texture2D>(2);
    Ref<Nested> n = New<Nested>();
    n->item = New<Item>();
    n->item->icon = a;
    n->items = System::Array<Ref<Item>>::New(1);
    // The pass without writing back must come first. After the writing pass the icon is object 2,
    // and the first ID seen would then be 2 instead of 1.
    for (bool writeBack : {false, true})
    {
        SCOPED_TRACE(writeBack);
        // A new functor for each pass, so that seen holds the references of one walk only.
        MapFunctor functor;
        functor.from = 1;
        functor.to = 2;
        PPtrRemapTransfer transfer(0, &functor, writeBack);
        transfer.PushMetaFlag(0x40); // an enclosing engine field's flags
        TransferScriptFieldsRemapPPtrs(transfer, reinterpret_cast<RtObject*>(n.Get()), ClassOf<Nested>(), nullptr, &classes);
        transfer.PopMetaFlag();
        // Null references are shown as well: the array element starts out null, gets an object
        // during the walk, and the empty icon of that object is the second entry.
        ASSERT_EQ(functor.seen.size(), 2u); // item.icon and the one element's icon
        EXPECT_EQ(functor.seen[0].first, 1);
        // The enclosing 0x40 is combined with the field's own 0x800, so the functor sees 0x840.
        EXPECT_EQ(functor.seen[0].second, 0x40u | 0x800);
        EXPECT_EQ(n->item->icon.Get(), writeBack ? b.Get() : a.Get());
        ASSERT_NE((*n->items)[0].Get(), nullptr); // a null class element gets an object either way
        // Zero proves that the walk took back every flag it pushed. One left over would leak into
        // the fields that follow.
        EXPECT_EQ(transfer.GetCurrentMetaFlags(), 0u);
    }

    // Arrays: remapped in place; a null field becomes an empty array only when writing back.
    Ref<Arrays> arr = New<Arrays>();
    // Element 0 stays null on purpose. It has to come through the writing pass as null, since its
    // ID is not the one being replaced.
    arr->textures = System::Array<Ref<E::Texture2D>>::New(2);
    (*arr->textures)[1] = a;
    arr->textureList = New<System::Collections::Generic::List<Ref<E::Texture2D>>>();
    arr->textureList->Add(a);
    // The addresses are kept to show later that remapping writes into the existing arrays. A
    // replaced array would hold equal elements and pass the other checks.
    auto* keptTextures = arr->textures.Get();
    auto* keptItems = arr->textureList->_items.Get();
    MapFunctor functor;
    functor.from = 1;
    functor.to = 2;
    // Runs before the writing pass, while the references still point to a and the null curves
    // field has not been filled.
    PPtrRemapTransfer keep(0, &functor, false);
    TransferScriptFieldsRemapPPtrs(keep, reinterpret_cast<RtObject*>(arr.Get()), ClassOf<Arrays>(), nullptr, &classes);
    EXPECT_EQ((*arr->textures)[1].Get(), a.Get());
    EXPECT_EQ(arr->curves.Get(), nullptr);
    Ref<Arrays> empty = New<Arrays>();
    PPtrRemapTransfer write(0, &functor, true);
    TransferScriptFieldsRemapPPtrs(write, reinterpret_cast<RtObject*>(arr.Get()), ClassOf<Arrays>(), nullptr, &classes);
    TransferScriptFieldsRemapPPtrs(write, reinterpret_cast<RtObject*>(empty.Get()), ClassOf<Arrays>(), nullptr, &classes);
    EXPECT_EQ((*arr->textures)[0].Get(), nullptr);
    EXPECT_EQ((*arr->textures)[1].Get(), b.Get());
    EXPECT_EQ(arr->textureList->At(0).Get(), b.Get());
    EXPECT_EQ(arr->textures.Get(), keptTextures); // ids out and back into the same arrays
    EXPECT_EQ(arr->textureList->_items.Get(), keptItems);
    // For a List, keeping the backing array is not enough: its element count must also survive the
    // trip out and back.
    EXPECT_EQ(arr->textureList->Count(), 1);
    ASSERT_NE(empty->textures.Get(), nullptr);
    EXPECT_EQ(empty->textures->Length(), 0);
    ASSERT_NE(empty->textureList.Get(), nullptr);
}

// A remapped ID must lead to an object that the field's type can hold. The same mesh is assigned
// to one field and refused by the other, and the refused field ends as null instead of keeping its
// old texture.
TEST_F(ScriptFieldTest, RemapDropsGoneObjectsAndObjectsOfAnotherClass)
{
    Ref<E::Texture2D> a = MakeEngineObject<E::Texture2D>(1);
    // The return value is not kept. What matters is that an object with ID 3 can be found when the
    // remapped references are resolved.
    MakeEngineObject<E::Mesh>(3);
    Ref<EngineValues> v = New<EngineValues>();
    v->texture = a;
    v->anything = a;
    MapFunctor functor;
    functor.from = 1;
    functor.to = 3; // a mesh: the texture field cannot hold it, the Object field can
    PPtrRemapTransfer write(0, &functor, true);
    TransferScriptFieldsRemapPPtrs(write, reinterpret_cast<RtObject*>(v.Get()), ClassOf<EngineValues>(), nullptr, &classes);
    EXPECT_EQ(v->texture.Get(), nullptr);
    ASSERT_NE(v->anything.Get(), nullptr);
    EXPECT_EQ(v->anything->m_InstanceID, 3);

    // An object that can no longer be found is null after any walk.
    v->texture = a;
    Forget(1);
    // This walk does not write back, and still the field is cleared, so a pass that is only meant
    // to look can change the object.
    PPtrRemapTransfer look(0, &functor, false);
    TransferScriptFieldsRemapPPtrs(look, reinterpret_cast<RtObject*>(v.Get()), ClassOf<EngineValues>(), nullptr, &classes);
    EXPECT_EQ(v->texture.Get(), nullptr);
}

TEST_F(ScriptFieldTest, RemapCallsAfterDeserializeOnlyWhenWritingBack)
{
    Ref<Callbacks> c = New<Callbacks>();
    // Maps nothing, so whatever changes in the object comes from the callbacks.
    MapFunctor functor;
    PPtrRemapTransfer look(0, &functor, false);
    TransferScriptFieldsRemapPPtrs(look, reinterpret_cast<RtObject*>(c.Get()), ClassOf<Callbacks>(), nullptr, &classes);
    // OnBeforeSerialize runs in both kinds of walk, which is why its count reaches 2 after the
    // second one. OnAfterDeserialize follows only when values were written back, for the outer
    // object and for the inner one.
    EXPECT_EQ(c->before, 1);
    EXPECT_EQ(c->after, 0);
    PPtrRemapTransfer write(0, &functor, true);
    TransferScriptFieldsRemapPPtrs(write, reinterpret_cast<RtObject*>(c.Get()), ClassOf<Callbacks>(), nullptr, &classes);
    EXPECT_EQ(c->before, 2);
    EXPECT_EQ(c->after, 1);
    EXPECT_EQ(c->inner->after, 1);
}
