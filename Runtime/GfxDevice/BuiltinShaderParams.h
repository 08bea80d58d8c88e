// Built-in shader parameters: values that shaders read by fixed names without a material, filled
// by the device from its own state. Four tables give each name its index (per-object matrices,
// matrices, vectors, textures); a few older names are aliases of existing indices. The lookups
// are built once at start-up and then only read, from any thread.
#pragma once

#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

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

// Indices of the matrices the device itself keeps up to date (the table has 17).
enum BuiltinMatrixParamIndex
{
    kShaderMatView = 0,             // "zavel_MatrixV"
    kShaderMatProj = 1,             // "glstate_matrix_projection" (the device projection)
    kShaderMatViewProj = 2,         // "zavel_MatrixVP"
    kShaderMatWorldToCamera = 3,
    kShaderMatCameraToWorld = 4,
    kShaderMatWorldToShadow = 5,
    kShaderMatCameraProjection = 15,
    kShaderMatCameraInvProjection = 16,
    kBuiltinMatrixCount = 17
};

// Indices of vectors named in device code (the table has 118).
enum BuiltinVectorParamIndex
{
    kShaderVecLightColor0 = 0,      // 8 light colours, then 8 positions, 8 spot directions, 8 attenuations
    kShaderVecLightPosition0 = 8,
    kShaderVecSpotDirection0 = 16,
    kShaderVecLightAtten0 = 24,
    kShaderVecWorldSpaceCameraPos = 36,
    kShaderVecProjectionParams = 38,
    kShaderVecScreenParams = 39,
    kShaderVecZBufferParams = 40,
    kShaderVecOrthoParams = 41,
    kShaderVecLODFade = 60,
    kShaderVecTime = 70,
    kBuiltinVectorCount = 118
};

const int kBuiltinTextureCount = 24;

// Name of an index, "" when out of range.
const char* GetBuiltinPerObjectMatrixName(int index);
const char* GetBuiltinMatrixName(int index);
const char* GetBuiltinVectorName(int index);
const char* GetBuiltinTextureName(int index);

// Name to index (aliases included); false when the name is not one of the table's.
bool FindBuiltinPerObjectMatrix(const char* name, int& index);
bool FindBuiltinVector(const char* name, int& index);
bool FindBuiltinMatrix(const char* name, int& index);
bool FindBuiltinTexture(const char* name, int& index);

// Builds the sorted lookup lists unless they exist (the shader system's start-up does it; the
// finders build them on first use too). Release frees them (tests, shutdown).
void InitBuiltinParamLookup();
void ReleaseBuiltinParamLookup();

// One built-in per-object matrix binding of a program: location (or byte offset in a constant
// buffer), row and column counts, and the constant buffer it lies in (-1 none).
struct BuiltinMatrixParam
{
    int32_t location = -1;
    uint16_t rows = 0, columns = 0;
    int32_t cbKey = -1;
};
const int kBuiltinMatrixParamCount = kBuiltinPerObjectMatrixCount;

// When name is a per-object matrix, writes its binding (bindings holds one per per-object matrix)
// and answers true; otherwise false, and the caller treats it as an ordinary property.
bool SetBuiltinMatrixParam(BuiltinMatrixParam* bindings, const char* name, int location, int rows, int columns, int cbKey);

// The current value of every built-in except the per-object matrices, in table order. A device
// owns one; a client device copies the real device's block whole.
struct BuiltinParamValues
{
    // Texture entry: texture id, a value, texture dimension code, a value.
    struct TextureRecord { int32_t textureID = 0, value1 = 0, dimension = 5, value2 = -1; };

    float vectors[kBuiltinVectorCount][4];
    Matrix4x4f matrices[kBuiltinMatrixCount];
    TextureRecord textures[kBuiltinTextureCount];

    BuiltinParamValues() { InitBuiltinParamValues(*this); }
    // Everything 0, the first component of the eight light positions 1, every texture (0, 0, 5, -1).
    static void InitBuiltinParamValues(BuiltinParamValues& values);
};
