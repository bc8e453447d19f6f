/*
 * Turns a span of 32-bit instruction words into assembly text, one line per instruction. A first
 * pass finds where instructions start, a second collects the branch targets that can carry a
 * label, and a third prints. Text is held to exact round-tripping: where the words of an
 * instruction can't be reproduced from a textual form, the helpers return nothing and the raw
 * words go out as a .word line instead. The label set must therefore be complete before printing
 * begins.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>

#include "tools/gamedata/assembler.h"
#include "tools/gamedata/instruction_set.h"

namespace gamedata {
namespace {

using namespace isa;

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// NaN never compares equal to itself, so NaNs are compared by bit pattern; one with another sign
// or payload is refused. For other values, to_chars without a precision gives the shortest text
// that parses back to the same value, so a double 0.1 prints as 0.1.
template <typename T>
std::optional<std::string> FloatingText(T value)
{
    if (std::isnan(value)) {
        // Only the NaN that "nan" reads back as has a text form.
        if (std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(value) !=
            std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(std::numeric_limits<T>::quiet_NaN()))
            return std::nullopt;
        return "nan";
    }
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) return std::nullopt;
    return std::string(text, end);
}

class Disassembler {
public:
    explicit Disassembler(std::span<const uint32_t> words) : m_words(words) {}

    std::string Run()
    {
        const size_t n = m_words.size();
        // One extra slot stands for the position just past the last word, so a branch to the end
        // can have a label too.
        std::vector<bool> starts(n + 1, false);
        // The stride comes from the instruction itself, so InstructionBytes must return at least 4
        // for every word, unknown opcodes included, or this loop would not end.
        for (size_t i = 0; i < n; i += InstructionBytes(m_words[i]) / 4) starts[i] = true;
        starts[n] = true;
        // Labels are gathered ahead of printing because a backward branch names a line that is
        // printed before the branch. A target outside the span or inside a multi-word instruction
        // gets no label, since no line begins there.
        for (size_t i = 0; i < n; i += InstructionBytes(m_words[i]) / 4)
            if (auto target = Target(i); target && *target >= 0 && *target <= int64_t(n) && starts[*target])
                m_labels.insert(uint32_t(*target));

        std::string out;
        for (size_t i = 0; i < n;) {
            EmitLabel(out, i);
            // The last instruction may be cut short: a two-word one starting at the final word has
            // length 1 here.
            size_t length = std::min<size_t>(InstructionBytes(m_words[i]) / 4, n - i);
            std::optional<std::string> text;
            // Text reads operand words without checking bounds, so it is called only when the
            // whole instruction is present.
            if (length == InstructionBytes(m_words[i]) / 4) text = Text(i);
            if (!text) {
                // The fallback keeps all the words of the instruction on one line, so the next
                // line still begins at an instruction start.
                text = ".word " + Hex(m_words[i]);
                for (size_t k = 1; k < length; ++k) *text += ", " + Hex(m_words[i + k]);
            }
            out += "    " + *text + "\n";
            i += length;
        }
        EmitLabel(out, n);
        return out;
    }

private:
    void EmitLabel(std::string& out, size_t word)
    {
        if (m_labels.count(uint32_t(word))) out += "L" + std::to_string(word) + ":\n";
    }

    // The target word of a branch-class instruction that has a text form.
    std::optional<int64_t> Target(size_t i) const
    {
        uint32_t word = m_words[i];
        const OpcodeInfo* info = FindOpcode(Opcode(word));
        if (!info) return std::nullopt;
        bool flag = word & kBranchFlag;
        if ((info->form == Form::Branch && !flag) || info->form == Form::PushEnv ||
            (info->form == Form::PopEnv && !flag))
            return int64_t(i) + BranchOffset(word);
        return std::nullopt;
    }

    // Call only for instructions where Target has a value, as the result is dereferenced
    // unchecked. At word 10 an offset of -4 gives L6 if that label exists, otherwise the plain
    // offset -4; positive offsets carry a plus sign.
    std::string TargetText(size_t i) const
    {
        int64_t target = *Target(i);
        // The sign test has to come before the cast, which would turn -1 into 4294967295.
        if (target >= 0 && m_labels.count(uint32_t(target))) return "L" + std::to_string(target);
        int32_t offset = BranchOffset(m_words[i]);
        return (offset >= 0 ? "+" : "") + std::to_string(offset);
    }

    // A scope with the 100000 flag is always written as a number, so 5 becomes 100005 and can't be
    // confused with a named scope.
    static std::string Scope(int32_t low, bool plus100000)
    {
        if (!plus100000 && !ScopeName(low).empty()) return std::string(ScopeName(low));
        return std::to_string(low + (plus100000 ? 100000 : 0));
    }

    static std::string Variable(uint32_t word, uint32_t ref)
    {
        bool plus = ref & kRefScopePlus100000;
        std::string scope = Scope(LowField(word), plus);
        // Without the in-word flag the scope is marked as stack. A non-zero low field or the
        // 100000 flag is still spelled out after the colon, so that those bits aren't lost.
        if (!(ref & kRefScopeInWord)) scope = (LowField(word) == 0 && !plus) ? "stack" : "stack:" + scope;
        std::string text = scope + "." + std::to_string(ref & kRefIdMask);
        if (!(ref & kRefNoIndex)) text += "[]";
        if (ref & kRefNoConfig) text += ", noconfig";
        return text;
    }

    // The operand of a typed constant, as the assembler reads it back.
    std::optional<std::string> Constant(uint8_t type, size_t at) const
    {
        uint32_t lo = m_words[at];
        switch (type) {
            case 0: return FloatingText(std::bit_cast<double>(uint64_t(m_words[at + 1]) << 32 | lo));
            case 1: return FloatingText(std::bit_cast<float>(lo));
            case 2: return std::to_string(int32_t(lo));
            case 3: return std::to_string(int64_t(uint64_t(m_words[at + 1]) << 32 | lo));
            // Only 0 and 1 have names; another value, such as 5, stays a number so that its bits
            // survive.
            case 4: return lo == 1 ? "true" : lo == 0 ? "false" : std::to_string(int32_t(lo));
            default: return Hex(lo);
        }
    }

    // The text of the instruction at i, or nothing when no text reproduces its
    // words exactly.
    std::optional<std::string> Text(size_t i) const
    {
        const uint32_t word = m_words[i];
        const OpcodeInfo* info = FindOpcode(Opcode(word));
        if (!info) return std::nullopt;
        const uint8_t t1 = FirstType(word), t2 = SecondType(word);
        const uint32_t low = word & 0xFFFF;
        const int types = TypeCount(info->form);
        if (types >= 1 && TypeSuffix(t1).empty()) return std::nullopt;
        if (types == 2 && TypeSuffix(t2).empty()) return std::nullopt;
        // A single-type form has no place to write the second type, so a non-zero one would vanish
        // from the text.
        if (types == 1 && t2 != 0) return std::nullopt;

        std::string name(info->mnemonic);
        if (types >= 1) name += "." + std::string(TypeSuffix(t1));
        if (types == 2) name += "." + std::string(TypeSuffix(t2));

        switch (info->form) {
            case Form::Binary:
            case Form::Unary: {
                // Bit 15 is accepted for opcode 0x14 alone. There, a low half of 0x8300 prints as
                // "variant 3, unsigned"; any other stray bit sends the instruction to .word.
                uint32_t unsigned_bit = info->opcode == 0x14 ? 0x8000 : 0;
                if (low & ~(0x0F00u | unsigned_bit)) return std::nullopt;
                std::string ops;
                if (low & 0x0F00) ops = "variant " + std::to_string((low >> 8) & 0xF);
                if (low & 0x8000) ops += std::string(ops.empty() ? "" : ", ") + "unsigned";
                return ops.empty() ? name : name + " " + ops;
            }
            case Form::Set: {
                if (low & ~0x0F00u) return std::nullopt;
                uint32_t code = low >> 8;
                std::string relation(RelationName(code));
                // A code without a relation name is written as its number, 0 to 15.
                return name + " " + (relation.empty() ? std::to_string(code) : relation);
            }
            case Form::PopV:
            case Form::PushV:
                return name + " " + Scope(LowField(word), false);
            case Form::PushI:
                return name + " " + std::to_string(LowField(word));
            case Form::Dup: {
                uint32_t n = low & 0xFF, m = low >> 8;
                if (m == 0) return name + " " + std::to_string(n);
                char text[32];
                // The format starts with its own space: a low half of 0x0302 gives " 0x02, 3".
                std::snprintf(text, sizeof text, " 0x%02X, %u", n, m);
                return name + text;
            }
            case Form::CallValue:
                if (t1 == kTypeInt32) return std::nullopt;  // reads back as the function-id form
                return name + " " + std::to_string(low);
            case Form::TypeOnly:
                if (low) return std::nullopt;
                return name;
            case Form::Branch:
                if (word & kBranchFlag) return std::nullopt;
                return name + " " + TargetText(i);
            case Form::PushEnv:
                return name + " " + TargetText(i) + (word & kBranchFlag ? ", object" : "");
            case Form::PopEnv:
                // Tested before the branch flag, so a leave never reaches TargetText. Its low half
                // has no text and must be zero.
                if ((word & 0x00FF0000u) == kPopEnvLeaveBits) return low ? std::nullopt : std::optional(name + " leave");
                if (word & kBranchFlag) return std::nullopt;
                return name + " " + TargetText(i);
            case Form::Push:
                if (t1 == kTypeValue) return name + " " + Variable(word, m_words[i + 1]);
                if (t1 == kTypeImmediate) return name + " " + std::to_string(LowField(word));
                // From here on the low half isn't printed, so it must be zero. The two cases above
                // do print it.
                if (low) return std::nullopt;
                if (OperandBytes(t1) == 0) return name;
                // These types print as unsigned decimal, where Constant would give hex.
                if (t1 == 6 || t1 == 7) return name + " " + std::to_string(m_words[i + 1]);
                if (auto c = Constant(t1, i + 1)) return name + " " + *c;
                return std::nullopt;
            case Form::PushVar:
                if (t1 != kTypeValue) return std::nullopt;
                return name + " " + Variable(word, m_words[i + 1]);
            case Form::Call:
                if (t1 != kTypeInt32) return std::nullopt;
                return name + " " + std::to_string(int32_t(m_words[i + 1])) + ", " + std::to_string(low);
            case Form::Break: {
                std::string text = name + " " + std::to_string(LowField(word));
                if (OperandBytes(t1) == 0) return text;
                auto c = Constant(t1, i + 1);
                if (!c) return std::nullopt;
                return text + ", " + *c;
            }
            case Form::Pop:
                if (t1 == kTypeImmediate)
                    return name + " " + std::to_string(int8_t(low & 0xFF)) + ", " + std::to_string(int8_t(low >> 8));
                if (OperandBytes(t1) != 4) return std::nullopt;
                return name + " " + Variable(word, m_words[i + 1]);
        }
        return std::nullopt;
    }

    // A view, not a copy: the caller's words must outlive the call to Run.
    std::span<const uint32_t> m_words;
    // Word indexes that get an L line; filled by Run, then read by EmitLabel and TargetText.
    std::set<uint32_t> m_labels;
};

}  // namespace

std::string Disassemble(std::span<const uint32_t> words) { return Disassembler(words).Run(); }

}  // namespace gamedata
