/*
 * Turns a string into a mesh for the MeshRenderer on the same game object. Activation on an active
 * object runs SetupRenderer, which hands the mesh over and fills in a missing material, and then
 * ApplyToMesh, which fetches a finished layout from the text module and copies it in, scaled and
 * flipped. The kOnDidAddComponent message runs SetupRenderer alone. The fields are plain data, so
 * ApplyToMesh has to run again before a change to them shows.
 */
#include "Runtime/TextRendering/TextMesh.h"

#include <algorithm>

#include "Runtime/Graphics/MeshRendering/MeshRenderer.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Objects/ClassRegistry.h"
#include "Runtime/Objects/MessageHandler.h"
#include "Runtime/Objects/NativeMessages.h"
#include "Runtime/Objects/TransferEntryPoints.h"
#include "Runtime/EngineServices/Modules/ModuleInterfaces.h"
#include "Runtime/TextRendering/ITextRendering.h"

ZAVEL_IMPLEMENT_CLASS(TextMesh)
ZAVEL_IMPLEMENT_TRANSFER_ENTRY_POINTS(TextMesh)

namespace
{
constexpr int kMeshRendererClassID = 23;

void OnDidAddComponent(void* receiver, int, MessageData&) { static_cast<TextMesh*>(receiver)->SetupRenderer(); }

// Transforms all eight corners and takes their bounds, which stays right under the negative y
// scale ApplyToMesh uses, where lowest and highest change places.
AABB TransformBox(const AABB& box, const Matrix4x4f& m)
{
    Vector3f mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
    // Bits 0, 1 and 2 of i choose the sign on x, y and z: 5 is +x, -y, +z.
    for (int i = 0; i < 8; ++i)
    {
        const Vector3f corner(box.m_Center.x + ((i & 1) ? box.m_Extent.x : -box.m_Extent.x),
                              box.m_Center.y + ((i & 2) ? box.m_Extent.y : -box.m_Extent.y),
                              box.m_Center.z + ((i & 4) ? box.m_Extent.z : -box.m_Extent.z));
        const Vector3f p = m.MultiplyPoint3(corner);
        mn = Vector3f(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
        mx = Vector3f(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    }
    return AABB::FromMinMax(mn, mx);
}

bool ActiveInHierarchy(const TextMesh& t)
{
    GameObject* go = t.GetGameObjectPtr();
    return go != nullptr && go->IsActiveInHierarchy();
}
} // namespace

TextMesh::TextMesh(MemLabelId label) : Component(label) {}

TextMesh::~TextMesh() {}

void TextMesh::InitializeClass()
{
    RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, kOnDidAddComponent.parameterKind);
}

void TextMesh::SetDefaultValues()
{
    Super::SetDefaultValues();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
}

void TextMesh::PostLoadActivate(int mode)
{
    Super::PostLoadActivate(mode);
    if (ActiveInHierarchy(*this))
    {
        SetupRenderer();
        ApplyToMesh();
    }
}

// The mesh belongs to this object and goes with it. Clearing m_Mesh keeps a later GetMesh from
// looking up a dead ID.
void TextMesh::CleanupBeforeDelete()
{
    if (Object* mesh = Object::FindLiveObjectLocked(m_Mesh))
    {
        mesh->CleanupBeforeDelete();
        Object::DestroyAndFree(mesh);
    }
    m_Mesh = 0;
    Super::CleanupBeforeDelete();
}

// The mesh is held by ID and not by pointer, so if it was destroyed elsewhere the lookup fails and
// a new one is made.
Mesh* TextMesh::GetMesh()
{
    if (Mesh* mesh = FindObjectOfType<Mesh>(m_Mesh))
        return mesh;
    auto* mesh = static_cast<Mesh*>(ClassRegistry::CreateObject(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->SetDefaultValues();
    mesh->PostLoadActivate(4);
    mesh->SetHideFlags(61);
    m_Mesh = mesh->GetInstanceID();
    return mesh;
}

// Falls back to the built-in font when m_Font leads to no object; callers still check the result
// for null.
Font* TextMesh::GetFont() const
{
    if (Font* font = m_Font.Get())
        return font;
    return GetBuiltinFont();
}

void TextMesh::SetupRenderer()
{
    if (!ActiveInHierarchy(*this))
        return;
    auto* renderer = static_cast<MeshRenderer*>(GetGameObject().GetComponentByExactClassID(kMeshRendererClassID));
    if (renderer == nullptr)
        return;
    renderer->SetMeshInstanceID(GetMesh()->GetInstanceID());
    // The font's material goes in only when the first slot leads to no object, so a material that
    // was already assigned is kept. A renderer without slots is left alone.
    if (renderer->GetMaterialCount() >= 1 && Object::FindOrLoadByInstanceID(renderer->GetMaterialID(0)) == nullptr)
        if (Font* font = GetFont())
            renderer->SetMaterial(font->m_DefaultMaterial.GetInstanceID(), 0);
}

void TextMesh::ApplyToMesh()
{
    TextRendering::ITextRendering* module = GetITextRendering();
    if (module == nullptr)
        return;
    Mesh* mesh = GetMesh();
    const UTF16String text(m_Text.c_str());
    Font* font = GetFont();
    TextRendering::TextMeshGeneratorEntry* entry = module->GetTextMeshGenerator(
        text, font, m_Anchor, m_Alignment, m_RichText, false, m_Color, m_FontSize, m_FontStyle, 0.0f, m_TabSize, m_LineSpacing, 1.0f);
    // With no layout to copy, the mesh keeps its earlier contents.
    if (entry == nullptr || entry->mesh == nullptr)
        return;
    const float w = entry->textRect.width, h = entry->textRect.height;
    const Vector2f offset = TextRendering::GetEntryAnchorOffset(*entry, Rectf(0, 0, -w, 2 * h));
    // Lines lie right of, around or left of x 0 for left, centred and right alignment. Adding
    // none, half or all of the width brings the left edge to 0 before the anchor offset:
    // right-aligned text with w = 40 moves from -40..0 to 0..40.
    const float x = m_Alignment == 1 ? w * 0.5f + offset.x : m_Alignment == 2 ? w + offset.x : offset.x;
    const float y = offset.y;
    const float f = m_CharacterSize * (font != nullptr ? font->m_PixelScale : 1.0f);
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x * f, y * f, m_OffsetZ));
    // Layout y runs down the page and object y runs up, hence the negative y scale.
    m.Scale(Vector3f(f, -f, f));
    Mesh::CopyTransformed(*mesh, *entry->mesh, m);
    mesh->SetBounds(TransformBox(entry->mesh->GetBounds(), m));
    // GetMesh may just have made a new mesh, whose ID the renderer doesn't know yet.
    if (GameObject* go = GetGameObjectPtr())
        if (auto* renderer = static_cast<MeshRenderer*>(go->GetComponentByExactClassID(kMeshRendererClassID)))
            renderer->SetMeshInstanceID(mesh->GetInstanceID());
}

void QueueTextMeshClassRegistrations()
{
    ClassRegistry::QueueRegistration(TextMesh::kClassID, &TextMesh::RegisterClass, &TextMesh::InitializeClass, nullptr,
                                     &TextMesh::CleanupClass);
}
