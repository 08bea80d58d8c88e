// One parse of shader text into a ParserShader. Each call owns its scanner, state stack and
// result, so parses may nest (a shader built while another is being parsed) or run on
// different threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Shaders/Quarnelle/ParserTypes.h"

namespace Quarnelle
{
class ShaderErrors;

// What the parse's token-text arena saw, for tests and memory reports.
struct TokenArenaStats
{
    size_t peakBytes = 0;          // most token text live at once inside the block
    size_t peakOverflowBytes = 0;  // most token text that did not fit the block
    int liveAtEnd = 0;             // strings inside the block not handed back by the end
    size_t overflowAtEnd = 0;      // overflow bytes not handed back by the end
};

struct ParseOptions
{
    // Renderer kind of the device, for the platform filter of named SubProgram blocks.
    int rendererKind = -1;
    // The device's shader-platform names ("gles ", "gles3 ", "glcore ").
    std::vector<std::string> platformNames;
    // Filled when the parse ends, when given.
    TokenArenaStats* arenaStats = nullptr;
};

// Null when the text does not follow the grammar; errors and warnings stay in errors either way.
// shaderParsedName, when given, receives the name the text declares, also when a later part of
// the text fails (empty when the text fails before its name).
std::unique_ptr<ParserShader> ParseShaderText(const char* text, size_t length, const ParseOptions& options,
                                              ShaderErrors& errors, std::string* shaderParsedName = nullptr);
} // namespace Quarnelle
