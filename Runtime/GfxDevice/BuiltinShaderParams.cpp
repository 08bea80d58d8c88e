#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <cstring>

namespace
{
    const char* const kPerObjectMatrixNames[kBuiltinPerObjectMatrixCount] = {
        "glstate_matrix_mvp", "glstate_matrix_modelview0", "_Object2World", "_World2Object",
        "glstate_matrix_transpose_modelview0", "glstate_matrix_invtrans_modelview0"};
}

const char* GetBuiltinPerObjectMatrixName(int index)
{
    return index >= 0 && index < kBuiltinPerObjectMatrixCount ? kPerObjectMatrixNames[index] : "";
}

int FindBuiltinPerObjectMatrix(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kBuiltinPerObjectMatrixCount; ++i)
        if (strcmp(kPerObjectMatrixNames[i], name) == 0)
            return i;
    return -1;
}
