#include "runner/graphics/shader_errors.h"

// interim: replaced by the shader code.
const char* Shader_CurrentName = "";
bool Shader_FragmentError = false;
