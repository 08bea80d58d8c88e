// Built-in shader parameter names: values that shaders read without a material, filled by the
// device from its own state (per-object matrices before each draw).
#pragma once

enum BuiltinPerObjectMatrix
{
    kBuiltinMatrixMVP = 0,          // "glstate_matrix_mvp"
    kBuiltinMatrixMV = 1,           // "glstate_matrix_modelview0"
    kBuiltinMatrixObjectToWorld = 2,// "_Object2World"
    kBuiltinMatrixWorldToObject = 3,// "_World2Object"
    kBuiltinMatrixTransposeMV = 4,  // "glstate_matrix_transpose_modelview0"
    kBuiltinMatrixInvTransMV = 5,   // "glstate_matrix_invtrans_modelview0"
    kBuiltinPerObjectMatrixCount = 6
};

const char* GetBuiltinPerObjectMatrixName(int index);
// Index of a per-object matrix name, -1 when the name is not one.
int FindBuiltinPerObjectMatrix(const char* name);
