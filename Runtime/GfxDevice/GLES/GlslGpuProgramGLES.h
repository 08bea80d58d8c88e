// GLSL programs of the OpenGL ES device (one GL program holding every stage). Light header:
// the factory is what the program code outside GLES/ needs.
#pragma once

#include <string>

class GpuProgram;
class GpuProgramParameters;

// Compiles and links the stages of source ("#ifdef VERTEX" / "#ifdef FRAGMENT" blocks plus the
// common text) on the current GL dispatch and reflects its inputs into params. The program is
// marked unsupported when compilation, linking or a platform limit fails.
GpuProgram* CreateGlslGpuProgramGLES(int programType, const std::string& source, GpuProgramParameters* params);
