// Engine shutdown, frees of pointers no allocator owns, and where the memory reports go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/SmallBlockHeap.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Log/LogReport.h"
#include "Runtime/Core/StaticInit/StaticInitRegistry.h"
#include "Runtime/Core/Tests/MemoryTestSupport.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
std::string Hex(const void* p)
{
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Everything printed through the console path while alive.
std::string* s_Console = nullptr;
int CollectConsole(int, const char* format, va_list args)
{
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    if (s_Console != nullptr)
        *s_Console += text;
    return 0;
}

class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        s_Console = &m_Text;
        SetConsoleHook(&CollectConsole);
    }
    ~ConsoleCapture()
    {
        ResetLogStateForTests();
        s_Console = nullptr;
    }
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};

class MemoryShutdownTest : public MemoryTest
{
protected:
    void SetUp() override
    {
        MemoryTest::SetUp();
        MemoryManager::ResetReportedUnownedFreesForTests();
    }
};
}

// Static objects outlive engine shutdown and may still hold blocks of the destroyed allocators:
// those blocks stay readable, a rebuilt allocator never hands out their bytes again, and freeing
// them later is silent.
TEST_F(MemoryShutdownTest, CleanupKeepsLiveBlocksValidAndApart)
{
    struct Block { char* p; size_t size; };
    std::vector<Block> live;
    const size_t sizes[] = {16, 48, 200, 256, 4096, 100000};
    for (size_t size : sizes)
        for (int i = 0; i < 20; ++i)
        {
            char* p = static_cast<char*>(MemAlloc(size, 16, kMemUtility, 0, __FILE__, __LINE__));
            ASSERT_NE(p, nullptr);
            memset(p, 0x30 + i, size);
            live.push_back({p, size});
        }
    CleanupMemory();
    InitializeMemory();
    // The rebuilt allocator serves the same size classes without touching the old blocks.
    std::vector<Block> fresh;
    for (size_t size : sizes)
        for (int i = 0; i < 200; ++i)
        {
            char* p = static_cast<char*>(MemAlloc(size, 16, kMemUtility, 0, __FILE__, __LINE__));
            ASSERT_NE(p, nullptr);
            memset(p, 0xEE, size);
            fresh.push_back({p, size});
        }
    for (size_t b = 0; b < live.size(); ++b)
    {
        const char expected = static_cast<char>(0x30 + b % 20);
        EXPECT_EQ(live[b].p[0], expected) << live[b].size;
        EXPECT_EQ(live[b].p[live[b].size - 1], expected) << live[b].size;
        EXPECT_FALSE(Manager().GetAllocator(kMemUtility)->Contains(live[b].p));
    }
    for (const Block& b : fresh)
        MemFree(b.p, kMemUtility);
    // Old blocks move into the new allocator with their contents.
    for (Block* b : {&live.front(), &live.back()})
    {
        const char expected = b->p[0];
        b->p = static_cast<char*>(MemRealloc(b->p, b->size * 2, 16, kMemUtility, 0, __FILE__, __LINE__));
        ASSERT_NE(b->p, nullptr);
        EXPECT_TRUE(Manager().GetAllocator(kMemUtility)->Contains(b->p));
        EXPECT_EQ(b->p[b->size - 1], expected);
    }
    CapturedOutput out;
    for (const Block& b : live)
        MemFree(b.p, kMemUtility);
    EXPECT_EQ(out.Take(), "");
    EXPECT_GE(SmallBlockHeap::GetRetiredSlabCount(), 1u);
}

// The reported-once set is made of small blocks of the default allocator; after a shutdown and
// a new start it must still remember what it saw.
TEST_F(MemoryShutdownTest, ReportedOnceMessagesSurviveCleanup)
{
    StaticInitRegistry::ExecuteInitializations(); // as at engine start-up: makes the set
    ClearReportedOnceMessages();
    CapturedOutput out;
    ReportLogMessageOnce("seen before shutdown", 1, 77);
    CleanupMemory();
    InitializeMemory();
    ReportLogMessageOnce("seen before shutdown", 1, 77);
    ReportLogMessageOnce("seen after shutdown", 1, 77);
    const std::string text = out.Take();
    EXPECT_EQ(Occurrences(text, "seen before shutdown"), 1u);
    EXPECT_EQ(Occurrences(text, "seen after shutdown"), 1u);
    ClearReportedOnceMessages();
}

TEST_F(MemoryShutdownTest, DoubleFreeIsReportedOnceAndLeavesTheHeapIntact)
{
    BaseAllocator* def = AllocatorFor(kMemDefault);
    const int count = def->GetAllocationCount();
    const size_t used = def->GetUsedBytes();
    // A large block goes back to the C library at once; a small one stays in its slab.
    struct Case { size_t size; size_t reports; };
    const Case cases[] = {{4096, 1}, {64, 1}};
    for (const Case& c : cases)
    {
        void* p = MemAlloc(c.size, 16, kMemDefault, 0, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        void* keep = c.size == 64 ? MemAlloc(c.size, 16, kMemDefault, 0, __FILE__, __LINE__) : nullptr;
        MemFree(p, kMemDefault);
        CapturedOutput out;
        MemFree(p, kMemDefault);
        MemFree(p, kMemTexture);
        const std::string text = out.Take();
        EXPECT_EQ(Occurrences(text, Hex(p)), c.reports) << text;
        EXPECT_THAT(text, HasSubstr("belongs to no allocator"));
        MemFree(keep, kMemDefault);
        EXPECT_EQ(def->GetAllocationCount(), count) << c.size;
        EXPECT_EQ(def->GetUsedBytes(), used) << c.size;
    }
    // The heap still works: blocks of the same size come and go.
    void* a = MemAlloc(4096, 16, kMemDefault, 0, __FILE__, __LINE__);
    void* b = MemAlloc(4096, 16, kMemDefault, 0, __FILE__, __LINE__);
    EXPECT_NE(a, b);
    MemFree(a, kMemDefault);
    MemFree(b, kMemDefault);
    EXPECT_EQ(def->GetAllocationCount(), count);
}

TEST_F(MemoryShutdownTest, TempAllocBlockFreedOnAnotherThreadIsReportedAndKept)
{
    StackAllocator* stack = TLSAllocator<StackAllocator>::GetCurrentAllocator();
    ASSERT_NE(stack, nullptr);
    const size_t usedBefore = stack->GetUsedBytes();
    char* p = static_cast<char*>(MemAlloc(100, 16, kMemTempAlloc, 0, __FILE__, __LINE__));
    ASSERT_TRUE(stack->InBlock(p));
    memset(p, 9, 100);
    std::string text;
    {
        CapturedOutput out;
        std::thread([p] { MemFree(p, kMemTempAlloc); }).join();
        std::thread([p] {
            GetMemoryManager().ThreadInitialize(0);
            MemFree(p, kMemTempAlloc);
            GetMemoryManager().ThreadCleanup();
        }).join();
        text = out.Take();
    }
    EXPECT_EQ(Occurrences(text, Hex(p)), 1u) << text;
    // Still the owner's: intact until the owning thread frees it.
    EXPECT_EQ(p[99], 9);
    EXPECT_EQ(stack->GetUsedBytes(), usedBefore + 100);
    MemFree(p, kMemTempAlloc);
    EXPECT_EQ(stack->GetUsedBytes(), usedBefore);
}

TEST_F(MemoryShutdownTest, OutOfMemoryReportGoesThroughTheConsole)
{
    ConsoleCapture console;
    CapturedOutput out;
    EXPECT_EQ(MemAlloc(100, 16, kMemFirstCustomLabel + 5, 0, "Here.cpp", 7), nullptr);
    out.Take();
    EXPECT_THAT(console.Text(), HasSubstr("Could not allocate memory: System out of memory!"));
    EXPECT_THAT(console.Text(), HasSubstr("Allocation happend at: Line:7 in Here.cpp"));
    EXPECT_THAT(console.Text(), HasSubstr("[ ALLOC_DEFAULT ] used: "));
}

TEST(MemoryConsole, PooledHeapRetriesAreReportedThroughTheConsole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators stop the process on a request this large";
#else
    DynamicHeapAllocator<LowLevelAllocator> heap(1 << 20, 0, true, "test");
    ConsoleCapture console;
    // More than any machine can give: every attempt fails.
    const size_t huge = size_t(1) << 46;
    EXPECT_EQ(heap.Allocate(huge, 16), nullptr);
    const std::string& text = console.Text();
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_THAT(text, HasSubstr("DynamicHeapAllocator allocation probe " + std::to_string(attempt) +
                                    " failed - Could not get memory for large allocation " + std::to_string(huge) + "."));
    EXPECT_THAT(text, Not(HasSubstr("probe 5")));
    EXPECT_THAT(text, HasSubstr("DynamicHeapAllocator out of memory - Could not get memory for large allocation " +
                                std::to_string(huge) + "!"));
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
#endif
}
