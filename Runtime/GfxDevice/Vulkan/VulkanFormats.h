// Engine texture and render-texture formats as Vulkan formats (internal: Vulkan headers).
#pragma once

#include "Platform/Vulkan/VulkanContext.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// The format a render texture of the engine format is stored in (its sRGB variant with srgb);
// VK_FORMAT_UNDEFINED for depth-only and integer-less formats the device has no storage for.
inline VkFormat RenderTextureFormatVulkan(int format, bool srgb)
{
    switch (format)
    {
    case kRTFormatARGB32: case kRTFormatDefault: case kRTFormatBGRA32:
        return srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
    case kRTFormatDepth: case kRTFormatShadowMap: return VK_FORMAT_D32_SFLOAT;
    case kRTFormatARGBHalf: case kRTFormatDefaultHDR: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case kRTFormatRGB565: return VK_FORMAT_R5G6B5_UNORM_PACK16;
    case kRTFormatARGB4444: return VK_FORMAT_R4G4B4A4_UNORM_PACK16;
    case kRTFormatARGB1555: return VK_FORMAT_A1R5G5B5_UNORM_PACK16;
    case kRTFormatA2R10G10B10: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case kRTFormatARGB64: return VK_FORMAT_R16G16B16A16_UNORM;
    case kRTFormatARGBFloat: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case kRTFormatRGFloat: return VK_FORMAT_R32G32_SFLOAT;
    case kRTFormatRGHalf: return VK_FORMAT_R16G16_SFLOAT;
    case kRTFormatRFloat: return VK_FORMAT_R32_SFLOAT;
    case kRTFormatRHalf: return VK_FORMAT_R16_SFLOAT;
    case kRTFormatR8: return srgb ? VK_FORMAT_R8_SRGB : VK_FORMAT_R8_UNORM;
    case kRTFormatARGBInt: return VK_FORMAT_R32G32B32A32_SINT;
    case kRTFormatRGInt: return VK_FORMAT_R32G32_SINT;
    case kRTFormatRInt: return VK_FORMAT_R32_SINT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

inline bool IsDepthRenderTextureFormat(int format) { return format == kRTFormatDepth || format == kRTFormatShadowMap; }

inline bool IsDepthFormatVulkan(VkFormat f)
{
    return f == VK_FORMAT_D16_UNORM || f == VK_FORMAT_D32_SFLOAT || f == VK_FORMAT_D24_UNORM_S8_UINT || f == VK_FORMAT_D32_SFLOAT_S8_UINT ||
           f == VK_FORMAT_D16_UNORM_S8_UINT || f == VK_FORMAT_X8_D24_UNORM_PACK32;
}
inline bool HasStencilVulkan(VkFormat f)
{
    return f == VK_FORMAT_D24_UNORM_S8_UINT || f == VK_FORMAT_D32_SFLOAT_S8_UINT || f == VK_FORMAT_D16_UNORM_S8_UINT || f == VK_FORMAT_S8_UINT;
}

// Bytes per texel of the uncompressed formats the device stores (0 for others).
inline int FormatBytesVulkan(VkFormat f)
{
    switch (f)
    {
    case VK_FORMAT_R8_UNORM: case VK_FORMAT_R8_SRGB: return 1;
    case VK_FORMAT_R5G6B5_UNORM_PACK16: case VK_FORMAT_R4G4B4A4_UNORM_PACK16: case VK_FORMAT_A1R5G5B5_UNORM_PACK16:
    case VK_FORMAT_R16_UNORM: case VK_FORMAT_R16_SFLOAT: case VK_FORMAT_D16_UNORM: return 2;
    case VK_FORMAT_R8G8B8A8_UNORM: case VK_FORMAT_R8G8B8A8_SRGB: case VK_FORMAT_B8G8R8A8_UNORM: case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: case VK_FORMAT_R16G16_SFLOAT: case VK_FORMAT_R32_SFLOAT: case VK_FORMAT_R32_SINT:
    case VK_FORMAT_D32_SFLOAT: case VK_FORMAT_D24_UNORM_S8_UINT: case VK_FORMAT_B10G11R11_UFLOAT_PACK32: return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT: case VK_FORMAT_R16G16B16A16_UNORM: case VK_FORMAT_R32G32_SFLOAT: case VK_FORMAT_R32G32_SINT: return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT: case VK_FORMAT_R32G32B32A32_SINT: return 16;
    default: return 0;
    }
}

// How a texture of an engine format is stored: the Vulkan format and the engine format its data
// is converted to first (the same format when no conversion is needed).
struct TextureFormatVulkan { VkFormat format; int uploadFormat; bool alphaOnly; };
inline TextureFormatVulkan TextureFormatForUpload(int format, bool srgb)
{
    switch (format)
    {
    case kTexFormatAlpha8: return {VK_FORMAT_R8_UNORM, format, true};
    case kTexFormatRGBA32: return {srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM, format, false};
    case kTexFormatBGRA32: return {srgb ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM, format, false};
    case kTexFormatR16: return {VK_FORMAT_R16_UNORM, format, false};
    case kTexFormatRHalf: return {VK_FORMAT_R16_SFLOAT, format, false};
    case kTexFormatRGHalf: return {VK_FORMAT_R16G16_SFLOAT, format, false};
    case kTexFormatRGBAHalf: return {VK_FORMAT_R16G16B16A16_SFLOAT, format, false};
    case kTexFormatRFloat: return {VK_FORMAT_R32_SFLOAT, format, false};
    case kTexFormatRGFloat: return {VK_FORMAT_R32G32_SFLOAT, format, false};
    case kTexFormatRGBAFloat: return {VK_FORMAT_R32G32B32A32_SFLOAT, format, false};
    case kTexFormatRGB565: return {VK_FORMAT_R5G6B5_UNORM_PACK16, format, false};
    // Everything else is converted (or decompressed) to 8-bit RGBA first.
    default: return {srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM, kTexFormatRGBA32, false};
    }
}
