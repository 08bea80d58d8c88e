// Image filters: a camera's post-processing chain of filter components, run once after opaque
// geometry (filters marked opaque-only) and once at the end; each filter gets a source and a
// destination and the chain ping-pongs between temporary render textures. Also the engine's
// blit: a full-screen quad with a material from a source into a destination render texture.
// Main thread only; the chain state is saved and restored around each chain, so chains nest.
#pragma once

#include <cstdint>
#include <vector>

class Material;
class RenderTexture;
class Texture;
struct RenderSurfaceBase;

typedef void (*ImageFilterCallback)(void* object, RenderTexture* source, RenderTexture* destination);

struct ImageFilterEntry
{
    void* object = nullptr;
    ImageFilterCallback callback = nullptr;
    bool transformsToLDR = false;
    bool afterOpaque = false;
    int32_t componentPosition = -1;  // among its game object's components; -1 when unknown
};

class ImageFilters
{
public:
    ~ImageFilters();

    void AddImageFilter(const ImageFilterEntry& entry);
    void RemoveImageFilter(void* object, ImageFilterCallback callback);
    bool HasFilters() const { return !m_Opaque.empty() || !m_Final.empty(); }
    const std::vector<ImageFilterEntry>& GetOpaqueFilters() const { return m_Opaque; }
    const std::vector<ImageFilterEntry>& GetFinalFilters() const { return m_Final; }

    // Before the scene is drawn: takes the scene texture (with depth) and, when there are opaque
    // filters, their output texture from the temporary pool.
    void Prepare(bool forceIntoRenderTexture, bool hdr, int antiAliasing);
    RenderTexture* GetFirstTexture() const { return m_First; }
    RenderTexture* GetSecondTexture() const { return m_Second; }
    RenderTexture* GetFinalOutput() const { return m_FinalOutput; }
    RenderTexture* GetSceneTarget(bool forceIntoRenderTexture, bool grabbed) const;
    // Runs one chain into destination (null: the screen).
    void DoRender(RenderTexture* destination, bool forceIntoRenderTexture, bool opaquePass, bool grabbed, bool hdr);

private:
    void ReturnTemp(RenderTexture*& texture);

    std::vector<ImageFilterEntry> m_Opaque;
    std::vector<ImageFilterEntry> m_Final;
    RenderTexture* m_First = nullptr;
    RenderTexture* m_Second = nullptr;
    RenderTexture* m_FinalOutput = nullptr;
};

// A pooled texture of the current target's size for the chain, named "ImageEffects Temp".
RenderTexture* GetImageFilterTemp(bool withDepth, bool hdr, int antiAliasing);
// Copies source into destination with the blit material; without a source, copies the current
// render target (the camera's pixel rectangle when there is a camera) into destination.
void BlitCopy(Texture* source, RenderTexture* destination);
// pass -1: every pass in order.
void BlitWithMaterial(Texture* source, RenderTexture* destination, Material* material, int pass, bool bindDestination,
                      int mipOrFace = 0, float scaleX = 1.0f, float scaleY = 1.0f, float offsetX = 0.0f, float offsetY = 0.0f);
// The cached "Hidden/BlitCopy" material; null (reported) when the shader is missing.
Material* GetBlitCopyMaterial();
void ReleaseBlitCopyMaterial();
// The surfaces a blit into texture draws to (null texture: the back buffer). A chain's final
// destination of the scene's size shares the scene texture's depth surface.
bool GetBlitTargetSurfaces(RenderTexture* texture, RenderSurfaceBase*& color, RenderSurfaceBase*& depth);
// The current camera's pixel rectangle; the camera module installs it (false: no camera).
typedef bool (*CameraPixelRectQuery)(float& x, float& y, float& width, float& height);
void SetCameraPixelRectQuery(CameraPixelRectQuery query);
// Loads a full-screen orthographic projection (0..1 in x and y, near -1, far 100) with identity
// world and view matrices.
void LoadFullScreenBlitMatrix();
