#pragma once
// interim: replaced by the shader code (`Shader_Load`, `ShaderCompileErrors`);
// only what a shader compilation error report reads.

// The shader being made current when its compile error is reported, and
// whether the error belongs to its fragment shader.
extern const char* Shader_CurrentName;
extern bool Shader_FragmentError;
