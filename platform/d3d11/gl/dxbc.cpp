/*
 * Turns Direct3D shader bytecode into SPIR-V for OpenGL, refusing input that does not hold
 * together before the vkd3d library sees it. The container's size, checksum and chunk bounds are
 * tested first, then its signatures and program. After that the library runs twice over the same
 * bytes: a scan lists the registers in use, and a compile receives bindings built from that list.
 * Chunks and library inputs point into the caller's bytes, which must stay alive for the whole
 * call.
 */
#include "platform/d3d11/gl/dxbc.h"

#include "platform/d3d11/gl/dxbc_check.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <vkd3d_shader.h>

namespace d3d11::gl {

namespace {

// One MD5 step over 64 bytes: four rounds of 16 operations, each with its own mixing function and
// word order, whose result is added to the running state. Additions wrap at 32 bits, as the
// algorithm requires.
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
            // Each round visits all 16 words in another order: here i = 16 reads word 1 and i = 17
            // word 6.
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
        // Rotates left; the shifts in r run from 4 to 23, so neither shift reaches 32, which would
        // be undefined.
        b = b + ((sum << r[i]) | (sum >> (32 - r[i])));
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Copies the bytes because chunk offsets need not be aligned to 4. The value comes in the
// machine's byte order, and the caller must have checked that 4 bytes are there.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One chunk of a whole container.
struct Chunk {
    // Points past the chunk's 8-byte header (tag and size) into the container; nothing is owned.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The container's chunks when it holds together: its size field, its
// checksum, every chunk inside it.
bool ReadContainer(const uint8_t* p, size_t length, std::vector<std::pair<std::string, Chunk>>* chunks)
{
    // The fixed header is 32 bytes: tag at 0, checksum at 4, total size at 24, chunk count at 28.
    // The length test must come first, since the later ones read those fields.
    if (length < 32 || length > 0x7FFFFFFF || std::memcmp(p, "DXBC", 4) != 0 || U32(p + 24) != length)
        return false;
    uint32_t sum[4];
    Dxbc_Checksum(p, length, sum);
    if (std::memcmp(sum, p + 4, 16) != 0) return false;
    const uint32_t count = U32(p + 28);
    // The offset table has 4 bytes per chunk and must fit behind the header: 40 bytes allow at
    // most 2 chunks. Dividing avoids the overflow that multiplying a huge count could bring.
    if (count > (length - 32) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32(p + 32 + 4 * i);
        // The order matters: length - at would wrap round if the offset lay beyond the end.
        if (at > length || length - at < 8) return false;
        const uint32_t size = U32(p + at + 4);
        // Compared by subtraction, so a huge size cannot overflow a sum. With 60 bytes and a chunk
        // at 36, at most 16 bytes of contents fit.
        if (size > length - at - 8) return false;
        chunks->push_back({std::string(reinterpret_cast<const char*>(p + at), 4), Chunk{p + at + 8, size}});
    }
    return true;
}

} // namespace

// Looks at the tag alone, so a true answer does not mean that the container will translate.
bool Dxbc_IsContainer(const void* data, size_t length)
{
    return data && length >= 4 && std::memcmp(data, "DXBC", 4) == 0;
}

// MD5 with its own padding of the last block, so a stock MD5 gives another result. The length must
// be at least 20, or the subtraction below wraps.
void Dxbc_Checksum(const uint8_t* container, size_t length, uint32_t out[4])
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // The tag and the stored checksum itself are left out of the sum.
    const uint8_t* data = container + 20;
    const size_t size = length - 20;
    const uint32_t bits = static_cast<uint32_t>(size * 8);
    // Twice the byte count with the low bit set: 100 bytes give bits = 800 and 201 here.
    const uint32_t bitsPart2 = (bits >> 2) | 1;
    const size_t full = size / 64 * 64;
    uint32_t x[16];
    for (size_t at = 0; at < full; at += 64) {
        std::memcpy(x, data + at, 64);
        Md5Block(state, x);
    }
    const size_t left = size - full;
    uint8_t block[64] = {};
    // From 56 bytes on, the rest and its 0x80 mark fill a block of their own, and the two length
    // words go into a further block, first and last, with zeros between.
    if (left >= 56) {
        std::memcpy(block, data + full, left);
        block[left] = 0x80;
        std::memcpy(x, block, 64);
        Md5Block(state, x);
        std::memset(x, 0, sizeof x);
        x[0] = bits;
        x[15] = bitsPart2;
    } else {
        // The bit count goes before the data here. At most 55 bytes are left, so the mark lands at
        // byte 59 at the latest, just before the closing word at 60.
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 4, data + full, left);
        block[4 + left] = 0x80;
        std::memcpy(block + 60, &bitsPart2, 4);
        std::memcpy(x, block, 64);
    }
    Md5Block(state, x);
    std::memcpy(out, state, 16);
}

void Dxbc_QuietLibraryLog()
{
    // Without overwriting: a level the user asked for stays.
    setenv("VKD3D_SHADER_DEBUG", "none", 0);
}

// The result is to be used only on true: a failure after the signature checks leaves the names
// filled in but no SPIR-V.
bool Dxbc_ToSpirv(const void* data, size_t length, bool pixel, DxbcTranslation* out)
{
    static std::once_flag quiet;
    std::call_once(quiet, Dxbc_QuietLibraryLog);
    *out = DxbcTranslation{};
    const auto* p = static_cast<const uint8_t*>(data);
    std::vector<std::pair<std::string, Chunk>> chunks;
    if (!data || !ReadContainer(p, length, &chunks)) return false;
    // One program and at most one signature of each side, of the kinds
    // checked here: the library would read others, or another of two.
    const Chunk* program = nullptr;
    // Index 0 is the input side and 1 the output side, as in the loops over side below.
    const Chunk* signatures[2] = {};
    for (const auto& [tag, chunk] : chunks) {
        const Chunk** slot = tag == "SHDR" || tag == "SHEX" ? &program
                             : tag == "ISGN"                ? &signatures[0]
                             : tag == "OSGN"                ? &signatures[1]
                                                            : nullptr;
        if (tag == "ISG1" || tag == "OSG1" || tag == "OSG5" || tag == "PCSG" || tag == "PSG1") return false;
        if (!slot) continue;
        // A second chunk for the same slot refuses the shader; SHDR and SHEX share one, so having
        // both is refused too.
        if (*slot) return false;
        *slot = &chunk;
    }
    if (!program) return false;
    std::vector<DxbcSignatureElement> elements[2];
    for (int side = 0; side < 2; ++side)
        if (signatures[side] && !Dxbc_ReadSignature(signatures[side]->data, signatures[side]->size, side == 1, pixel,
                                                    &elements[side]))
            return false;
    // A side without a signature chunk passes an empty list here.
    if (!Dxbc_CheckProgram(program->data, program->size, pixel, elements[0], elements[1])) return false;
    // System values are the stage's built-in variables, not named ones.
    for (int side = 0; side < 2; ++side)
        for (const DxbcSignatureElement& e : elements[side])
            if (e.systemValue == 0)
                (side == 0 ? out->inputNames : out->outputNames)
                    .emplace_back(e.reg, e.semantic + std::to_string(e.semanticIndex));

    vkd3d_shader_code code{data, length};
    char* messages = nullptr;
    // The registers the shader reads keep their numbers as bindings.
    vkd3d_shader_scan_descriptor_info scan{};
    scan.type = VKD3D_SHADER_STRUCTURE_TYPE_SCAN_DESCRIPTOR_INFO;
    vkd3d_shader_compile_info info{};
    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    // The scan writes its findings into the structure chained here.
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
            // Set 0, the register's number as binding, one descriptor: constant buffer register 3
            // becomes binding 3.
            b.binding = {0, d.register_index, 1};
            bindings.push_back(b);
        } else if (d.type == VKD3D_SHADER_DESCRIPTOR_TYPE_SRV) {
            textures.push_back(d.register_index);
        } else if (d.type == VKD3D_SHADER_DESCRIPTOR_TYPE_SAMPLER) {
            samplers.push_back(d.register_index);
        }
    }
    // The descriptor list belongs to the scan, so it is freed only after the registers have been
    // copied out.
    vkd3d_shader_free_scan_descriptor_info(&scan);
    std::vector<vkd3d_shader_combined_resource_sampler> combined;
    // The scan lists textures and samplers separately, not which go together, so each texture is
    // paired with each sampler. Texture 1 with samplers 0 and 2 gives two entries, both at binding
    // 1.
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
    // The library gets bare pointers into the vectors, which must not change until the compile is
    // done.
    interface.bindings = bindings.data();
    interface.binding_count = static_cast<unsigned>(bindings.size());
    interface.combined_samplers = combined.data();
    interface.combined_sampler_count = static_cast<unsigned>(combined.size());
    vkd3d_shader_spirv_target_info target{};
    target.type = VKD3D_SHADER_STRUCTURE_TYPE_SPIRV_TARGET_INFO;
    target.next = &interface;
    target.environment = VKD3D_SHADER_SPIRV_ENVIRONMENT_OPENGL_4_5;
    // Replaces the scan in the chain: the compile reads the target and, through it, the bindings.
    info.next = &target;
    vkd3d_shader_code spirv{};
    const int result = vkd3d_shader_compile(&info, &spirv, &messages);
    vkd3d_shader_free_messages(messages);
    if (result != 0) return false;
    // The library counts bytes, the result 32-bit words: 400 bytes become 100 words.
    out->spirv.resize(spirv.size / 4);
    std::memcpy(out->spirv.data(), spirv.code, out->spirv.size() * 4);
    vkd3d_shader_free_shader_code(&spirv);
    return !out->spirv.empty();
}

} // namespace d3d11::gl
