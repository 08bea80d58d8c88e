// TextAsset (class 49): a block of text or bytes carried into the player (length counted, zero
// bytes allowed). Base of the script asset, shaders and programs, which keep their source in it.
#pragma once

#include <string>

#include "Runtime/Objects/NamedObject.h"

class TextAsset : public NamedObject
{
    ZAVEL_DECLARE_OBJECT_CLASS(TextAsset, NamedObject, 49)
public:
    explicit TextAsset(MemLabelId label) : NamedObject(label) {}
    ~TextAsset() override;

    void PostLoadActivate(int) override {}

    // After Object's operations, in order.
    virtual bool SetScript(const std::string& text, bool flag);
    virtual void SetScriptText(const std::string& text) { SetScript(text, false); }
    virtual const std::string& GetScriptClassName() const;

    const std::string& GetScript() const { return m_Script; }
    const std::string& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& path) { m_PathName = path; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Script, "m_Script", 0x4000001);
        transfer.Align();
        transfer.Transfer(m_PathName, "m_PathName", 1);
        transfer.Align();
    }

protected:
    std::string m_PathName;
    std::string m_Script;
};
