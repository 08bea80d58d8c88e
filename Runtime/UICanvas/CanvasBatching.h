// The canvas batch builder and the batch jobs of one canvas rebuild.
//
//   GenerateBatches (main thread)
//     fill ranges (parallel) -> combine -> sort (SortBatchInstructions) -> build (BuildCanvasBatches)
//     -> geometry command (the device writes the vertices and indices into the canvas buffers)
//
// The jobs touch only their arguments and the canvas's batch data; the main thread waits with
// CanvasBatchData::WaitForJobs before it reads or rebuilds the batch data.
#pragma once

#include "Runtime/UICanvas/CanvasBatchTypes.h"

namespace UI
{
// Gives every instruction a depth with the overlap grid and writes the instructions to output in
// (depth, material, texture (unsigned), position) order. cellSize below 1 is taken as 1.
void SortBatchInstructions(const BatchInstruction* instructions, int count, BatchInstruction* output, int cellSize);

// Appends batches and draw calls for the sorted instructions, fills one vertex source per
// instruction and stores the bounds of everything drawn. The caller has emptied `batches`, set
// `drawCallsUsed` to 0 and reset `bounds`. (r, g, b, a) is the canvas colour in 0..1.
void BuildCanvasBatches(CanvasBatchData& batchData, const BatchInstruction* sorted, BatchVertexSource* vertexSources, int count,
                        float r, float g, float b, float a);

// One record of the fill: instruction I's submesh k, with the visibility verdict.
void FillBatchInstruction(BatchInstruction& record, const CanvasInstruction& instruction, int k, bool screenSpace);

// Rebuilds the canvas's batches from its instructions: returns at once, the results appear when
// the jobs and the geometry command are done. The instructions and their meshes must stay
// unchanged until WaitForJobs. alpha is the canvas's inherited alpha (0 builds nothing).
void GenerateBatches(CanvasBatchData& batchData, int instructionCount, const CanvasInstruction* instructions, uint32_t totalVertices,
                     uint32_t totalIndices, const CanvasUpdateSettings& settings, float alpha);

// Gamma to linear as the canvas colour maths does it (exactly 1 at 1, a power of 2.2 above).
float CanvasGammaToLinear(float x);
// Each channel clamped to 0..1, times 255, plus 0.5, truncated.
Color32 CanvasToColor32(float r, float g, float b, float a);
} // namespace UI
