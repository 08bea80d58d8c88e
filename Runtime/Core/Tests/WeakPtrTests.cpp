/*
 * Checks that weak pointers read null once their target has died and that the small block they
 * share is freed exactly once. The target creates the block with itself as the first reference,
 * and each weak pointer adds one. On destruction the target clears its address in the block and
 * drops its reference, so the block lives on until the last holder lets go. The memory fixture's
 * allocation counts show when that happens.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Runtime/Core/Tests/MemoryTestSupport.h"
#include "Runtime/Core/Utilities/WeakPtr.h"

namespace
{
// A target that hands out weak pointers, as the audio objects do.
class Sound
{
public:
    Sound() : m_Shared(WeakPtr<Sound>::SharedData::Create(this, kMemAudio)) {}
    ~Sound()
    {
        // Clearing has to come before the release: without other holders the release frees the
        // block, and a later clear would write to freed memory.
        m_Shared->ClearTarget();
        m_Shared->Release();
    }
    WeakPtr<Sound> GetWeakPtr() { return WeakPtr<Sound>(m_Shared); }
    int value = 42;

private:
    WeakPtr<Sound>::SharedData* m_Shared;
};

class WeakPtrTest : public MemoryTest
{
};
}

TEST_F(WeakPtrTest, HoldersReadNullOnceTheTargetDies)
{
    static_assert(sizeof(WeakPtr<Sound>::SharedData) == 24, "the shared block is one 24-byte allocation");
    BaseAllocator* audio = AllocatorFor(kMemAudio);
    const int before = audio->GetAllocationCount();
    WeakPtr<Sound> weak;
    {
        Sound sound;
        weak = sound.GetWeakPtr();
        WeakPtr<Sound> copy = weak;
        EXPECT_EQ(copy.Get(), &sound);
        // One reference each for the sound, weak and copy.
        EXPECT_EQ(weak.GetSharedData()->GetRefCount(), 3);
        EXPECT_EQ(weak.GetSharedData()->GetMemoryLabel(), kMemAudio);
    }
    EXPECT_EQ(weak.Get(), nullptr);
    // The block outlives the target until the last holder lets go.
    EXPECT_EQ(audio->GetAllocationCount(), before + 1);
    weak.Reset();
    EXPECT_EQ(audio->GetAllocationCount(), before);
}

TEST_F(WeakPtrTest, ATargetWithoutHoldersFreesItsBlock)
{
    BaseAllocator* audio = AllocatorFor(kMemAudio);
    const int before = audio->GetAllocationCount();
    const size_t used = audio->GetUsedBytes();
    {
        Sound sound;
        EXPECT_EQ(audio->GetAllocationCount(), before + 1);
    }
    EXPECT_EQ(audio->GetAllocationCount(), before);
    EXPECT_EQ(audio->GetUsedBytes(), used);
}

TEST_F(WeakPtrTest, HoldersOnManyThreadsKeepTheCountExact)
{
    // Lives on the heap so that the test decides when the target dies, before root does.
    Sound* sound = new Sound();
    WeakPtr<Sound> root = sound->GetWeakPtr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&root] {
            for (int i = 0; i < 20000; ++i)
            {
                WeakPtr<Sound> copy = root;
                // A move hands the reference over instead of adding one, so each round must end
                // where it began. A single lost update in the 160000 rounds would make the count
                // below differ from 2.
                WeakPtr<Sound> moved = std::move(copy);
                (void)moved;
            }
        });
    for (auto& th : threads)
        th.join();
    // Read after the joins, when the sound and root are the two remaining references.
    EXPECT_EQ(root.GetSharedData()->GetRefCount(), 2);
    EXPECT_EQ(root.Get()->value, 42);
    delete sound;
    EXPECT_EQ(root.GetSharedData()->GetRefCount(), 1);
}
