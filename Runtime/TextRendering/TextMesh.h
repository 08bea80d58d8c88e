// TextMesh (class 102): a string shown as a mesh in the world. It copies the text module's
// cached layout into its own mesh, in object space, and hands the mesh to the MeshRenderer on
// its game object. Main thread only.
#pragma once

#include <string>

#include "Runtime/Math/Color.h"
#include "Runtime/Objects/GameObject.h"
#include "Runtime/Objects/PPtr.h"
#include "Runtime/TextRendering/Font.h"

class Mesh;

class TextMesh : public Component
{
    ZAVEL_DECLARE_OBJECT_CLASS(TextMesh, Component, 102)
public:
    explicit TextMesh(MemLabelId label);
    ~TextMesh() override;

    static void InitializeClass();
    static void CleanupClass() {}

    void SetDefaultValues() override;
    void PostLoadActivate(int mode) override;
    void CleanupBeforeDelete() override;

    template<class TransferFunction> void Transfer(TransferFunction& transfer);

    Mesh* GetMesh();
    Font* GetFont() const;
    void SetupRenderer();
    void ApplyToMesh();

    std::string m_Text;
    PPtr<Font> m_Font;
    float m_OffsetZ = 0.0f;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    int m_FontSize = 0;
    int m_FontStyle = 0;
    Color32 m_Color = Color32(255, 255, 255, 255);
    bool m_RichText = true;

private:
    InstanceID m_Mesh = 0; // owned, not serialized
};

template<class TransferFunction>
void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_RichText, "m_RichText");
    transfer.Align();
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Color, "m_Color");
}
