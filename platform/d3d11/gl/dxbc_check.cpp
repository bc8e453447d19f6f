#include "platform/d3d11/gl/dxbc_check.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <map>

namespace d3d11::gl {

namespace {

uint32_t Word(const uint8_t* p, uint32_t index)
{
    uint32_t v;
    std::memcpy(&v, p + 4 * static_cast<size_t>(index), 4);
    return v;
}

// Register files (the operand token's bits 12-19) the two stages use.
enum RegisterFile : uint32_t {
    kTemp = 0x00,
    kInput = 0x01,
    kOutput = 0x02,
    kIndexableTemp = 0x03,
    kImmediate = 0x04,
    kSampler = 0x06,
    kResource = 0x07,
    kConstantBuffer = 0x08,
    kImmediateConstantBuffer = 0x09,
    kDepthOut = 0x0C,
    kNull = 0x0D,
    kSampleMaskOut = 0x0F,
    kCoverageIn = 0x23,
    kDepthOutGreaterEqual = 0x26,
    kDepthOutLessEqual = 0x27,
};

// The stages' limits: input and output registers, temporaries, constant
// buffer slots and their size in vectors, sampler and texture slots, render
// targets.
constexpr uint32_t kRegisters = 32;
constexpr uint32_t kMaxTemps = 4096;
constexpr uint32_t kConstantBufferSlots = 14;
constexpr uint32_t kMaxVectors = 4096;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kResourceSlots = 128;
constexpr uint32_t kRenderTargets = 8;

// How an instruction moves control.
enum class Flow : uint8_t {
    None, If, Else, EndIf, Loop, EndLoop, Switch, Case, Default, EndSwitch, Break, BreakIf, Continue, ContinueIf, Return
};

enum : uint8_t {
    kPixelOnly = 1,  // derivatives, implicit-level sampling, discard
    kConditional = 2,  // one operand read with no extended opcode tokens
    kTwoResults = 4,  // two destinations that must agree when both are written
    kEvaluate = 8,  // the first source is an input register
};

// An instruction the translator reads the usual way: its destinations and
// sources as vkd3d-shader's table lists them ('R' a texture, 'S' a sampler,
// any other letter a value).
struct OpInfo {
    uint8_t opcode;
    const char* dst;
    const char* src;
    uint8_t flags;
    Flow flow;
    uint16_t textures = 0;  // the texture kinds its 'R' operand may name, by bit
};

// Texture kinds (a dcl_resource's dimension): 1 buffer, 2 1D, 3 2D, 4 2D
// multisampled, 5 3D, 6 cube, 7 1D array, 8 2D array, 9 2D multisampled
// array, 10 cube array. Each reading instruction takes some of them only:
// the library finds no texture for the others.
constexpr uint16_t Kinds(std::initializer_list<int> kinds)
{
    uint16_t bits = 0;
    for (int k : kinds) bits = static_cast<uint16_t>(bits | (1u << k));
    return bits;
}
constexpr uint16_t kSampled = Kinds({2, 3, 5, 6, 7, 8, 10});
constexpr uint16_t kCompared = Kinds({2, 3, 6, 7, 8, 10});
constexpr uint16_t kGathered = Kinds({3, 6, 8, 10});
constexpr uint16_t kGatheredOffset = Kinds({3, 8});
constexpr uint16_t kLoaded = Kinds({1, 2, 3, 5, 7, 8});
constexpr uint16_t kLoadedMultisampled = Kinds({4, 9});
constexpr uint16_t kSized = Kinds({2, 3, 4, 5, 6, 7, 8, 9, 10});

constexpr OpInfo kOps[] = {
    {0x00, "f", "ff", 0, Flow::None},       // add
    {0x01, "u", "uu", 0, Flow::None},       // and
    {0x02, "", "", 0, Flow::Break},         // break
    {0x03, "", "u", kConditional, Flow::BreakIf},
    {0x06, "", "u", 0, Flow::Case},
    {0x07, "", "", 0, Flow::Continue},
    {0x08, "", "u", kConditional, Flow::ContinueIf},
    {0x0A, "", "", 0, Flow::Default},
    {0x0B, "f", "f", kPixelOnly, Flow::None},  // deriv_rtx
    {0x0C, "f", "f", kPixelOnly, Flow::None},  // deriv_rty
    {0x0D, "", "u", kConditional | kPixelOnly, Flow::None},  // discard
    {0x0E, "f", "ff", 0, Flow::None},       // div
    {0x0F, "f", "ff", 0, Flow::None},       // dp2
    {0x10, "f", "ff", 0, Flow::None},       // dp3
    {0x11, "f", "ff", 0, Flow::None},       // dp4
    {0x12, "", "", 0, Flow::Else},
    {0x15, "", "", 0, Flow::EndIf},
    {0x16, "", "", 0, Flow::EndLoop},
    {0x17, "", "", 0, Flow::EndSwitch},
    {0x18, "u", "ff", 0, Flow::None},       // eq
    {0x19, "f", "f", 0, Flow::None},        // exp
    {0x1A, "f", "f", 0, Flow::None},        // frc
    {0x1B, "i", "f", 0, Flow::None},        // ftoi
    {0x1C, "u", "f", 0, Flow::None},        // ftou
    {0x1D, "u", "ff", 0, Flow::None},       // ge
    {0x1E, "i", "ii", 0, Flow::None},       // iadd
    {0x1F, "", "u", kConditional, Flow::If},
    {0x20, "u", "ii", 0, Flow::None},       // ieq
    {0x21, "u", "ii", 0, Flow::None},       // ige
    {0x22, "u", "ii", 0, Flow::None},       // ilt
    {0x23, "i", "iii", 0, Flow::None},      // imad
    {0x24, "i", "ii", 0, Flow::None},       // imax
    {0x25, "i", "ii", 0, Flow::None},       // imin
    {0x26, "ii", "ii", kTwoResults, Flow::None},  // imul
    {0x27, "u", "ii", 0, Flow::None},       // ine
    {0x28, "i", "i", 0, Flow::None},        // ineg
    {0x29, "i", "ii", 0, Flow::None},       // ishl
    {0x2A, "i", "ii", 0, Flow::None},       // ishr
    {0x2B, "f", "i", 0, Flow::None},        // itof
    {0x2D, "u", "iR", 0, Flow::None, kLoaded},       // ld
    {0x2E, "u", "iRi", 0, Flow::None, kLoadedMultisampled},      // ld2dms
    {0x2F, "f", "f", 0, Flow::None},        // log
    {0x30, "", "", 0, Flow::Loop},
    {0x31, "u", "ff", 0, Flow::None},       // lt
    {0x32, "f", "fff", 0, Flow::None},      // mad
    {0x33, "f", "ff", 0, Flow::None},       // min
    {0x34, "f", "ff", 0, Flow::None},       // max
    {0x36, "f", "f", 0, Flow::None},        // mov
    {0x37, "f", "uff", 0, Flow::None},      // movc
    {0x38, "f", "ff", 0, Flow::None},       // mul
    {0x39, "u", "ff", 0, Flow::None},       // ne
    {0x3A, "", "", 0, Flow::None},          // nop
    {0x3B, "u", "u", 0, Flow::None},        // not
    {0x3C, "u", "uu", 0, Flow::None},       // or
    {0x3D, "f", "iR", 0, Flow::None, kSized},       // resinfo
    {0x3E, "", "", 0, Flow::Return},        // ret
    {0x3F, "", "u", kConditional, Flow::Return},  // retc
    {0x40, "f", "f", 0, Flow::None},        // round_ne
    {0x41, "f", "f", 0, Flow::None},        // round_ni
    {0x42, "f", "f", 0, Flow::None},        // round_pi
    {0x43, "f", "f", 0, Flow::None},        // round_z
    {0x44, "f", "f", 0, Flow::None},        // rsq
    {0x45, "u", "fRS", kPixelOnly, Flow::None, kSampled},    // sample
    {0x46, "f", "fRSf", kPixelOnly, Flow::None, kCompared},   // sample_c
    {0x47, "f", "fRSf", 0, Flow::None, kCompared},            // sample_c_lz
    {0x48, "u", "fRSf", 0, Flow::None, kSampled},            // sample_l
    {0x49, "u", "fRSff", 0, Flow::None, kSampled},           // sample_d
    {0x4A, "u", "fRSf", kPixelOnly, Flow::None, kSampled},   // sample_b
    {0x4B, "f", "f", 0, Flow::None},        // sqrt
    {0x4C, "", "i", 0, Flow::Switch},
    {0x4D, "ff", "f", 0, Flow::None},       // sincos
    {0x4E, "uu", "uu", kTwoResults, Flow::None},  // udiv
    {0x4F, "u", "uu", 0, Flow::None},       // ult
    {0x50, "u", "uu", 0, Flow::None},       // uge
    {0x51, "uu", "uu", kTwoResults, Flow::None},  // umul
    {0x53, "u", "uu", 0, Flow::None},       // umax
    {0x54, "u", "uu", 0, Flow::None},       // umin
    {0x55, "u", "uu", 0, Flow::None},       // ushr
    {0x56, "f", "u", 0, Flow::None},        // utof
    {0x57, "u", "uu", 0, Flow::None},       // xor
    {0x6C, "f", "fRS", kPixelOnly, Flow::None, kSampled},    // lod
    {0x6D, "u", "fRS", 0, Flow::None, kGathered},             // gather4
    {0x7A, "f", "f", kPixelOnly, Flow::None},      // deriv_rtx_coarse
    {0x7B, "f", "f", kPixelOnly, Flow::None},      // deriv_rtx_fine
    {0x7C, "f", "f", kPixelOnly, Flow::None},      // deriv_rty_coarse
    {0x7D, "f", "f", kPixelOnly, Flow::None},      // deriv_rty_fine
    {0x7E, "f", "fRSf", 0, Flow::None, kGathered},            // gather4_c
    {0x7F, "f", "fiRS", 0, Flow::None, kGatheredOffset},            // gather4_po
    {0x80, "f", "fiRSf", 0, Flow::None, kGatheredOffset},           // gather4_po_c
    {0x81, "f", "f", 0, Flow::None},        // rcp
    {0x82, "u", "f", 0, Flow::None},        // f32tof16
    {0x83, "f", "u", 0, Flow::None},        // f16tof32
    {0x86, "u", "u", 0, Flow::None},        // countbits
    {0x87, "u", "u", 0, Flow::None},        // firstbit_hi
    {0x88, "u", "u", 0, Flow::None},        // firstbit_lo
    {0x89, "u", "i", 0, Flow::None},        // firstbit_shi
    {0x8A, "u", "iiu", 0, Flow::None},      // ubfe
    {0x8B, "i", "iii", 0, Flow::None},      // ibfe
    {0x8C, "u", "iiuu", 0, Flow::None},     // bfi
    {0x8D, "u", "u", 0, Flow::None},        // bfrev
    {0x8E, "ff", "uff", 0, Flow::None},     // swapc
    {0xCC, "f", "fi", kPixelOnly | kEvaluate, Flow::None},  // eval_sample_index
    {0xCD, "f", "f", kPixelOnly | kEvaluate, Flow::None},   // eval_centroid
};

const OpInfo* FindOp(uint32_t opcode)
{
    for (const OpInfo& op : kOps)
        if (op.opcode == opcode) return &op;
    return nullptr;
}

// One operand as the library reads it.
struct Operand {
    uint32_t token = 0;
    uint32_t file = 0;
    uint32_t order = 0;
    uint32_t index[3] = {};
    bool relative[3] = {};
    uint32_t modifier = 0;
    uint32_t Mask() const { return (token >> 4) & 0xF; }
    uint32_t Selection() const { return (token >> 2) & 3; }
};

struct Block {
    Flow kind;  // If, Else, Loop or Switch
    bool inCase = false;
    bool sawDefault = false;
};

class ProgramCheck {
public:
    ProgramCheck(const uint8_t* words, uint32_t end, bool pixel, const std::vector<DxbcSignatureElement>& inputs,
                 const std::vector<DxbcSignatureElement>& outputs)
        : w_(words), end_(end), pixel_(pixel)
    {
        for (const DxbcSignatureElement& e : inputs)
            if (e.reg < kRegisters) inputSignature_[e.reg] |= e.mask & 0xF;
        for (const DxbcSignatureElement& e : outputs) {
            if (e.reg < kRegisters) outputSignature_[e.reg] |= e.mask & 0xF;
            else specialOutputSignature_ = true;
        }
    }

    bool Run();

private:
    bool Declaration(uint32_t token, uint32_t at, uint32_t end);
    bool Instruction(const OpInfo& op, uint32_t token, uint32_t at, uint32_t end);
    bool ControlFlow(Flow flow, const Operand* condition);
    bool ReadOperand(uint32_t* at, uint32_t end, Operand* op, bool nested);
    bool Source(const Operand& op, char slot, uint16_t textures = 0) const;
    bool Destination(const Operand& op) const;
    bool ComponentsDeclared(const Operand& op, uint32_t declared) const;

    const uint8_t* w_;
    uint32_t end_;
    bool pixel_;
    uint8_t inputSignature_[kRegisters] = {};
    uint8_t outputSignature_[kRegisters] = {};
    bool specialOutputSignature_ = false;

    bool declarations_ = true;
    bool tempsDeclared_ = false;
    uint32_t temps_ = 0;
    uint8_t inputs_[kRegisters] = {};   // declared components
    uint8_t outputs_[kRegisters] = {};
    bool coverageIn_ = false;
    uint64_t specialOutputs_ = 0;      // by register file
    uint32_t constantBuffers_[kConstantBufferSlots] = {};  // size in vectors, 0 when not declared
    bool samplers_[kSamplerSlots] = {};
    uint8_t resources_[kResourceSlots] = {};  // texture kind, 0 when not declared
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> indexable_;  // register: size, components
    uint32_t immediateVectors_ = 0;
    std::vector<Block> blocks_;
};

bool ProgramCheck::ReadOperand(uint32_t* at, uint32_t end, Operand* op, bool nested)
{
    if (*at >= end) return false;
    op->token = Word(w_, (*at)++);
    op->file = (op->token >> 12) & 0xFF;
    op->order = (op->token >> 20) & 3;
    // N-component operands do not occur in the two stages' code.
    if ((op->token & 3) == 3) return false;
    if (op->token >> 31) {
        // The library reads one extended operand token, whatever it says of
        // a next one.
        if (*at >= end) return false;
        op->modifier = Word(w_, (*at)++);
        if (op->modifier >> 31) return false;
    }
    for (uint32_t d = 0; d < op->order; ++d) {
        // An index is a 32-bit immediate, relative, or both; the library
        // reads one word of a 64-bit one.
        const uint32_t representation = (op->token >> (22 + 3 * d)) & 7;
        if (representation != 0 && representation != 2 && representation != 3) return false;
        if (representation != 2) {
            if (*at >= end) return false;
            op->index[d] = Word(w_, (*at)++);
        }
        if (representation & 2) {
            // The relative part: a component of a temporary register.
            Operand address;
            if (nested || !ReadOperand(at, end, &address, true)) return false;
            if (address.file != kTemp || address.order != 1 || address.relative[0] || address.index[0] >= temps_ ||
                address.Selection() == 3)
                return false;
            op->relative[d] = true;
        }
    }
    if (op->file == kImmediate) {
        const uint32_t words = (op->token & 3) == 1 ? 1 : (op->token & 3) == 2 ? 4 : 0;
        if (op->order != 0 || words == 0 || end - *at < words) return false;
        *at += words;
    }
    return true;
}

// A register declared with one component is read by the library as that
// component alone: a swizzle naming another stops it.
bool ProgramCheck::ComponentsDeclared(const Operand& op, uint32_t declared) const
{
    if (std::popcount(declared) != 1) return true;
    const uint32_t component = static_cast<uint32_t>(std::countr_zero(declared));
    switch (op.Selection()) {
    case 1:
        for (uint32_t i = 0; i < 4; ++i)
            if (((op.token >> (4 + 2 * i)) & 3) != component) return false;
        return true;
    case 2: return ((op.token >> 4) & 3) == component;
    default: return false;
    }
}

bool ProgramCheck::Source(const Operand& op, char slot, uint16_t textures) const
{
    if (slot == 'R')
        return op.file == kResource && op.order == 1 && !op.relative[0] && op.index[0] < kResourceSlots &&
               (textures >> resources_[op.index[0]] & 1) != 0 && op.Selection() != 3;
    if (slot == 'S')
        return op.file == kSampler && op.order == 1 && !op.relative[0] && op.index[0] < kSamplerSlots &&
               samplers_[op.index[0]] && op.Selection() != 3;
    if (op.file != kImmediate && op.Selection() == 3) return false;
    switch (op.file) {
    case kTemp: return op.order == 1 && !op.relative[0] && op.index[0] < temps_;
    case kInput:
        return op.order == 1 && !op.relative[0] && op.index[0] < kRegisters && inputs_[op.index[0]] != 0 &&
               ComponentsDeclared(op, inputs_[op.index[0]]);
    case kIndexableTemp: {
        if (op.order != 2 || op.relative[0]) return false;
        const auto it = indexable_.find(op.index[0]);
        if (it == indexable_.end()) return false;
        if (!op.relative[1] && op.index[1] >= it->second.first) return false;
        return ComponentsDeclared(op, (1u << it->second.second) - 1);
    }
    case kImmediate: return true;
    case kConstantBuffer:
        return op.order == 2 && !op.relative[0] && op.index[0] < kConstantBufferSlots &&
               constantBuffers_[op.index[0]] != 0 && (op.relative[1] || op.index[1] < constantBuffers_[op.index[0]]);
    case kImmediateConstantBuffer:
        return op.order == 1 && immediateVectors_ != 0 && (op.relative[0] || op.index[0] < immediateVectors_);
    case kCoverageIn: return pixel_ && op.order == 0 && coverageIn_;
    default: return false;
    }
}

bool ProgramCheck::Destination(const Operand& op) const
{
    // Source modifiers on a destination: the library refuses the
    // instruction after translating those before it.
    if (op.modifier == 0x41 || op.modifier == 0x81 || op.modifier == 0xC1) return false;
    const uint32_t mask = op.Mask();
    switch (op.file) {
    case kTemp: return op.order == 1 && !op.relative[0] && op.index[0] < temps_ && mask != 0;
    case kOutput:
        return op.order == 1 && !op.relative[0] && op.index[0] < kRegisters && mask != 0 &&
               (mask & ~outputs_[op.index[0]]) == 0;
    case kIndexableTemp: {
        if (op.order != 2 || op.relative[0]) return false;
        const auto it = indexable_.find(op.index[0]);
        if (it == indexable_.end()) return false;
        if (!op.relative[1] && op.index[1] >= it->second.first) return false;
        return mask != 0 && (mask & ~((1u << it->second.second) - 1)) == 0;
    }
    case kNull: return op.order == 0;
    case kDepthOut:
    case kSampleMaskOut:
    case kDepthOutGreaterEqual:
    case kDepthOutLessEqual:
        return pixel_ && op.order == 0 && (mask == 0 || mask == 1) && (specialOutputs_ >> op.file & 1) != 0;
    default: return false;
    }
}

bool ProgramCheck::Declaration(uint32_t token, uint32_t at, uint32_t end)
{
    const uint32_t opcode = token & 0xFF;
    const uint32_t controls = (token >> 11) & 0xF;
    Operand op;
    switch (opcode) {
    case 0x58: {  // dcl_resource: the register, then the return type of each component
        if (!ReadOperand(&at, end, &op, true) || op.file != kResource || op.order != 1 || op.relative[0] ||
            op.index[0] >= kResourceSlots || resources_[op.index[0]] != 0)
            return false;
        if (controls < 1 || controls > 10 || end - at != 1) return false;
        const uint32_t type = Word(w_, at) & 0xF;
        if (type < 1 || type > 5) return false;
        resources_[op.index[0]] = static_cast<uint8_t>(controls);
        return true;
    }
    case 0x59:  // dcl_constantbuffer cbN[size]
        if (!ReadOperand(&at, end, &op, true) || at != end || op.file != kConstantBuffer || op.order != 2 ||
            op.relative[0] || op.relative[1] || op.index[0] >= kConstantBufferSlots ||
            constantBuffers_[op.index[0]] != 0 || op.index[1] == 0 || op.index[1] > kMaxVectors)
            return false;
        constantBuffers_[op.index[0]] = op.index[1];
        return true;
    case 0x5A:  // dcl_sampler, default or comparison
        if (controls > 1 || !ReadOperand(&at, end, &op, true) || at != end || op.file != kSampler ||
            op.order != 1 || op.relative[0] || op.index[0] >= kSamplerSlots || samplers_[op.index[0]])
            return false;
        samplers_[op.index[0]] = true;
        return true;
    case 0x5F:    // dcl_input
    case 0x60:    // dcl_input_sgv (vertex stage)
    case 0x62:    // dcl_input_ps
    case 0x63:    // dcl_input_ps_sgv
    case 0x64: {  // dcl_input_ps_siv
        const bool pixelOnly = opcode >= 0x62;
        if (pixelOnly != pixel_ && opcode != 0x5F) return false;
        if ((opcode == 0x62 || opcode == 0x64) && controls > 7) return false;  // interpolation mode
        if (!ReadOperand(&at, end, &op, true) || op.modifier != 0) return false;
        if (opcode == 0x5F && op.file == kCoverageIn) {
            if (!pixel_ || op.order != 0 || at != end) return false;
            coverageIn_ = true;
            return true;
        }
        if (op.file != kInput || op.order != 1 || op.relative[0] || op.index[0] >= kRegisters) return false;
        const uint32_t mask = op.Mask();
        if (mask == 0 || (mask & ~inputSignature_[op.index[0]]) != 0) return false;
        if (opcode == 0x5F || opcode == 0x62) {
            if (at != end) return false;
        } else {
            if (end - at != 1) return false;
            const uint32_t value = Word(w_, at);
            // Vertex and instance number; primitive number, front face,
            // sample number; position, clip and cull distances, target
            // array and viewport index.
            const bool known = opcode == 0x60   ? (value == 6 || value == 8)
                               : opcode == 0x63 ? (value == 7 || value == 9 || value == 10)
                                                : (value >= 1 && value <= 5);
            if (!known) return false;
        }
        inputs_[op.index[0]] |= static_cast<uint8_t>(mask);
        return true;
    }
    case 0x65:    // dcl_output
    case 0x67: {  // dcl_output_siv (vertex stage)
        if (opcode == 0x67 && pixel_) return false;
        if (!ReadOperand(&at, end, &op, true) || op.modifier != 0) return false;
        if (opcode == 0x65 && (op.file == kDepthOut || op.file == kSampleMaskOut || op.file == kDepthOutGreaterEqual ||
                               op.file == kDepthOutLessEqual)) {
            if (!pixel_ || op.order != 0 || at != end || !specialOutputSignature_ || (specialOutputs_ >> op.file & 1))
                return false;
            specialOutputs_ |= uint64_t{1} << op.file;
            return true;
        }
        if (op.file != kOutput || op.order != 1 || op.relative[0] ||
            op.index[0] >= (pixel_ ? kRenderTargets : kRegisters))
            return false;
        const uint32_t mask = op.Mask();
        if (mask == 0 || (mask & ~outputSignature_[op.index[0]]) != 0) return false;
        if (opcode == 0x65) {
            if (at != end) return false;
        } else {
            if (end - at != 1) return false;
            const uint32_t value = Word(w_, at);
            if (value < 1 || value > 5) return false;
        }
        outputs_[op.index[0]] |= static_cast<uint8_t>(mask);
        return true;
    }
    case 0x68:  // dcl_temps, once
        if (tempsDeclared_ || end - at != 1 || Word(w_, at) > kMaxTemps) return false;
        tempsDeclared_ = true;
        temps_ = Word(w_, at);
        return true;
    case 0x69: {  // dcl_indexableTemp xN[size], components
        if (end - at != 3) return false;
        const uint32_t reg = Word(w_, at), size = Word(w_, at + 1), components = Word(w_, at + 2);
        if (reg >= kMaxTemps || size == 0 || size > kMaxTemps || components < 1 || components > 4 ||
            indexable_.count(reg))
            return false;
        indexable_[reg] = {size, components};
        return true;
    }
    case 0x6A:  // dcl_globalFlags
        return at == end;
    default: return false;
    }
}

bool ProgramCheck::ControlFlow(Flow flow, const Operand* condition)
{
    auto innermost = [this](bool loopOnly) -> Block* {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
            if (it->kind == Flow::Loop || (!loopOnly && it->kind == Flow::Switch)) return &*it;
        return nullptr;
    };
    // Inside a switch, code belongs to a case.
    if (!blocks_.empty() && blocks_.back().kind == Flow::Switch && !blocks_.back().inCase && flow != Flow::Case &&
        flow != Flow::Default && flow != Flow::EndSwitch)
        return false;
    switch (flow) {
    case Flow::If:
    case Flow::Loop:
    case Flow::Switch: blocks_.push_back({flow}); return true;
    case Flow::Else:
        if (blocks_.empty() || blocks_.back().kind != Flow::If) return false;
        blocks_.back().kind = Flow::Else;
        return true;
    case Flow::EndIf:
        if (blocks_.empty() || (blocks_.back().kind != Flow::If && blocks_.back().kind != Flow::Else)) return false;
        blocks_.pop_back();
        return true;
    case Flow::EndLoop:
        if (blocks_.empty() || blocks_.back().kind != Flow::Loop) return false;
        blocks_.pop_back();
        return true;
    case Flow::Case:
        // A case label is an immediate value.
        if (blocks_.empty() || blocks_.back().kind != Flow::Switch || condition->file != kImmediate ||
            (condition->token & 3) != 1 || condition->modifier != 0)
            return false;
        blocks_.back().inCase = true;
        return true;
    case Flow::Default:
        if (blocks_.empty() || blocks_.back().kind != Flow::Switch || blocks_.back().sawDefault) return false;
        blocks_.back().sawDefault = blocks_.back().inCase = true;
        return true;
    case Flow::EndSwitch:
        if (blocks_.empty() || blocks_.back().kind != Flow::Switch) return false;
        blocks_.pop_back();
        return true;
    case Flow::Break: {
        Block* target = innermost(false);
        if (!target) return false;
        if (target->kind == Flow::Switch) target->inCase = false;
        return true;
    }
    case Flow::BreakIf:
    case Flow::Continue:
    case Flow::ContinueIf: {
        // A conditional break leaves a loop, and no switch may stand
        // between: the library branches to the loop's end.
        Block* loop = innermost(true);
        if (!loop || (flow == Flow::BreakIf && innermost(false) != loop)) return false;
        if (flow == Flow::Continue && !blocks_.empty() && blocks_.back().kind == Flow::Switch)
            blocks_.back().inCase = false;
        return true;
    }
    default: return true;
    }
}

bool ProgramCheck::Instruction(const OpInfo& op, uint32_t token, uint32_t at, uint32_t end)
{
    if ((op.flags & kPixelOnly) && !pixel_) return false;
    Operand operands[8];
    uint32_t count = 0;
    if (op.flags & kConditional) {
        // Read with no extended opcode tokens.
        if (token >> 31) return false;
    } else {
        for (uint32_t previous = token; previous >> 31;) {
            if (at >= end) return false;
            previous = Word(w_, at++);
        }
    }
    const uint32_t dsts = static_cast<uint32_t>(std::strlen(op.dst));
    const uint32_t srcs = static_cast<uint32_t>(std::strlen(op.src));
    for (uint32_t i = 0; i < dsts; ++i) {
        Operand& o = operands[count++];
        if (!ReadOperand(&at, end, &o, false) || !Destination(o)) return false;
        // The null register stands only for the result not wanted of an
        // instruction with two: the library loads a sole result's sources
        // with its write mask, and a null one's is empty.
        if (o.file == kNull && dsts != 2) return false;
    }
    for (uint32_t i = 0; i < srcs; ++i) {
        Operand& o = operands[count++];
        if (!ReadOperand(&at, end, &o, false) || !Source(o, op.src[i], op.textures)) return false;
    }
    if (at != end) return false;
    if ((op.flags & kTwoResults) && operands[0].file != kNull && operands[1].file != kNull &&
        operands[0].Mask() != operands[1].Mask())
        return false;
    if ((op.flags & kEvaluate) && operands[1].file != kInput) return false;
    return ControlFlow(op.flow, srcs ? &operands[dsts] : nullptr);
}

bool ProgramCheck::Run()
{
    for (uint32_t i = 2; i < end_;) {
        const uint32_t token = Word(w_, i);
        const uint32_t opcode = token & 0xFF;
        // The library reads eight bits of opcode and five of length: the
        // bits it leaves are those of no instruction of the two stages.
        if ((token & 0x700) != 0) return false;
        if (opcode == 0x35) {
            // Custom data, its length in the next word: an immediate
            // constant buffer among the declarations, anything else skipped.
            if ((token >> 24) != 0 || end_ - i < 2) return false;
            const uint32_t length = Word(w_, i + 1);
            if (length < 2 || length > end_ - i) return false;
            if (((token >> 11) & 0xF) == 3) {
                if (!declarations_ || (length - 2) % 4 != 0 || length - 2 > kMaxVectors) return false;
                immediateVectors_ = (length - 2) / 4;
            }
            i += length;
            continue;
        }
        const uint32_t length = (token >> 24) & 0x1F;
        if (((token >> 29) & 3) != 0 || length == 0 || length > end_ - i) return false;
        const OpInfo* op = FindOp(opcode);
        if (!op) {
            if (!declarations_ || !Declaration(token, i + 1, i + length)) return false;
        } else {
            declarations_ = false;
            if (!Instruction(*op, token, i + 1, i + length)) return false;
        }
        i += length;
    }
    return blocks_.empty();
}

} // namespace

bool Dxbc_ReadSignature(const uint8_t* chunk, uint32_t size, bool output, bool pixel,
                        std::vector<DxbcSignatureElement>* out)
{
    if (size < 8) return false;
    const uint32_t count = Word(chunk, 0);
    if (count > (size - 8) / 24) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = chunk + 8 + 24 * static_cast<size_t>(i);
        DxbcSignatureElement element;
        const uint32_t nameAt = Word(e, 0);
        if (nameAt >= size || !std::memchr(chunk + nameAt, 0, size - nameAt)) return false;
        element.semantic = reinterpret_cast<const char*>(chunk + nameAt);
        element.semanticIndex = Word(e, 1);
        element.systemValue = Word(e, 2);
        element.componentType = Word(e, 3);
        element.reg = Word(e, 4);
        element.mask = Word(e, 5) & 0xFF;
        // Undefined, position to sample index; target, depth, coverage,
        // depth greater-equal and less-equal.
        const uint32_t value = element.systemValue;
        if (!(value <= 10 || (value >= 64 && value <= 68))) return false;
        if (element.componentType < 1 || element.componentType > 3 || (element.mask & 0xF) == 0) return false;
        // Only the pixel stage's depth and sample mask have no register;
        // a target's register is its number.
        if (element.reg >= kRegisters && !(output && pixel && element.reg == ~0u)) return false;
        if (output && pixel && element.reg < kRegisters &&
            (element.reg >= kRenderTargets || element.semanticIndex != element.reg))
            return false;
        out->push_back(std::move(element));
    }
    return true;
}

bool Dxbc_CheckProgram(const uint8_t* program, uint32_t size, bool pixel,
                       const std::vector<DxbcSignatureElement>& inputs,
                       const std::vector<DxbcSignatureElement>& outputs)
{
    if (size < 8) return false;
    const uint32_t version = Word(program, 0);
    const uint32_t length = Word(program, 1);
    // 0 the pixel stage, 1 the vertex stage; shader models 4.0, 4.1, 5.0.
    const uint32_t type = version >> 16, major = (version >> 4) & 0xF, minor = version & 0xF;
    if (type != (pixel ? 0u : 1u) || (version & 0xFF00) != 0) return false;
    if (!((major == 4 && minor <= 1) || (major == 5 && minor == 0))) return false;
    if (length < 2 || length > size / 4) return false;
    return ProgramCheck(program, length, pixel, inputs, outputs).Run();
}

} // namespace d3d11::gl
