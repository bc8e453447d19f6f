#pragma once
// The instruction table shared by the assembler and the disassembler: opcodes
// and their mnemonics, how each one's fields are written, type suffixes and
// operand sizes, scope and relation names.

#include <cstdint>
#include <optional>
#include <string_view>

namespace gamedata::isa {

// How an instruction's fields appear in text.
enum class Form : uint8_t {
    Binary,      // two types, optional variant (shr: also unsigned)
    Unary,       // one type, optional variant
    Set,         // two types, relation
    PopV,        // two types, scope
    PushV,       // one type, scope
    PushI,       // one type, 16-bit immediate
    Dup,         // one type, counts
    CallValue,   // one type, argument count
    TypeOnly,    // one type
    Branch,      // target
    PushEnv,     // target, object flag
    PopEnv,      // target or leave
    Push,        // one type, operand by type
    PushVar,     // type v, variable reference
    Call,        // type i, function, argument count
    Break,       // one type, sub-code, operand by type
    Pop,         // two types, variable reference or the exchange form
};

struct OpcodeInfo {
    uint8_t opcode;
    std::string_view mnemonic;
    Form form;
};

inline constexpr uint8_t kTypeValue = 5;
inline constexpr uint8_t kTypeInt32 = 2;
inline constexpr uint8_t kTypeImmediate = 15;
inline constexpr uint32_t kOperandBit = 1u << 30;

// Variable reference bits.
inline constexpr uint32_t kRefIdMask = 0x0FFFFFFFu;
inline constexpr uint32_t kRefNoConfig = 1u << 28;
inline constexpr uint32_t kRefScopeInWord = 1u << 29;
inline constexpr uint32_t kRefScopePlus100000 = 1u << 30;
inline constexpr uint32_t kRefNoIndex = 1u << 31;

// Branch words: bits 0-22 offset, bit 23 flag; popenv's leaving form.
inline constexpr uint32_t kBranchOffsetMask = 0x7FFFFFu;
inline constexpr uint32_t kBranchFlag = 1u << 23;
inline constexpr uint32_t kPopEnvLeaveBits = 0xF0u << 16;

const OpcodeInfo* FindOpcode(uint8_t opcode);
// The table entries with this mnemonic ("call" has two); count 0 when none.
struct MnemonicMatch {
    const OpcodeInfo* entries[2];
    int count;
};
MnemonicMatch FindMnemonic(std::string_view mnemonic);
int TypeCount(Form form);

std::string_view TypeSuffix(uint8_t type);                // "" for codes without one
std::optional<uint8_t> TypeFromSuffix(std::string_view);  // suffix without the dot
uint32_t OperandBytes(uint8_t type);
// Bytes of the instruction starting with this word.
uint32_t InstructionBytes(uint32_t word);

std::string_view ScopeName(int32_t scope);  // "" for scopes without a name
std::optional<int32_t> ScopeFromName(std::string_view);
std::string_view RelationName(uint32_t code);  // "" for codes without a name
std::optional<uint32_t> RelationFromName(std::string_view);

inline uint8_t Opcode(uint32_t word) { return uint8_t(word >> 24); }
inline uint8_t FirstType(uint32_t word) { return (word >> 16) & 0xF; }
inline uint8_t SecondType(uint32_t word) { return (word >> 20) & 0xF; }
inline int32_t LowField(uint32_t word) { return int16_t(word & 0xFFFF); }
inline int32_t BranchOffset(uint32_t word) { return int32_t(word << 9) >> 9; }
inline uint32_t EncodeWord(uint8_t opcode, uint8_t first, uint8_t second, uint32_t low)
{
    return uint32_t(opcode) << 24 | uint32_t(second) << 20 | uint32_t(first) << 16 | (low & 0xFFFF);
}

}  // namespace gamedata::isa
