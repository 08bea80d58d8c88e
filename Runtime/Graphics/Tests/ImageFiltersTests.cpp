#include "Runtime/Graphics/Tests/RenderServicesTestSupport.h"

#include <string>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/ImageFilters.h"
#include "Runtime/Graphics/TempBufferPool.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Shaders/MaterialObject.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
struct Call
{
    std::string filter;
    RenderTexture* source;
    RenderTexture* destination;
};
std::vector<Call> s_Calls;
void Record(void* object, RenderTexture* source, RenderTexture* destination)
{
    s_Calls.push_back(Call{static_cast<const char*>(object), source, destination});
}
bool CameraSize(int& w, int& h)
{
    w = 64;
    h = 32;
    return true;
}

class ImageFiltersTest : public RenderServicesTest
{
protected:
    void SetUp() override
    {
        RenderServicesTest::SetUp();
        s_Calls.clear();
        SetTempBufferCameraSizeQuery(&CameraSize);
    }
    void TearDown() override
    {
        GetTempBufferPool().ReleaseAllTempBuffers();
        SetTempBufferCameraSizeQuery(nullptr);
        RenderServicesTest::TearDown();
    }
    static ImageFilterEntry Entry(const char* name, int position, bool toLDR = false, bool opaque = false)
    {
        ImageFilterEntry e;
        e.object = const_cast<char*>(name);
        e.callback = &Record;
        e.componentPosition = position;
        e.transformsToLDR = toLDR;
        e.afterOpaque = opaque;
        return e;
    }
};

TEST_F(ImageFiltersTest, FiltersAreOrderedByComponentPosition)
{
    ImageFilters filters;
    filters.AddImageFilter(Entry("b1", 2));
    filters.AddImageFilter(Entry("a", 0));
    filters.AddImageFilter(Entry("b2", 2));
    filters.AddImageFilter(Entry("o", 1, false, true));
    filters.AddImageFilter(Entry("c", 1));
    std::string order;
    for (const ImageFilterEntry& e : filters.GetFinalFilters())
        order += std::string(static_cast<const char*>(e.object)) + " ";
    EXPECT_EQ("a c b1 b2 ", order);
    EXPECT_EQ(1u, filters.GetOpaqueFilters().size());

    filters.RemoveImageFilter(const_cast<char*>("c"), &Record);
    filters.RemoveImageFilter(const_cast<char*>("a"), nullptr);  // another callback: kept
    EXPECT_EQ(3u, filters.GetFinalFilters().size());
}

TEST_F(ImageFiltersTest, ChainsPingPongThroughOneSpare)
{
    ImageFilters filters;
    for (const char* name : {"A", "B", "C"})
        filters.AddImageFilter(Entry(name, 0));
    filters.Prepare(false, false, 1);
    RenderTexture* scene = filters.GetFirstTexture();
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ(64, scene->GetDataWidth());
    EXPECT_STREQ("ImageEffects Temp", scene->GetName());
    filters.DoRender(nullptr, false, false, false, false);
    ASSERT_EQ(3u, s_Calls.size());
    EXPECT_EQ(scene, s_Calls[0].source);
    RenderTexture* spare = s_Calls[0].destination;
    EXPECT_NE(nullptr, spare);
    EXPECT_NE(scene, spare);
    EXPECT_EQ(spare, s_Calls[1].source);
    EXPECT_EQ(scene, s_Calls[1].destination);
    EXPECT_EQ(scene, s_Calls[2].source);
    EXPECT_EQ(nullptr, s_Calls[2].destination);
    // Every temporary went back to the pool, the spare included.
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
    EXPECT_EQ(nullptr, filters.GetFirstTexture());
}

TEST_F(ImageFiltersTest, ASingleFilterTakesNoSpare)
{
    ImageFilters filters;
    filters.AddImageFilter(Entry("only", 0));
    const int32_t created = GetTempBufferPool().GetCreatedCount();
    filters.Prepare(false, false, 1);
    RenderTexture* scene = filters.GetFirstTexture();
    filters.DoRender(nullptr, false, false, false, false);
    ASSERT_EQ(1u, s_Calls.size());
    EXPECT_EQ(scene, s_Calls[0].source);
    EXPECT_EQ(nullptr, s_Calls[0].destination);
    EXPECT_LE(GetTempBufferPool().GetCreatedCount() - created, 2);
}

TEST_F(ImageFiltersTest, AFilterToLowDynamicRangeSwitchesTheRestOfTheChain)
{
    ImageFilters filters;
    filters.AddImageFilter(Entry("A", 0));
    filters.AddImageFilter(Entry("B", 1, true));
    filters.AddImageFilter(Entry("C", 2));
    filters.Prepare(false, true, 1);
    filters.DoRender(nullptr, false, false, false, true);
    ASSERT_EQ(3u, s_Calls.size());
    EXPECT_EQ(kRTFormatARGBHalf, s_Calls[0].destination->GetColorFormat());
    EXPECT_EQ(kRTFormatARGB32, s_Calls[1].destination->GetColorFormat());
    EXPECT_EQ(s_Calls[1].destination, s_Calls[2].source);
    EXPECT_EQ(0u, GetTempBufferPool().GetInUseCount());
}

TEST_F(ImageFiltersTest, ForcedTargetWithoutFiltersIsCopiedByTheBlit)
{
    ImageFilters filters;
    filters.Prepare(true, false, 1);
    ASSERT_NE(nullptr, filters.GetFirstTexture());
    RenderTexture* destination = GetTempBufferPool().GetTempBuffer(64, 32, 0, 0, 0);
    filters.DoRender(destination, true, false, false, false);
    EXPECT_EQ(destination, filters.GetFinalOutput());
    // No blit shader in this fixture: reported, nothing drawn.
    EXPECT_EQ(1, LogCount("Unable to use Blit. Shader is not yet initialized!"));
}

TEST_F(ImageFiltersTest, BlitReportsBadPassesAndCopiesTheTargetWithoutSource)
{
    auto* shader = static_cast<Shader*>(ClassRegistry::CreateObject(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(shader->GetInstanceID());
    shader->SetScript("Shader \"Test/TwoPasses\" { SubShader { Pass { } Pass { } } }", false);
    auto* material = static_cast<Material*>(ClassRegistry::CreateObject(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    Track(material->GetInstanceID());
    material->SetName("Twice");
    material->SetShader(shader);
    RenderTexture* target = GetTempBufferPool().GetTempBuffer(16, 16, 0, 0, 0);

    const size_t drawsBefore = m_Device.draws.size();
    BlitWithMaterial(nullptr, target, material, 3, true);
    EXPECT_EQ(1, LogCount("Invalid pass number (3) for Graphics.Blit. Material=Twice, npasses=2"));
    EXPECT_EQ(drawsBefore, m_Device.draws.size());

    BlitWithMaterial(nullptr, target, material, -1, true);
    EXPECT_EQ(drawsBefore + 2, m_Device.draws.size());

    const size_t logBefore = m_Device.log.size();
    BlitCopy(nullptr, target);
    bool grabbed = false;
    for (size_t i = logBefore; i < m_Device.log.size(); ++i)
        grabbed = grabbed || m_Device.log[i] == "GrabIntoRenderTexture";
    EXPECT_TRUE(grabbed);
}
} // namespace
