// A compute uniform's shape from its GL type enum (the GLES device's reflection and the SPIR-V
// reflection of the Vulkan device both report it).
#pragma once

namespace ComputeUniform
{
enum : int
{
    kGLFloat = 0x1406, kGLFloatVec2 = 0x8B50, kGLFloatVec3 = 0x8B51, kGLFloatVec4 = 0x8B52,
    kGLInt = 0x1404, kGLIntVec2 = 0x8B53, kGLIntVec3 = 0x8B54, kGLIntVec4 = 0x8B55,
    kGLBool = 0x8B56, kGLBoolVec2 = 0x8B57, kGLBoolVec3 = 0x8B58, kGLBoolVec4 = 0x8B59,
    kGLUInt = 0x1405, kGLUIntVec2 = 0x8DC6, kGLUIntVec3 = 0x8DC7, kGLUIntVec4 = 0x8DC8,
    kGLMat2 = 0x8B5A, kGLMat3 = 0x8B5B, kGLMat4 = 0x8B5C, kGLMat2x3 = 0x8B65, kGLMat2x4 = 0x8B66,
    kGLMat3x2 = 0x8B67, kGLMat3x4 = 0x8B68, kGLMat4x2 = 0x8B69, kGLMat4x3 = 0x8B6A,
};

// A uniform's shape: 0 float, 1 signed (and boolean), 2 unsigned; columns and rows (a vector
// is one column of its components). False for types a uniform cannot be set as.
inline bool Shape(int type, int& kind, int& columns, int& rows)
{
    kind = 0;
    columns = rows = 1;
    switch (type)
    {
    case kGLFloat: return true;
    case kGLFloatVec2: rows = 2; return true;
    case kGLFloatVec3: rows = 3; return true;
    case kGLFloatVec4: rows = 4; return true;
    case kGLInt: case kGLBool: kind = 1; return true;
    case kGLIntVec2: case kGLBoolVec2: kind = 1; rows = 2; return true;
    case kGLIntVec3: case kGLBoolVec3: kind = 1; rows = 3; return true;
    case kGLIntVec4: case kGLBoolVec4: kind = 1; rows = 4; return true;
    case kGLUInt: kind = 2; return true;
    case kGLUIntVec2: kind = 2; rows = 2; return true;
    case kGLUIntVec3: kind = 2; rows = 3; return true;
    case kGLUIntVec4: kind = 2; rows = 4; return true;
    case kGLMat2: columns = rows = 2; return true;
    case kGLMat3: columns = rows = 3; return true;
    case kGLMat4: columns = rows = 4; return true;
    case kGLMat2x3: columns = 2; rows = 3; return true;
    case kGLMat2x4: columns = 2; rows = 4; return true;
    case kGLMat3x2: columns = 3; rows = 2; return true;
    case kGLMat3x4: columns = 3; rows = 4; return true;
    case kGLMat4x2: columns = 4; rows = 2; return true;
    case kGLMat4x3: columns = 4; rows = 3; return true;
    default: return false;
    }
}
} // namespace ComputeUniform
