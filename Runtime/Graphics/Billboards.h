// Billboards: flat cards from a small vertex and index template that the vertex shader turns
// towards the camera (distant trees). The engine side sets the camera-dependent shader values,
// draws one billboard at once, or batches many: instances sharing billboard data are grouped
// and drawn with one call per group, vertices and indices filled on workers. Groups never hold more
// vertices than 16-bit indices address. Runs on the rendering thread; jobs only read shared data.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshTypes.h"

struct ShaderKeywordSet;
struct BuiltinParamValues;
namespace Shaders { class ShaderPropertySheet; class Material; }

struct BillboardData
{
    float width = 1.0f;
    float height = 1.0f;
    float bottom = 0.0f;
    std::vector<Vector4f> imageTexCoords;  // at most 16 reach the shader
    std::vector<Vector2f> vertices;        // card corners
    std::vector<uint16_t> indices;         // an even count
};

// One vertex: the instance position, the template corner, (width scale, height scale, f1, f2).
struct BillboardVertex
{
    Vector3f position;
    float cornerX, cornerY;
    Vector4f scales;
};
static_assert(sizeof(BillboardVertex) == 36, "billboard vertex layout");

AABB BillboardBounds(const BillboardData& data);
// The keyword "BILLBOARD_FACE_CAMERA_POS" and the three built-in vectors.
void SetBillboardCameraParams(ShaderKeywordSet& keywords, BuiltinParamValues& block, bool faceCameraPosition,
                              const Matrix4x4f& cameraMatrix, const Vector3f& cameraPosition);
void SetBillboardProperties(Shaders::ShaderPropertySheet& sheet, const BillboardData& data);

// Saves the keyword bit and the three vectors of the current device; Restore writes them back
// only when Set ran (shadow rendering sets face-camera-position off for its passes).
class BillboardCameraParamsScope
{
public:
    void Save();
    void Set(bool faceCameraPosition, const Matrix4x4f& cameraMatrix, const Vector3f& cameraPosition);
    void Restore();

private:
    bool m_Saved = false, m_Changed = false, m_Keyword = false;
    float m_Vectors[3][4] = {};
};

// Draws one billboard at the current world matrix with the material's pass; false when a scale
// is not positive.
bool DrawBillboard(Shaders::Material& material, int pass, const BillboardData& data, float widthScale, float heightScale, float f1, float f2);

class BillboardBatch
{
public:
    // Instances point at their data; the batch holds the references. A reference per instance
    // would cost two atomic counts per instance once the process has worker threads.
    struct Instance
    {
        const BillboardData* data;
        Vector3f position;
        float widthScale, heightScale, f1, f2;
    };
    // Sizes the vertex array without writing it: the fill writes every vertex, on whichever
    // thread takes it, so a clearing pass on this thread first would only move the lines
    // between cores. BillboardVertex is an aggregate of floats, so the storage holds them.
    template<class T> struct FillLaterAllocator : std::allocator<T>
    {
        template<class U> struct rebind { typedef FillLaterAllocator<U> other; };
        FillLaterAllocator() = default;
        template<class U> FillLaterAllocator(const FillLaterAllocator<U>&) {}
        template<class U> void construct(U*) noexcept
        {
            static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>, "left unwritten until filled");
        }
        template<class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
    };
    // One draw: instances [first, end) of one billboard data block after grouping.
    struct Group
    {
        size_t first, end;
        std::vector<BillboardVertex, FillLaterAllocator<BillboardVertex>> vertices;
        std::vector<uint16_t> indices;
    };

    explicit BillboardBatch(size_t capacity) { m_Instances.reserve(capacity); }
    // Inline: a batch takes tens of thousands of adds one by one on the rendering thread, and
    // the call cost as much as the add.
    bool Add(const std::shared_ptr<const BillboardData>& data, const Vector3f& position, float widthScale, float heightScale, float f1, float f2)
    {
        if (!data || !(widthScale > 0.0f) || !(heightScale > 0.0f))
            return false;
        if (m_Held.empty() || m_Held.back().get() != data.get())
            Hold(data);
        m_Instances.push_back(Instance{data.get(), position, widthScale, heightScale, f1, f2});
        return true;
    }
    size_t GetCount() const { return m_Instances.size(); }
    const std::vector<Instance>& GetInstances() const { return m_Instances; }

    // Groups the instances in place by billboard data and fills each group's vertices and
    // indices, on workers when the batch is large enough to keep them busy.
    void BuildGroups(std::vector<Group>& groups);
    // The most instances of a template with v vertices one draw may hold.
    static size_t MaxInstancesPerGroup(size_t templateVertices);
    // Draws every group with the material's pass; returns the number of draws.
    int Render(Shaders::Material& material, int pass);

private:
    // Holds the data unless one of the last few held blocks is it.
    void Hold(const std::shared_ptr<const BillboardData>& data);

    std::vector<Instance> m_Instances;
    std::vector<std::shared_ptr<const BillboardData>> m_Held; // the data of every instance
};

// The holder of the current batch (created and released by the terrain's tree drawing).
struct BillboardBatchHolder
{
    std::unique_ptr<BillboardBatch> batch;
};
BillboardBatchHolder& GetBillboardBatchHolder();
