/*
 * Writes a render texture, or the lack of one, into a property sheet, resetting the property's
 * scale and offset in both cases.
 */
#include "Runtime/Graphics/MeshRendering/RenderTextureProperty.h"

#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

void SetRenderTextureProperty(FastPropertyName name, RenderTexture* texture, Shaders::ShaderPropertySheet& sheet)
{
    if (texture == nullptr)
    {
        // Id 0 with zero sizes stands for no texture; the old texture's scale and offset must not
        // survive it either.
        sheet.SetTextureFromID(name, 0, 0, 0, 1.0f, 1.0f);
        sheet.SetTextureScaleOffset(name, 1.0f, 1.0f, 0.0f, 0.0f);
        return;
    }
    sheet.SetTextureFromID(name, texture->GetTextureID(), texture->GetDataWidth(), texture->GetDataHeight(), texture->GetTexelSizeX(),
                           texture->GetTexelSizeY());
    // Cube and volume targets keep their own dimension.
    sheet.SetTextureIDAndDimension(name, texture->GetTextureID(), texture->GetDimension());
    sheet.SetTextureScaleOffset(name, 1.0f, 1.0f, 0.0f, 0.0f);
}
