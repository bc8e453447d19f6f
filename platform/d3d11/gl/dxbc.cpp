#include "platform/d3d11/gl/dxbc.h"

#include <algorithm>
#include <cstring>

#include <vkd3d_shader.h>

namespace d3d11::gl {

namespace {

void Md5Block(uint32_t state[4], const uint32_t x[16])
{
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22,
                              5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20,
                              4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                              6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        const uint32_t sum = a + f + k[i] + x[g];
        b = b + ((sum << r[i]) | (sum >> (32 - r[i])));
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One chunk of a whole container.
struct Chunk {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The container's chunks when it holds together: its size field, its
// checksum, every chunk inside it.
bool ReadContainer(const uint8_t* p, size_t length, std::vector<std::pair<std::string, Chunk>>* chunks)
{
    if (length < 32 || length > 0x7FFFFFFF || std::memcmp(p, "DXBC", 4) != 0 || U32(p + 24) != length)
        return false;
    uint32_t sum[4];
    Dxbc_Checksum(p, length, sum);
    if (std::memcmp(sum, p + 4, 16) != 0) return false;
    const uint32_t count = U32(p + 28);
    if (count > (length - 32) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32(p + 32 + 4 * i);
        if (at > length || length - at < 8) return false;
        const uint32_t size = U32(p + at + 4);
        if (size > length - at - 8) return false;
        chunks->push_back({std::string(reinterpret_cast<const char*>(p + at), 4), Chunk{p + at + 8, size}});
    }
    return true;
}

// The names of a signature chunk's elements by register; false when an
// element or its name lies outside the chunk.
bool SignatureNames(const Chunk& c, std::vector<std::pair<uint32_t, std::string>>* out)
{
    if (c.size < 8) return false;
    const uint32_t count = U32(c.data), first = U32(c.data + 4);
    if (first > c.size || count > (c.size - first) / 24) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = c.data + first + 24 * i;
        const uint32_t nameAt = U32(e);
        if (nameAt >= c.size || !std::memchr(c.data + nameAt, 0, c.size - nameAt)) return false;
        // System values are the stage's built-in variables, not named ones.
        if (U32(e + 8) != 0) continue;
        out->emplace_back(U32(e + 16),
                          std::string(reinterpret_cast<const char*>(c.data + nameAt)) + std::to_string(U32(e + 4)));
    }
    return true;
}

// Declarations (their words after the opcode are not all operands): the
// shader-model-4 ones, the hull shader's phases and the shader-model-5 ones.
bool IsDeclaration(uint32_t opcode)
{
    return (opcode >= 0x58 && opcode <= 0x6A) || (opcode >= 0x71 && opcode <= 0x74) ||
           (opcode >= 0x8F && opcode <= 0xA3) || opcode == 0xCE;
}

// One operand from word *at of an instruction that ends before word end,
// and the operands of its relative indices; false when it runs past the
// instruction or names a temporary register at or past `temps`.
bool ReadOperand(const Chunk& c, uint32_t* at, uint32_t end, uint32_t temps, int depth)
{
    if (*at >= end || depth > 8) return false;
    const uint32_t token = U32(c.data + 4 * (*at)++);
    const uint32_t type = (token >> 12) & 0xFF;
    const uint32_t components = token & 3;
    // The format has operand types 0 to 40 (the cycle counter); the library
    // takes others for what they are not.
    if (type > 40) return false;
    for (bool extended = (token >> 31) != 0; extended;) {
        if (*at >= end) return false;
        extended = (U32(c.data + 4 * (*at)++) >> 31) != 0;
    }
    if (type == 4 || type == 5) {  // immediate 32- and 64-bit values
        *at += components == 2 ? 4 : (type == 4 ? 1 : 2);
        return *at <= end;
    }
    const uint32_t dimensions = (token >> 20) & 3;
    for (uint32_t d = 0; d < dimensions; ++d) {
        const uint32_t representation = (token >> (22 + 3 * d)) & 7;
        if (representation > 4) return false;
        uint32_t index = 0;
        if (representation == 0 || representation == 3) {
            if (*at >= end) return false;
            index = U32(c.data + 4 * (*at)++);
        } else if (representation == 1 || representation == 4) {
            *at += 2;
            if (*at > end) return false;
            if (type == 0) return false;
        }
        if (representation >= 2 && !ReadOperand(c, at, end, temps, depth + 1)) return false;
        // A temporary register is named by an immediate index alone.
        if (type == 0 && d == 0 && (representation != 0 || index >= temps)) return false;
    }
    return true;
}

// vkd3d-shader takes on trust that every temporary register an instruction
// names was declared (a damaged shader's stops the process): the shader
// chunk's instructions are walked and each operand checked first. False also
// for an instruction that runs past the chunk.
bool TemporariesDeclared(const Chunk& c)
{
    if (c.size < 8) return false;
    const uint32_t words = c.size / 4;
    const uint32_t length = std::min(U32(c.data + 4), words);
    uint32_t temps = 0;
    for (uint32_t i = 2; i < length;) {
        const uint32_t token = U32(c.data + 4 * i);
        const uint32_t opcode = token & 0x7FF;
        uint32_t size = (token >> 24) & 0x7F;
        if (opcode == 0x35) {  // custom data: its length follows
            if (i + 1 >= length) return false;
            size = U32(c.data + 4 * (i + 1));
        }
        if (size == 0 || size > length - i) return false;
        const uint32_t end = i + size;
        if (opcode == 0x68) {  // dcl_temps
            if (size < 2) return false;
            temps = U32(c.data + 4 * (i + 1));
        } else if (opcode != 0x35 && !IsDeclaration(opcode)) {
            uint32_t at = i + 1;
            for (bool extended = (token >> 31) != 0; extended;) {
                if (at >= end) return false;
                extended = (U32(c.data + 4 * at++) >> 31) != 0;
            }
            if (opcode == 0x89) ++at;  // an interface call's call site
            while (at < end)
                if (!ReadOperand(c, &at, end, temps, 0)) return false;
        }
        i = end;
    }
    return true;
}

} // namespace

bool Dxbc_IsContainer(const void* data, size_t length)
{
    return data && length >= 4 && std::memcmp(data, "DXBC", 4) == 0;
}

void Dxbc_Checksum(const uint8_t* container, size_t length, uint32_t out[4])
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const uint8_t* data = container + 20;
    const size_t size = length - 20;
    const uint32_t bits = static_cast<uint32_t>(size * 8);
    const uint32_t bitsPart2 = (bits >> 2) | 1;
    const size_t full = size / 64 * 64;
    uint32_t x[16];
    for (size_t at = 0; at < full; at += 64) {
        std::memcpy(x, data + at, 64);
        Md5Block(state, x);
    }
    const size_t left = size - full;
    uint8_t block[64] = {};
    if (left >= 56) {
        std::memcpy(block, data + full, left);
        block[left] = 0x80;
        std::memcpy(x, block, 64);
        Md5Block(state, x);
        std::memset(x, 0, sizeof x);
        x[0] = bits;
        x[15] = bitsPart2;
    } else {
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 4, data + full, left);
        block[4 + left] = 0x80;
        std::memcpy(block + 60, &bitsPart2, 4);
        std::memcpy(x, block, 64);
    }
    Md5Block(state, x);
    std::memcpy(out, state, 16);
}

bool Dxbc_ToSpirv(const void* data, size_t length, DxbcTranslation* out)
{
    *out = DxbcTranslation{};
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<std::pair<std::string, Chunk>> chunks;
    if (!data || !ReadContainer(p, length, &chunks)) return false;
    bool shader = false;
    for (const auto& [tag, chunk] : chunks) {
        if (tag == "SHDR" || tag == "SHEX") {
            if (!TemporariesDeclared(chunk)) return false;
            shader = true;
        }
        if (tag == "OSGN" && !SignatureNames(chunk, &out->outputNames)) return false;
    }
    if (!shader) return false;

    vkd3d_shader_code code{data, length};
    char* messages = nullptr;
    vkd3d_shader_signature signature{};
    if (vkd3d_shader_parse_input_signature(&code, &signature, &messages) != 0) {
        vkd3d_shader_free_messages(messages);
        return false;
    }
    vkd3d_shader_free_messages(messages);
    for (unsigned i = 0; i < signature.element_count; ++i) {
        const vkd3d_shader_signature_element& e = signature.elements[i];
        if (e.sysval_semantic != VKD3D_SHADER_SV_NONE) continue;
        out->inputNames.emplace_back(e.register_index, std::string(e.semantic_name) + std::to_string(e.semantic_index));
    }
    vkd3d_shader_free_shader_signature(&signature);

    // The registers the shader reads keep their numbers as bindings.
    vkd3d_shader_scan_descriptor_info scan{};
    scan.type = VKD3D_SHADER_STRUCTURE_TYPE_SCAN_DESCRIPTOR_INFO;
    vkd3d_shader_compile_info info{};
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &scan;
    info.source = code;
    info.source_type = VKD3D_SHADER_SOURCE_DXBC_TPF;
    info.target_type = VKD3D_SHADER_TARGET_SPIRV_BINARY;
    info.log_level = VKD3D_SHADER_LOG_NONE;
    if (vkd3d_shader_scan(&info, &messages) != 0) {
        vkd3d_shader_free_messages(messages);
        return false;
    }
    vkd3d_shader_free_messages(messages);
    std::vector<vkd3d_shader_resource_binding> bindings;
    std::vector<unsigned> textures, samplers;
    for (unsigned i = 0; i < scan.descriptor_count; ++i) {
        const vkd3d_shader_descriptor_info& d = scan.descriptors[i];
        if (d.type == VKD3D_SHADER_DESCRIPTOR_TYPE_CBV) {
            vkd3d_shader_resource_binding b{};
            b.type = d.type;
            b.register_space = d.register_space;
            b.register_index = d.register_index;
            b.shader_visibility = VKD3D_SHADER_VISIBILITY_ALL;
            b.flags = VKD3D_SHADER_BINDING_FLAG_BUFFER;
            b.binding = {0, d.register_index, 1};
            bindings.push_back(b);
        } else if (d.type == VKD3D_SHADER_DESCRIPTOR_TYPE_SRV) {
            textures.push_back(d.register_index);
        } else if (d.type == VKD3D_SHADER_DESCRIPTOR_TYPE_SAMPLER) {
            samplers.push_back(d.register_index);
        }
    }
    vkd3d_shader_free_scan_descriptor_info(&scan);
    std::vector<vkd3d_shader_combined_resource_sampler> combined;
    for (unsigned t : textures)
        for (unsigned s : samplers) {
            vkd3d_shader_combined_resource_sampler c{};
            c.resource_index = t;
            c.sampler_index = s;
            c.shader_visibility = VKD3D_SHADER_VISIBILITY_ALL;
            c.flags = VKD3D_SHADER_BINDING_FLAG_IMAGE;
            c.binding = {0, t, 1};
            combined.push_back(c);
        }
    vkd3d_shader_interface_info interface{};
    interface.type = VKD3D_SHADER_STRUCTURE_TYPE_INTERFACE_INFO;
    interface.bindings = bindings.data();
    interface.binding_count = static_cast<unsigned>(bindings.size());
    interface.combined_samplers = combined.data();
    interface.combined_sampler_count = static_cast<unsigned>(combined.size());
    vkd3d_shader_spirv_target_info target{};
    target.type = VKD3D_SHADER_STRUCTURE_TYPE_SPIRV_TARGET_INFO;
    target.next = &interface;
    target.environment = VKD3D_SHADER_SPIRV_ENVIRONMENT_OPENGL_4_5;
    info.next = &target;
    vkd3d_shader_code spirv{};
    const int result = vkd3d_shader_compile(&info, &spirv, &messages);
    vkd3d_shader_free_messages(messages);
    if (result != 0) return false;
    out->spirv.resize(spirv.size / 4);
    std::memcpy(out->spirv.data(), spirv.code, out->spirv.size() * 4);
    vkd3d_shader_free_shader_code(&spirv);
    return !out->spirv.empty();
}

} // namespace d3d11::gl
