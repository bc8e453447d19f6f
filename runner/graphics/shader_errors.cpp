#include "runner/graphics/shader_errors.h"

// interim: replaced by the shader code (`Shader_Load`).
const char* Shader_CurrentName = "";
bool Shader_FragmentError = false;
