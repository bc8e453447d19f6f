/*
 * Assembles Direct3D shader containers in memory, token by token, and hands each back as a byte
 * vector. The shader builders lay out instruction tokens, patch the token count into word 1, and
 * pass the code with its signature chunks to DxbcContainer, which writes the header and offset
 * table and then fills in size and checksum. DxbcIntegerInstruction and DxbcAddToResult make token
 * runs that DxbcIntegerPixelShader splices between its own opening and tail. The checksum covers
 * the bytes after itself, so a later change to them needs it computed again, as
 * DxbcWithProgramWord does.
 */
#include "tools/gamedata/dxbc_shader.h"

#include <cstring>

namespace gamedata {

namespace {

// Appends the four bytes of v as they lie in memory, which on a little-endian machine is the
// container's byte order. Copying with memcpy keeps this valid at offsets that are not multiples
// of four.
void Put(std::vector<uint8_t>& out, uint32_t v)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}

// One MD5 compression step: 64 rounds mix the 16 words of x into a working copy of state, which is
// then added back. Padding is left to DxbcChecksum, so x has to be a finished block.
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
    static const int r[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f = 0;
        int g = 0;
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        // The four words move on by one place each round: d's old value waits in t for a, and only
        // b receives the mixed sum.
        const uint32_t t = d;
        d = c;
        c = b;
        const uint32_t sum = a + f + k[i] + x[g];
        const int s = r[round][i % 4];
        // A left rotation by s. The table holds 4 to 23, so neither shift reaches 0 or 32, where
        // the right shift would be undefined.
        b = b + ((sum << s) | (sum >> (32 - s)));
        a = t;
    }
    // Adding to the incoming state instead of replacing it chains the blocks, so the order in
    // which they are fed counts.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

// Hashes the container from byte 20 on, leaving out the four-byte tag and the 16 checksum bytes,
// and writes four words to out. The length must be at least 20, since the subtraction is unsigned.
void DxbcChecksum(const uint8_t* container, size_t length, uint32_t out[4])
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const uint8_t* data = container + 20;
    const size_t size = length - 20;
    const uint32_t bits = static_cast<uint32_t>(size * 8);
    // For 100 bytes of data, bits is 800 and this word is 200 | 1 = 201.
    const uint32_t bitsPart2 = (bits >> 2) | 1;
    const size_t full = size / 64 * 64;
    uint32_t x[16];
    for (size_t at = 0; at < full; at += 64) {
        std::memcpy(x, data + at, 64);
        Md5Block(state, x);
    }
    const size_t left = size - full;
    uint8_t block[64] = {};
    // The last block has to hold the remaining data, a 0x80 marker and two length words, so at
    // most 55 bytes fit. From 56 up the marker closes one block and the length words go into a
    // further one.
    if (left >= 56) {
        std::memcpy(block, data + full, left);
        block[left] = 0x80;
        std::memcpy(x, block, 64);
        Md5Block(state, x);
        // The extra block carries nothing but the two length words, so the data of the block
        // before has to be cleared out of x.
        std::memset(x, 0, sizeof x);
        x[0] = bits;
        x[15] = bitsPart2;
    } else {
        // Here the bit count leads the block and pushes the data four bytes on, where standard MD5
        // puts a 64-bit length at the end. An ordinary MD5 routine therefore gives another result.
        std::memcpy(block, &bits, 4);
        std::memcpy(block + 4, data + full, left);
        block[4 + left] = 0x80;
        std::memcpy(block + 60, &bitsPart2, 4);
        std::memcpy(x, block, 64);
    }
    Md5Block(state, x);
    std::memcpy(out, state, 16);
}

// Lays out a count, the offset of the records (8), one 24-byte record per element and then the
// zero-ended names. Name offsets count from the start of this body and are worked out before the
// names are written: with two elements the first name lies at 8 + 48 = 56, and after SV_POSITION
// (11 characters and its zero) the next is at 68.
std::vector<uint8_t> DxbcSignature(const std::vector<DxbcSignatureElement>& elements)
{
    std::vector<uint8_t> out;
    Put(out, static_cast<uint32_t>(elements.size()));
    Put(out, 8);
    uint32_t nameAt = 8 + 24 * static_cast<uint32_t>(elements.size());
    for (const DxbcSignatureElement& e : elements) {
        Put(out, nameAt);
        nameAt += static_cast<uint32_t>(e.semantic.size() + 1);
        Put(out, e.index);
        Put(out, e.systemValue);
        Put(out, 3);  // 32-bit float components
        Put(out, e.reg);
        // Two mask bytes and two zeros make up the record's last word, which keeps the stride at
        // the 24 bytes that nameAt counts on.
        out.push_back(e.mask);
        out.push_back(e.used);
        out.push_back(0);
        out.push_back(0);
    }
    for (const DxbcSignatureElement& e : elements) {
        out.insert(out.end(), e.semantic.begin(), e.semantic.end());
        out.push_back(0);
    }
    while (out.size() % 4 != 0) out.push_back(0xAB);
    return out;
}

// Writes a 32-byte header (tag, checksum, version, total size, chunk count), then a table of one
// offset per chunk, then the chunks. Offsets count from the start of the container: with three
// chunks the first one begins at 32 + 12 = 44.
std::vector<uint8_t> DxbcContainer(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> out(20, 0);
    std::memcpy(out.data(), "DXBC", 4);
    Put(out, 1);  // container version
    Put(out, 0);  // total size, below
    Put(out, static_cast<uint32_t>(chunks.size()));
    const size_t table = out.size();
    // Room for the table is taken before the chunks are appended, because each offset is known
    // only when its chunk is reached.
    out.resize(table + 4 * chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        const uint32_t at = static_cast<uint32_t>(out.size());
        std::memcpy(out.data() + table + 4 * i, &at, 4);
        // Exactly four characters of the tag are copied, so a tag must have at least four.
        out.insert(out.end(), chunks[i].first.begin(), chunks[i].first.begin() + 4);
        Put(out, static_cast<uint32_t>(chunks[i].second.size()));
        out.insert(out.end(), chunks[i].second.begin(), chunks[i].second.end());
    }
    const uint32_t size = static_cast<uint32_t>(out.size());
    // The size lies inside the hashed range and so has to be in place before the checksum is
    // taken.
    std::memcpy(out.data() + 24, &size, 4);
    uint32_t sum[4];
    DxbcChecksum(out.data(), out.size(), sum);
    std::memcpy(out.data() + 4, sum, 16);
    return out;
}

std::vector<uint8_t> DxbcTintPixelShader()
{
    // Instruction tokens: the opcode in bits 0-10, the instruction's length
    // in tokens in bits 24-30; operand tokens carry the component count
    // (bits 0-1), the selection mode (2-3: 0 mask, 1 swizzle), the mask or
    // swizzle (4-11), the register file (12-19) and the index count (20-21).
    std::vector<uint32_t> t = {
        0x00000040, 0,                                    // ps_4_0, length in tokens (below)
        0x04000059, 0x00208E46, 0, 1,                     // dcl_constantbuffer cb0[1], immediateIndexed
        0x0300005A, 0x00106000, 0,                        // dcl_sampler s0, mode_default
        0x04001858, 0x00107000, 0, 0x00005555,            // dcl_resource_texture2d (float x4) t0
        0x03001062, 0x00101032, 1,                        // dcl_input_ps linear v1.xy
        0x03000065, 0x001020F2, 0,                        // dcl_output o0.xyzw
        0x02000068, 1,                                    // dcl_temps 1
        0x09000045, 0x001000F2, 0, 0x00101046, 1,         // sample r0.xyzw, v1.xyxx,
        0x00107E46, 0, 0x00106000, 0,                     //        t0.xyzw, s0
        0x08000038, 0x001020F2, 0, 0x00100E46, 0,         // mul o0.xyzw, r0.xyzw,
        0x00208E46, 0, 0,                                 //     cb0[0].xyzw
        0x0100003E,                                       // ret
    };
    // The length counts every token, the version and the length itself included: 39 here.
    t[1] = static_cast<uint32_t>(t.size());
    std::vector<uint8_t> code(t.size() * 4);
    std::memcpy(code.data(), t.data(), code.size());
    // TEXCOORD1 sits in register 1, as in the dcl_input_ps above. Only it is marked as read (its
    // used mask is 0x3, the position's 0).
    return DxbcContainer({{"ISGN", DxbcSignature({{"SV_POSITION", 0, 1, 0, 0xF, 0}, {"TEXCOORD", 1, 0, 1, 0x3, 0x3}})},
                          {"OSGN", DxbcSignature({{"SV_TARGET", 0, 0, 0, 0xF, 0}})},
                          {"SHDR", std::move(code)}});
}

namespace {

// r0 with one component in the destination mask, or selected as a source.
uint32_t ResultMask(int component) { return 0x00100002u | (0x10u << component); }
// For component 2 this gives 0x0010002A: the selected component sits in bits 4-5, where a
// destination has its mask.
uint32_t ResultSelect(int component) { return 0x0010000Au | (uint32_t(component) << 4); }
constexpr uint32_t kImmediateScalar = 0x00004001;

} // namespace

// Token 0 is filled in last since the length depends on the operands: each one adds an operand
// token and a value token, so three operands make 3 + 6 = 9 tokens and put 9 in the top byte.
std::vector<uint32_t> DxbcIntegerInstruction(DxbcIntegerOp op, int component, const std::vector<uint32_t>& operands)
{
    std::vector<uint32_t> t = {0, ResultMask(component), 0};
    for (uint32_t value : operands) {
        t.push_back(kImmediateScalar);
        t.push_back(value);
    }
    t[0] = static_cast<uint32_t>(op) | static_cast<uint32_t>(t.size()) << 24;
    return t;
}

// The component is named twice, as a mask for the destination and as a selection for the source,
// so the other components of r0 stay as they are.
std::vector<uint32_t> DxbcAddToResult(int component, int32_t value)
{
    return {0x0700001E, ResultMask(component), 0, ResultSelect(component), 0, kImmediateScalar,
            static_cast<uint32_t>(value)};
}

std::vector<uint8_t> DxbcIntegerPixelShader(const std::vector<std::vector<uint32_t>>& instructions)
{
    std::vector<uint32_t> t = {
        0x00000050, 0,                      // ps_5_0, length in tokens (below)
        0x03000065, 0x001020F2, 0,          // dcl_output o0.xyzw
        0x02000068, 2,                      // dcl_temps 2
        0x08000036, 0x001000F2, 0,          // mov r0.xyzw, l(0, 0, 0, 0)
        0x00004002, 0, 0, 0, 0,
    };
    // The caller's tokens go in unchanged. r0 was set to zero above, so a component that no
    // instruction writes comes out as 0; r1 is used by the conversion below.
    for (const std::vector<uint32_t>& i : instructions) t.insert(t.end(), i.begin(), i.end());
    const float step = 1.0f / 255.0f;
    uint32_t scale;
    // The token stream holds a float's bit pattern, so the value is copied bytewise rather than
    // converted.
    std::memcpy(&scale, &step, 4);
    const std::vector<uint32_t> tail = {
        0x05000056, 0x00100072, 1, 0x00100246, 0,  // utof r1.xyz, r0.xyzx
        0x0A000038, 0x00102072, 0, 0x00100246, 1,  // mul o0.xyz, r1.xyzx,
        0x00004002, scale, scale, scale, scale,    //     l(1/255, 1/255, 1/255, 1/255)
        0x05000036, 0x00102082, 0, kImmediateScalar, 0x3F800000,  // mov o0.w, l(1.0)
        0x0100003E,                                // ret
    };
    t.insert(t.end(), tail.begin(), tail.end());
    t[1] = static_cast<uint32_t>(t.size());
    std::vector<uint8_t> code(t.size() * 4);
    std::memcpy(code.data(), t.data(), code.size());
    return DxbcContainer({{"ISGN", DxbcSignature({{"SV_POSITION", 0, 1, 0, 0xF, 0}})},
                          {"OSGN", DxbcSignature({{"SV_TARGET", 0, 0, 0, 0xF, 0}})},
                          {"SHEX", std::move(code)}});
}

// Each dp4 multiplies the position by one register of the matrix. With four registers to a matrix
// the fifth begins at 4 * 4 = 16, which is why cb0 is declared with 20.
std::vector<uint8_t> DxbcTintVertexShader()
{
    std::vector<uint32_t> t = {
        0x00010040, 0,                                    // vs_4_0, length in tokens (below)
        0x04000059, 0x00208E46, 0, 20,                    // dcl_constantbuffer cb0[20], immediateIndexed
        0x0300005F, 0x00101072, 0,                        // dcl_input v0.xyz
        0x0300005F, 0x00101032, 2,                        // dcl_input v2.xy
        0x04000067, 0x001020F2, 0, 1,                     // dcl_output_siv o0.xyzw, position
        0x03000065, 0x00102032, 1,                        // dcl_output o1.xy
        0x02000068, 1,                                    // dcl_temps 1
        0x05000036, 0x00100072, 0, 0x00101246, 0,         // mov r0.xyz, v0.xyzx
        0x05000036, 0x00100082, 0, 0x00004001, 0x3F800000,  // mov r0.w, l(1.0)
        0x08000011, 0x00102012, 0, 0x00100E46, 0, 0x00208E46, 0, 16,  // dp4 o0.x, r0.xyzw, cb0[16].xyzw
        0x08000011, 0x00102022, 0, 0x00100E46, 0, 0x00208E46, 0, 17,  // dp4 o0.y, r0.xyzw, cb0[17].xyzw
        0x08000011, 0x00102042, 0, 0x00100E46, 0, 0x00208E46, 0, 18,  // dp4 o0.z, r0.xyzw, cb0[18].xyzw
        0x08000011, 0x00102082, 0, 0x00100E46, 0, 0x00208E46, 0, 19,  // dp4 o0.w, r0.xyzw, cb0[19].xyzw
        0x05000036, 0x00102032, 1, 0x00101046, 2,         // mov o1.xy, v2.xyxx
        0x0100003E,                                       // ret
    };
    t[1] = static_cast<uint32_t>(t.size());
    std::vector<uint8_t> code(t.size() * 4);
    std::memcpy(code.data(), t.data(), code.size());
    // COLOR is listed with a used mask of 0 and holds register 1, which puts TEXCOORD in register
    // 2, the one its dcl_input names.
    return DxbcContainer({{"ISGN", DxbcSignature({{"POSITION", 0, 0, 0, 0x7, 0x7},
                                                  {"COLOR", 0, 0, 1, 0xF, 0},
                                                  {"TEXCOORD", 0, 0, 2, 0x3, 0x3}})},
                          {"OSGN", DxbcSignature({{"SV_POSITION", 0, 1, 0, 0xF, 0}, {"TEXCOORD", 1, 0, 1, 0x3, 0}})},
                          {"SHDR", std::move(code)}});
}

// Works on its own copy of the container and hands it back. The chunk is found through the offset
// table at byte 32, and the checksum comes last because the changed word lies in the hashed range.
std::vector<uint8_t> DxbcWithProgramWord(std::vector<uint8_t> container, size_t word, uint32_t value)
{
    uint32_t count = 0;
    std::memcpy(&count, container.data() + 28, 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        std::memcpy(&at, container.data() + 32 + 4 * i, 4);
        // The 8 skips the chunk's tag and size, so word 0 is the version token and word 1 the
        // length.
        if (std::memcmp(container.data() + at, "SHDR", 4) == 0) std::memcpy(container.data() + at + 8 + 4 * word, &value, 4);
    }
    uint32_t sum[4];
    DxbcChecksum(container.data(), container.size(), sum);
    std::memcpy(container.data() + 4, sum, 16);
    return container;
}

} // namespace gamedata
