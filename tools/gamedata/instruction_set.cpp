/*
 * Answers lookups between instruction codes and their text spelling, in both directions, from
 * constant tables. Each search runs through a small table from the front, and a miss comes back as
 * a null pointer, an empty view, an empty optional or a count of 0 for the caller to deal with.
 * The returned pointers and names refer to static data and stay valid for the whole run.
 */
#include "tools/gamedata/instruction_set.h"

#include <array>

namespace gamedata::isa {
namespace {

constexpr std::array<OpcodeInfo, 34> kOpcodes = {{
    {0x05, "popv", Form::PopV},
    {0x07, "conv", Form::Binary},
    {0x08, "mul", Form::Binary},
    {0x09, "div", Form::Binary},
    {0x0A, "rem", Form::Binary},
    {0x0B, "mod", Form::Binary},
    {0x0C, "add", Form::Binary},
    {0x0D, "sub", Form::Binary},
    {0x0E, "and", Form::Binary},
    {0x0F, "or", Form::Binary},
    {0x10, "xor", Form::Binary},
    {0x11, "neg", Form::Unary},
    {0x12, "not", Form::Unary},
    {0x13, "shl", Form::Binary},
    {0x14, "shr", Form::Binary},
    {0x15, "set", Form::Set},
    {0x45, "pop", Form::Pop},
    {0x80, "pushv", Form::PushV},
    {0x84, "push.i", Form::PushI},
    {0x86, "dup", Form::Dup},
    {0x99, "call", Form::CallValue},
    {0x9C, "ret", Form::TypeOnly},
    {0x9D, "exit", Form::TypeOnly},
    {0x9E, "popz", Form::TypeOnly},
    {0xB6, "b", Form::Branch},
    {0xB7, "bt", Form::Branch},
    {0xB8, "bf", Form::Branch},
    {0xBA, "pushenv", Form::PushEnv},
    {0xBB, "popenv", Form::PopEnv},
    {0xC0, "push", Form::Push},
    {0xC1, "push.l", Form::PushVar},
    {0xC2, "push.g", Form::PushVar},
    {0xC3, "push.b", Form::PushVar},
    {0xD9, "call", Form::Call},
}};
// 0xFF is kept apart: the table above is searched by mnemonic too.
constexpr OpcodeInfo kBreak = {0xFF, "break", Form::Break};

// Indexed by the 4-bit type code, in step with kOperandBytes below. An empty entry is a code
// without a suffix.
constexpr std::array<std::string_view, 16> kSuffixes = {
    "d", "f", "i", "l", "b", "v", "s", "ds", "~", "u", "", "", "", "", "", "e"};
constexpr std::array<uint8_t, 16> kOperandBytes = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

struct Named {
    int32_t value;
    std::string_view name;
};
constexpr std::array<Named, 6> kScopes = {{
    {-1, "self"}, {-2, "other"}, {-3, "all"}, {-4, "noone"}, {-5, "global"}, {-7, "local"}}};
constexpr std::array<Named, 6> kRelations = {{
    {1, "lt"}, {2, "le"}, {3, "eq"}, {4, "ne"}, {5, "ge"}, {6, "gt"}}};

}  // namespace

const OpcodeInfo* FindOpcode(uint8_t opcode)
{
    if (opcode == kBreak.opcode) return &kBreak;
    for (const auto& info : kOpcodes)
        if (info.opcode == opcode) return &info;
    return nullptr;
}

// Two entries share the mnemonic call (0x99 and 0xD9). They come back in table order, the value
// call first, and the caller has to choose between them by form.
MnemonicMatch FindMnemonic(std::string_view mnemonic)
{
    MnemonicMatch match{{nullptr, nullptr}, 0};
    if (mnemonic == kBreak.mnemonic) {
        match.entries[match.count++] = &kBreak;
        return match;
    }
    for (const auto& info : kOpcodes)
        if (info.mnemonic == mnemonic && match.count < 2) match.entries[match.count++] = &info;
    return match;
}

int TypeCount(Form form)
{
    switch (form) {
        case Form::Binary:
        case Form::Set:
        case Form::PopV:
        case Form::Pop:
            return 2;
        case Form::Branch:
        case Form::PushEnv:
        case Form::PopEnv:
            return 0;
        // A form added to the enum counts as one type unless it gets a case above.
        default:
            return 1;
    }
}

std::string_view TypeSuffix(uint8_t type) { return type < 16 ? kSuffixes[type] : std::string_view(); }

std::optional<uint8_t> TypeFromSuffix(std::string_view suffix)
{
    // Without this check an empty suffix would match the first code that has none, 10.
    if (suffix.empty()) return std::nullopt;
    for (uint8_t t = 0; t < 16; ++t)
        if (kSuffixes[t] == suffix) return t;
    return std::nullopt;
}

uint32_t OperandBytes(uint8_t type) { return kOperandBytes[type & 0xF]; }

// Bit 30 is part of the opcode byte and tells whether operand bytes follow. A push (0xC0) of type
// d has it set and takes 4 + 8 = 12 bytes; push.i (0x84) has it clear and takes 4.
uint32_t InstructionBytes(uint32_t word)
{
    return 4 + ((word & kOperandBit) ? OperandBytes(FirstType(word)) : 0);
}

std::string_view ScopeName(int32_t scope)
{
    for (const auto& s : kScopes)
        if (s.value == scope) return s.name;
    return {};
}

std::optional<int32_t> ScopeFromName(std::string_view name)
{
    for (const auto& s : kScopes)
        if (s.name == name) return s.value;
    return std::nullopt;
}

std::string_view RelationName(uint32_t code)
{
    for (const auto& r : kRelations)
        if (uint32_t(r.value) == code) return r.name;
    return {};
}

std::optional<uint32_t> RelationFromName(std::string_view name)
{
    for (const auto& r : kRelations)
        if (r.name == name) return uint32_t(r.value);
    return std::nullopt;
}

}  // namespace gamedata::isa
