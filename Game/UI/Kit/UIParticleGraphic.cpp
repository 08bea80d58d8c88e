/*
 * Turns the live particles of a particle system into UI quads. Awake calls Initialise, which finds
 * the system, takes its texture and prepares the buffer, UV rectangle and sheet layout that the
 * mesh build relies on. From then on Update marks the graphic dirty in every playing frame, and
 * the canvas rebuild runs OnPopulateMeshImpl, which reads the particles into the buffer and
 * appends one quad for each. If Initialise finds no system, the component switches itself off.
 */
#include "Game/UI/Kit/UIParticleGraphic.h"

#include <algorithm>
#include <cmath>

#include "Managed/ZavelEngine/Diagnostics/Application.h"
#include "Managed/ZavelEngine/Math/Mathf.h"
#include "Managed/ZavelEngine/Math/Transform.h"
#include "Managed/ZavelEngine/Rendering/Rendering.h"
#include "Managed/ZavelEngine/Rendering/Sprites.h"
#include "Managed/ZavelEngine/UI/Canvas.h"
#include "Managed/ZavelEngine.UI/Graphics/VertexHelper.h"

namespace Game
{
namespace ZE = ZavelEngine;
using ZE::Vector2;
using ZE::Vector3;
using ZE::Object;

namespace
{
ZE::UIVertex DefaultVertex()
{
    ZE::UIVertex v;
    v.position = Vector3::GetZero();
    v.normal = ZE::UI::VertexHelper::DefaultNormal();
    v.color = ZE::Color32(255, 255, 255, 255);
    v.tangent = ZE::UI::VertexHelper::DefaultTangent();
    return v;
}
// The record keeps radians; scripts see the particle's rotation in degrees.
float RotationDegrees(const ZE::ParticleSystem_Particle& p) { return p.get_rotation(); }
} // namespace

UIParticleGraphic::UIParticleGraphic() : quad(System::Array<ZE::UIVertex>::New(4)), uvRect(0, 0, 0, 0) {}

Ref<ZE::Texture> UIParticleGraphic::GetMainTextureImpl()
{
    // A texture wins over a sprite, the same order in which Initialise picks the UV rectangle. The
    // two have to agree, or the quads would sample the wrong area.
    if (Object::OperatorBool(texture))
        return texture;
    if (Object::OperatorBool(sprite))
        return sprite->get_texture().As<ZE::Texture>();
    return nullptr;
}

void UIParticleGraphic::AwakeImpl()
{
    MaskedGraphic::AwakeImpl();
    if (!Initialise())
        set_enabled(false);
}

bool UIParticleGraphic::Initialise()
{
    if (!Object::OperatorBool(spaceTransform))
        spaceTransform = get_transform();
    Ref<ZE::Renderer> renderer = GetComponent<ZE::ParticleSystemRenderer>();
    if (!Object::OperatorBool(particles))
    {
        particles = GetComponent<ZE::ParticleSystem>();
        if (!Object::OperatorBool(particles))
            return false;
        // The system keeps a renderer of its own, which takes the replacement material below.
        if (!Object::OperatorBool(renderer))
            renderer = particles->get_gameObject()->AddComponent<ZE::ParticleSystemRenderer>();
        if (Object::OperatorBool(renderer))
        {
            // The texture is read from the shared material before ReplaceRendererMaterial runs,
            // because the replacement is a new material that does not carry it.
            Ref<ZE::Material> shared = renderer->get_sharedMaterial();
            if (Object::OperatorBool(shared) && shared->HasProperty(Vantix::Str(kMainTextureProperty)))
                texture = shared->get_mainTexture();
        }
        particles->set_scalingMode(1);
        buffer = nullptr;
        ReplaceRendererMaterial(renderer);
    }
    else if (ZE::Application::get_isPlaying() && Object::OperatorBool(renderer) && !Object::OperatorBool(renderer->get_sharedMaterial()))
        ReplaceRendererMaterial(renderer);
    if (buffer.Get() == nullptr)
        buffer = System::Array<ZE::ParticleSystem_Particle>::New(std::max(0, particles->get_maxParticles()));
    if (Object::OperatorBool(texture))
        uvRect = ZE::Vector4(0, 0, 1, 1);
    else if (Object::OperatorBool(sprite))
        uvRect = ZE::Sprites::DataUtility::GetOuterUV(sprite);
    sheet = particles->get_textureSheetAnimation();
    // A frame count of 0 marks the sheet as unused and keeps the mesh build away from a division
    // by zero. A sheet of 4 by 2 tiles gives 8 frames of 0.25 by 0.5.
    frameCount = 0;
    tileSize = Vector2(0, 0);
    if (sheet.get_enabled())
    {
        const int32_t across = sheet.get_numTilesX(), down = sheet.get_numTilesY();
        frameCount = across * down;
        tileSize = Vector2(across > 0 ? 1.0f / static_cast<float>(across) : 0.0f, down > 0 ? 1.0f / static_cast<float>(down) : 0.0f);
    }
    return true;
}

void UIParticleGraphic::ReplaceRendererMaterial(Ref<ZE::Renderer> renderer)
{
    Ref<ZE::Shader> shader = ZE::Shader::Find(Vantix::Str(kShaderName));
    if (!Object::OperatorBool(shader))
        return; // a build without the shader keeps the renderer's own material
    Ref<ZE::Material> material = ZE::Material::Create(shader);
    // Outside play mode the renderer keeps its material.
    if (ZE::Application::get_isPlaying() && Object::OperatorBool(renderer))
        renderer->set_material(material);
}

void UIParticleGraphic::Update()
{
    // Particles move without the UI noticing, so without this the mesh would keep its last shape.
    if (ZE::Application::get_isPlaying())
        SetAllDirty();
}

void UIParticleGraphic::OnPopulateMeshImpl(Ref<ZE::UI::VertexHelper> vh)
{
    // Clearing first means that the early returns below leave an empty mesh rather than old quads.
    vh->Reset();
    if (!get_gameObject()->get_activeInHierarchy() || !Object::OperatorBool(particles) || buffer.Get() == nullptr)
        return;
    const int32_t n = particles->GetParticles(buffer);
    if (n <= 0)
        return;
    const bool local = particles->get_simulationSpace() == 0;
    const bool scaled = particles->get_scalingMode() == 2;
    const float canvasScale = scaled && Object::OperatorBool(GetCanvas()) ? GetCanvas()->get_scaleFactor() : 1.0f;
    const bool animated = frameCount > 0;
    const int32_t across = animated ? sheet.get_numTilesX() : 1;
    const int32_t animation = animated ? sheet.get_animation() : 0;
    const float cycles = animated ? static_cast<float>(sheet.get_cycleCount()) : 0.0f;
    const int32_t rowIndex = animated ? sheet.get_rowIndex() : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const ZE::ParticleSystem_Particle& particle = (*buffer)[i];
        // Particles simulated outside local space are converted into the space of spaceTransform,
        // by default this object's own transform.
        Vector3 p = local ? particle.position : spaceTransform->InverseTransformPoint(particle.position);
        // The sign flip makes a positive rotation turn clockwise: at 90 degrees the bottom-left
        // corner lands at the top left.
        const float angle = -RotationDegrees(particle) * 0.017453292f;
        const ZE::Color32 color = particle.GetCurrentColor(particles);
        const float size = particle.GetCurrentSize(particles);
        if (scaled && canvasScale != 0.0f)
            p = p / canvasScale;
        float uMin = uvRect.x, vMin = uvRect.y, uMax = uvRect.z, vMax = uvRect.w;
        if (animated)
        {
            // lifetime is the time left, so 1 of 4 seconds left gives age 0.75. With 2 cycles that
            // is 1.5, wrapped to 0.5, which selects frame 4 of 8 when the whole sheet plays.
            const float age = particle.startLifetime > 0.0f ? 1.0f - particle.lifetime / particle.startLifetime : 0.0f;
            const float progress = ZE::Mathf::WrapFloat(age * cycles, 1.0f);
            int32_t frame = 0;
            // This mode plays a single row: at progress 0.5 with 4 tiles across and rowIndex 1 the
            // frame is 2 + 4 = 6.
            if (animation == 1)
                frame = ZE::TruncateToInt32(std::floor(progress * static_cast<float>(across))) + rowIndex * across;
            else if (animation == 0)
                frame = ZE::TruncateToInt32(std::floor(progress * static_cast<float>(frameCount)));
            // The remainder brings a row index past the sheet back inside it: frame 10 of 8
            // becomes 2. On a sheet of 4 by 2, frame 6 is column 2 of row 1, so uMin and vMin are
            // both 0.5.
            frame = frame % frameCount;
            const int32_t row = across > 0 ? frame / across : 0;
            uMin = tileSize.x * static_cast<float>(across > 0 ? frame % across : 0);
            vMin = static_cast<float>(row) * tileSize.y;
            uMax = uMin + tileSize.x;
            vMax = vMin + tileSize.y;
        }
        // The corners run bottom left, top left, top right, bottom right; the positions below must
        // keep this order or the image would be twisted.
        const Vector2 uvs[4] = {Vector2(uMin, vMin), Vector2(uMin, vMax), Vector2(uMax, vMax), Vector2(uMax, vMin)};
        for (int32_t k = 0; k < 4; ++k)
        {
            (*quad)[k] = DefaultVertex();
            (*quad)[k].color = color;
            (*quad)[k].uv0 = uvs[k];
        }
        const float h = size * 0.5f;
        // Unrotated particles skip the trigonometry; the general branch describes the same
        // corners.
        if (angle == 0.0f)
        {
            (*quad)[0].position = Vector3(p.x - h, p.y - h, 0);
            (*quad)[1].position = Vector3(p.x - h, p.y + h, 0);
            (*quad)[2].position = Vector3(p.x + h, p.y + h, 0);
            (*quad)[3].position = Vector3(p.x + h, p.y - h, 0);
        }
        else
        {
            const Vector2 right = Vector2(std::cos(angle), std::sin(angle)) * h;
            const Vector2 up = Vector2(std::cos(angle + 1.5707964f), std::sin(angle + 1.5707964f)) * h;
            (*quad)[0].position = Vector3(p.x - right.x - up.x, p.y - right.y - up.y, 0);
            (*quad)[1].position = Vector3(p.x - right.x + up.x, p.y - right.y + up.y, 0);
            (*quad)[2].position = Vector3(p.x + right.x + up.x, p.y + right.y + up.y, 0);
            (*quad)[3].position = Vector3(p.x + right.x - up.x, p.y + right.y - up.y, 0);
        }
        vh->AppendQuad(quad);
    }
}
} // namespace Game

VANTIX_DEFINE(Game::UIParticleGraphic, ZavelEngine::UI::MaskedGraphic, "Assembly-CSharp.dll", "Game", "UIParticleGraphic", Vantix::kTypePublic) {}
