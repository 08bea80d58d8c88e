// GL data buffers on the recording GL table: recycling by size, the frame delay before a buffer
// the GPU may read is reused, the idle trim, constant blocks uploaded only when they change and
// replaced while in flight, and the unbinding of a deleted buffer.
#include "Runtime/GfxDevice/GLES/DataBufferGLES.h"
#include "TestSupport/GfxDevice/RecordingGLTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // Backing store for the fake mapping. FakeMap ignores the length and checks no bounds, so
    // offset plus length in a test must stay within these 64 bytes.
    uint8_t s_Mapped[64];
    void* FakeMap(GLenum, GLintptr offset, GLsizeiptr, GLbitfield) { return s_Mapped + offset; }
    GLboolean FakeUnmap(GLenum) { return GL_TRUE; }
    // Statics outlive a test, so a test that installs FakeWait sets this first. The fence argument
    // is ignored: one flag answers for every fence at once.
    bool s_Signalled = false;
    GLenum FakeWait(GLsync, GLbitfield, GLuint64) { return s_Signalled ? GL_ALREADY_SIGNALED : GL_TIMEOUT_EXPIRED; }
    // The address of a static serves as a non-null handle. All fences share it, which is enough
    // while FakeWait does not tell them apart.
    GLsync FakeFence(GLenum, GLbitfield) { static int token; return reinterpret_cast<GLsync>(&token); }
    void FakeDeleteSync(GLsync) {}

    // Each test gets a fresh table, dispatch and pool. The pool is built on api and caps, so it is
    // declared last and TearDown destroys it while they and the table still exist.
    struct DataBufferTest : ::testing::Test
    {
        RecordingGLTable table;
        GLDispatchGLES api;
        GraphicsCapabilities caps;
        std::unique_ptr<DataBufferPoolGLES> pool;

        void SetUp() override
        {
            InitializeGraphicsCapabilityDefaults(caps);
            // Capabilities are filled in before ResetContextState and the pool constructor receive
            // them. Tests that change caps or api.gl later count on the pool seeing the change at
            // its next call.
            caps.gles.hasUniformBuffer = true;
            caps.gles.maxUniformBufferBindings = 8;
            api.LoadEntryPoints(2, table.GetProcFunc(), &table);
            api.ResetContextState(caps);
            pool.reset(new DataBufferPoolGLES(api, caps));
            // Drops whatever setup recorded, so call counts in a test start from zero.
            table.ClearCalls();
        }
        void TearDown() override { pool.reset(); }
        // The buffer is never marked used, so Release makes it free at once with no frame delay.
        // The returned pointer serves for identity checks; the pool owns the buffer and may trim
        // it.
        DataBufferGLES* FreeBufferOfSize(int size)
        {
            DataBufferGLES* b = pool->Acquire(size, 1, false);
            b->Allocate(size, nullptr);
            pool->Release(b);
            return b;
        }
    };
}

TEST_F(DataBufferTest, AcquireTakesTheSmallestFreeBufferUnderOneAndAHalfTimesTheRequest)
{
    DataBufferGLES* b1600 = FreeBufferOfSize(1600);
    DataBufferGLES* b1400 = FreeBufferOfSize(1400);
    (void)b1600;
    // The limit for a request of 1000 is 1500, so 1400 qualifies and 1600 does not.
    EXPECT_EQ(pool->Acquire(1000, 1, false), b1400);
    DataBufferGLES* b = pool->Acquire(1000, 1, false); // only 1600 is left: too large
    EXPECT_NE(b, b1600);
    EXPECT_EQ(b->GetSize(), 1000);
    // By size alone the free 1600 would do here, as 1400 allows up to 2100; only the differing
    // usage argument rules it out.
    DataBufferGLES* other = pool->Acquire(1400, 2, false);
    EXPECT_NE(other, b1600); // another usage never shares
    pool->Release(other);
    pool->Release(b1400);
    pool->Release(b);
}

TEST_F(DataBufferTest, ABufferUsedInAFrameIsReusedFourFramesLaterWithoutSyncObjects)
{
    DataBufferGLES* b = pool->Acquire(256, 8, false);
    // Ties the buffer to the current frame. Without this, Release would put it straight on the
    // free list and nothing would be pending.
    b->MarkUsed();
    const uint32_t used = pool->GetCurrentFrame();
    pool->Release(b);
    EXPECT_EQ(pool->GetPendingCount(), 1u);
    int frames = 0;
    // The bound of 10 turns a buffer that never comes back into a failed count instead of an
    // endless loop.
    while (pool->GetPendingCount() == 1u && frames < 10)
    {
        pool->EndFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_GE(pool->GetCompletedFrame(), used);
    EXPECT_EQ(pool->Acquire(256, 8, false), b);
    pool->Release(b);
}

TEST_F(DataBufferTest, WithSyncObjectsASignalledFenceFreesTheBuffer)
{
    caps.gles.isNotES2b = true;
    api.gl.ClientWaitSync = &FakeWait;
    api.gl.FenceSync = &FakeFence;
    api.gl.DeleteSync = &FakeDeleteSync;
    s_Signalled = false;
    DataBufferGLES* b = pool->Acquire(64, 8, false);
    b->MarkUsed();
    pool->Release(b);
    // Six frames is more than the four that suffice without sync objects, so a buffer still
    // pending shows that the fence decides and not the frame count.
    for (int i = 0; i < 6; ++i)
        pool->EndFrame();
    EXPECT_EQ(pool->GetPendingCount(), 1u); // the GPU has not finished
    s_Signalled = true;
    pool->EndFrame();
    EXPECT_EQ(pool->GetPendingCount(), 0u);
}

namespace
{
// Fences numbered as made; the test says which have signalled and sees which were deleted.
int s_FencesMade = 0;
// Fences signal in order of creation: a value of 2 means fences 1 and 2 are done and 3 onwards
// still wait.
int s_FencesSignalled = 0;
std::vector<int> s_FencesDeleted;
// Counting starts at 1 because a fence numbered 0 would be a null GLsync.
GLsync NumberedFence(GLenum, GLbitfield) { return reinterpret_cast<GLsync>(static_cast<intptr_t>(++s_FencesMade)); }
GLenum WaitNumbered(GLsync s, GLbitfield, GLuint64)
{
    return reinterpret_cast<intptr_t>(s) <= s_FencesSignalled ? GL_ALREADY_SIGNALED : GL_TIMEOUT_EXPIRED;
}
void DeleteNumbered(GLsync s) { s_FencesDeleted.push_back(static_cast<int>(reinterpret_cast<intptr_t>(s))); }
} // namespace

// The rasteriser may still hold a fence's lock when a poll sees it signalled: the newest signalled
// fence lives on until a later one has signalled, and every fence is deleted once.
TEST_F(DataBufferTest, ASignalledFenceIsDeletedOnceALaterOneHasSignalled)
{
    caps.gles.isNotES2b = true;
    api.gl.ClientWaitSync = &WaitNumbered;
    api.gl.FenceSync = &NumberedFence;
    api.gl.DeleteSync = &DeleteNumbered;
    // The counters are shared statics, so they are reset here to make the first fence number 1
    // even when the test is repeated in one process.
    s_FencesMade = s_FencesSignalled = 0;
    s_FencesDeleted.clear();
    for (int i = 0; i < 3; ++i)
        pool->EndFrame(); // fences 1, 2, 3
    // Three EndFrame calls moved the frame on by three, so this is the frame that fence 1 closed.
    // Fence n closes firstFrame + n - 1, hence two signalled fences complete firstFrame + 1.
    const uint32_t firstFrame = pool->GetCurrentFrame() - 3;
    s_FencesSignalled = 2;
    pool->EndFrame(); // 1 and 2 signalled: 1 deleted, 2 kept; fence 4 made
    EXPECT_EQ(pool->GetCompletedFrame(), firstFrame + 1);
    EXPECT_EQ(s_FencesDeleted, std::vector<int>({1}));
    pool->EndFrame(); // nothing new signalled
    EXPECT_EQ(s_FencesDeleted, std::vector<int>({1}));
    s_FencesSignalled = 3;
    // Fence 3 is now the newest signalled one, so 2 can go and 3 is kept. This call also makes
    // fence 6.
    pool->EndFrame();
    EXPECT_EQ(pool->GetCompletedFrame(), firstFrame + 2);
    EXPECT_EQ(s_FencesDeleted, std::vector<int>({1, 2}));
    pool.reset(); // the rest at the end: 4, 5, 6 waiting and 3 kept
    std::vector<int> deleted = s_FencesDeleted;
    // Sorting leaves the order of deletion at shutdown open, while a fence deleted twice or missed
    // still changes the list and fails.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, std::vector<int>({1, 2, 3, 4, 5, 6}));
}

TEST_F(DataBufferTest, IdleLargeBuffersAreTrimmedSoonerThanSmallOnes)
{
    FreeBufferOfSize(600000);
    FreeBufferOfSize(600);
    // -1 means not seen yet, so each variable keeps only the first frame at which the free count
    // dropped. The loop runs to 70 to pass the later of the two limits.
    int largeGoneAt = -1, smallGoneAt = -1;
    for (int frame = 1; frame <= 70; ++frame)
    {
        pool->EndFrame();
        const size_t n = pool->GetFreeCount();
        if (n < 2 && largeGoneAt < 0)
            largeGoneAt = (int)pool->GetCurrentFrame();
        if (n == 0 && smallGoneAt < 0)
            smallGoneAt = (int)pool->GetCurrentFrame();
    }
    // Never used (frame 0): idle for the whole count of frames.
    EXPECT_EQ(largeGoneAt, 10);
    EXPECT_EQ(smallGoneAt, 60);
}

TEST_F(DataBufferTest, AWholeFirstUploadIsOneBufferDataWithTheData)
{
    DataBufferGLES* b = pool->Acquire(32, 1, false);
    uint8_t data[32] = {1};
    // The range covers the whole buffer, so storage and contents can go in one call. The later
    // upload of bytes 8 to 15 must keep the rest and so goes through glBufferSubData.
    b->Upload(0, 32, data);
    EXPECT_EQ(table.CountCalls("glBufferData"), 1);
    EXPECT_EQ(table.CountCalls("glBufferSubData"), 0);
    b->Upload(8, 8, data);
    EXPECT_EQ(table.CountCalls("glBufferSubData"), 1);
    pool->Release(b);
}

TEST_F(DataBufferTest, ClearingThroughAMappingZeroesOnlyTheRange)
{
    caps.gles.hasMapBufferRange = true;
    api.gl.MapBufferRange = &FakeMap;
    api.gl.UnmapBuffer = &FakeUnmap;
    memset(s_Mapped, 0xff, sizeof(s_Mapped));
    GLBufferOps::ClearBufferRange(api, caps, 5, 1, 4, 4);
    // Only bytes 4 to 7 are cleared; the four on either side keep 0xff, which catches a range that
    // starts early or runs long.
    const uint8_t expected[12] = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(memcmp(s_Mapped, expected, sizeof(expected)), 0);
}

TEST_F(DataBufferTest, BufferCallsLeaveTheirTargetUnboundAfterwards)
{
    // Every call but creation binds, works and unbinds, so no later GL call meets a stale binding.
    caps.gles.hasMapBufferRange = true;
    // With mapping available as well, the ClearBufferRange case below still expects
    // glClearBufferSubData: the direct clear is preferred over mapping.
    caps.gles.hasClearBufferObject = true;
    api.gl.MapBufferRange = &FakeMap;
    api.gl.UnmapBuffer = &FakeUnmap;
    uint8_t data[16] = {};
    // The lambdas capture nothing so that they convert to a plain function pointer; api, caps and
    // data are passed in instead. A null glCall marks the cases whose entry point is a fake here,
    // which the table does not record.
    struct Case
    {
        const char* name;
        const char* glCall;
        void (*run)(GLDispatchGLES&, const GraphicsCapabilities&, uint8_t*);
    };
    const Case cases[] = {
        {"SetBufferData", "glBufferData", [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t* d) { GLBufferOps::SetBufferData(a, c, 7, 1, 16, d, GL_DYNAMIC_DRAW); }},
        {"SetBufferSubData", "glBufferSubData", [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t* d) { GLBufferOps::SetBufferSubData(a, c, 7, 1, 4, 8, d); }},
        {"MapBuffer", nullptr, [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t*) { EXPECT_NE(GLBufferOps::MapBuffer(a, c, 7, 1, 0, 16, GL_MAP_WRITE_BIT), nullptr); }},
        {"UnmapBuffer", nullptr, [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t*) { GLBufferOps::UnmapBuffer(a, c, 7, 1); }},
        {"FlushMappedBuffer", "glFlushMappedBufferRange", [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t*) { GLBufferOps::FlushMappedBuffer(a, c, 7, 1, 0, 16); }},
        {"ClearBuffer", "glClearBufferData", [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t*) { GLBufferOps::ClearBuffer(a, c, 7, 1); }},
        {"ClearBufferRange", "glClearBufferSubData", [](GLDispatchGLES& a, const GraphicsCapabilities& c, uint8_t*) { GLBufferOps::ClearBufferRange(a, c, 7, 1, 4, 4); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        table.ClearCalls();
        c.run(api, caps, data);
        if (c.glCall)
        {
            ASSERT_EQ(table.CountCalls(c.glCall), 1);
        }
        const std::vector<RecordingGLTable::Call>& calls = table.GetCalls();
        const int bind = table.FindCall("glBindBuffer");
        // The index is used to read the call list next, so a missing bind has to stop the test
        // here.
        ASSERT_GE(bind, 0);
        EXPECT_EQ(calls[bind].args[1], 7);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, "glBindBuffer");
        // The closing bind must name the same target as the first one, with buffer 0; unbinding
        // another target would leave the buffer bound.
        EXPECT_EQ(calls.back().args[0], calls[bind].args[0]);
        EXPECT_EQ(calls.back().args[1], 0);
    }
    // Creation keeps the new buffer bound.
    table.ClearCalls();
    const GLuint name = GLBufferOps::CreateBuffer(api, caps, 1, 16, data, GL_DYNAMIC_DRAW);
    EXPECT_EQ(table.GetCalls().back().name, "glBufferData");
    EXPECT_NE(name, 0u);
}

TEST_F(DataBufferTest, DeletingABufferUnbindsItsUniformSlot)
{
    DataBufferGLES* b = pool->Acquire(64, 8, false);
    b->Upload(0, 64, nullptr);
    GLuint name = b->GetName();
    // The slot must be below the 8 bindings set in SetUp.
    api.BindUniformBuffer(5, name);
    table.ClearCalls();
    api.DeleteBuffer(name, caps);
    ASSERT_EQ(table.CountCalls("glBindBufferBase"), 1);
    const RecordingGLTable::Call& c = table.GetCalls()[table.FindCall("glBindBufferBase")];
    // Argument 1 is the slot and argument 2 the buffer, so this is slot 5 being bound to 0.
    EXPECT_EQ(c.args[1], 5);
    EXPECT_EQ(c.args[2], 0);
    EXPECT_EQ(table.CountCalls("glDeleteBuffers"), 1);
    // DeleteBuffer takes the name by reference and overwrites it with -1, so the caller's copy
    // cannot be used again by mistake.
    EXPECT_EQ(name, (GLuint)-1);
    pool->Release(b);
    pool->ForgetAll(); // its name is gone already: no second delete
    EXPECT_EQ(table.CountCalls("glDeleteBuffers"), 1);
}

TEST_F(DataBufferTest, ConstantBlocksUploadOnChangeAndAreReplacedWhileInFlight)
{
    // The set draws its buffers from the pool and, being local, is destroyed before TearDown
    // destroys the pool.
    ConstantBufferSetGLES set(*pool);
    set.Add(3, 16);
    set.Add(3, 16);
    ASSERT_EQ(set.GetCount(), 1u);
    // The third argument assigns slot 2 to the block found, which the binding checks below rely
    // on. A size that matches no block gives (uint32_t)-1.
    const uint32_t index = set.Find(3, 16, 2);
    ASSERT_EQ(index, 0u);
    EXPECT_EQ(set.Find(3, 32, -1), (uint32_t)-1);
    set.Commit();
    const float v = 2.5f;
    set.SetData(index, 4, &v, 4);
    EXPECT_TRUE(set.IsDirty(index));
    set.Commit();
    table.ClearCalls();
    // SetData compares with the bytes it already holds, so an unchanged value leaves the block
    // clean and Commit uploads nothing.
    set.SetData(index, 4, &v, 4); // the same bytes again
    EXPECT_FALSE(set.IsDirty(index));
    set.Commit();
    EXPECT_EQ(table.CountCalls("glBufferSubData") + table.CountCalls("glBufferData"), 0);

    const DataBufferGLES* before = set.GetBuffer(index);
    // Marks the blocks as used in the current frame. From here a changed block needs another
    // buffer, because overwriting this one could alter data a pending draw reads.
    set.MarkUsed();
    const float w = 7;
    set.SetData(index, 0, &w, 4);
    set.Commit();
    EXPECT_NE(set.GetBuffer(index), before); // the GPU may still read the old block
    // Replacing the buffer changes its GL name, so Commit must also bind the new one to slot 2.
    EXPECT_EQ(api.GetIndexedBinding(GLDispatchGLES::kIndexedUniform, 2), (int64_t)set.GetBuffer(index)->GetName());

    // A second block taking slot 2 takes it from the first; sizes 65536 apart are two blocks.
    set.Add(3, 16 + 65536);
    // 16 and 65552 agree in their low 16 bits, so a lookup that kept only those bits of the size
    // would merge the two blocks.
    ASSERT_EQ(set.GetCount(), 2u);
    const uint32_t large = set.Find(3, 16 + 65536, 2);
    ASSERT_EQ(large, 1u);
    set.Commit();
    EXPECT_EQ(api.GetIndexedBinding(GLDispatchGLES::kIndexedUniform, 2), (int64_t)set.GetBuffer(large)->GetName());
    // The first block's data has not changed since its last upload, yet Commit must bind it again
    // because the large block took the slot in between.
    set.SetSlot(index, 2);
    set.Commit();
    EXPECT_EQ(api.GetIndexedBinding(GLDispatchGLES::kIndexedUniform, 2), (int64_t)set.GetBuffer(index)->GetName());
}
