/*
 * Turns sizes, sample count and flags into a plan, then reduces that plan and the state of a
 * frame's drawable to one action. The plan is a plain value with no state behind it, so
 * DecideMetalFrameStart must get the plan made for the same surface.
 */
#include "Classes/Zavel/MetalHelper.h"

MetalSurfacePlan PlanMetalSurface(uint32_t renderWidth, uint32_t renderHeight, uint32_t drawableWidth,
                                  uint32_t drawableHeight, int msaaSamples, bool srgb, bool useTextureCache)
{
    MetalSurfacePlan plan;
    plan.colorFormat = srgb ? kMetalPixelFormatBGRA8sRGB : kMetalPixelFormatBGRA8;

    MetalTextureDesc color;
    color.width = renderWidth;
    color.height = renderHeight;
    color.pixelFormat = plan.colorFormat;

    // The drawable can be rendered into directly only when the sizes match and no texture cache is
    // asked for; 960 x 540 on a 1920 x 1080 drawable needs the extra target.
    plan.colorTarget = renderWidth != drawableWidth || renderHeight != drawableHeight || useTextureCache;
    if (plan.colorTarget)
    {
        plan.textureCache = useTextureCache;
        plan.colorTargetDesc = color;
        plan.colorTargetDesc.label = "targetColorRT";
    }
    const bool multisampled = msaaSamples > 1;
    if (multisampled)
    {
        plan.aaTarget = true;
        plan.aaTargetDesc = color;
        plan.aaTargetDesc.textureType = kMetalTextureType2DMultisample;
        plan.aaTargetDesc.sampleCount = uint32_t(msaaSamples);
        plan.aaTargetDesc.label = "targetAAColorRT";
    }

    plan.depthDesc.width = plan.stencilDesc.width = renderWidth;
    plan.depthDesc.height = plan.stencilDesc.height = renderHeight;
    plan.depthDesc.pixelFormat = kMetalPixelFormatDepth32Float;
    plan.stencilDesc.pixelFormat = kMetalPixelFormatStencil8;
    // Metal wants one sample count across a pass's attachments, so depth and stencil follow the
    // multisampled colour target.
    if (multisampled)
    {
        plan.depthDesc.textureType = plan.stencilDesc.textureType = kMetalTextureType2DMultisample;
        plan.depthDesc.sampleCount = plan.stencilDesc.sampleCount = uint32_t(msaaSamples);
    }

    if (plan.aaTarget)
        plan.engineColor = plan.colorTarget ? kMetalEngineColorAAResolvedToTarget : kMetalEngineColorAAResolvedToDrawable;
    else if (plan.colorTarget)
        plan.engineColor = kMetalEngineColorTarget;
    else
        plan.engineColor = kMetalEngineColorDrawable;
    plan.systemBuffers = plan.colorTarget;
    return plan;
}

MetalFrameStart DecideMetalFrameStart(bool hasDrawable, bool drawableHasTexture, const MetalSurfacePlan& plan)
{
    if (!hasDrawable)
        return kMetalFrameSkip;
    if (!drawableHasTexture)
        return kMetalFrameDetachCameras;
    // Tested before aaTarget because a plan can have both: the samples then resolve into the
    // off-screen target, which still has to be copied.
    if (plan.colorTarget)
        return kMetalFrameCopyToDrawable;
    return plan.aaTarget ? kMetalFrameResolveToDrawable : kMetalFrameRenderToDrawable;
}
