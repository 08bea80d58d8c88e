// CGProgram (class 109): a passive text asset that files may hold; stored exactly as a text
// asset. Its name accessor answers a string nothing assigns, so it is empty.
#pragma once

#include <string>

#include "Runtime/Scripting/TextAsset.h"

class CGProgram : public TextAsset
{
    ZAVEL_DECLARE_OBJECT_CLASS(CGProgram, TextAsset, 109)
public:
    explicit CGProgram(MemLabelId label) : TextAsset(label) {}
    const char* GetName() const override { return m_ProgramName.c_str(); }
    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    std::string m_ProgramText;
    std::string m_ProgramName;
};

// The class factory registered for class 109: a new program object allocated with the label
// (16-byte aligned), both strings empty.
Object* CreateCGProgram(MemLabelId label);
