/*
 * Turns assembly text into instruction words, together with the labels, strings, name references,
 * line map and errors that belong to them. The text is taken line by line: comment and labels come
 * off first, then the mnemonic and its type suffixes choose an instruction form, and that form
 * decides how the operands are read and packed. Named operands leave a pending reference that is
 * completed when the instruction is emitted. Label operands are emitted as zero and patched after
 * the last line, since a label may be defined further down. An error abandons its line but not the
 * run, so a result can hold words and errors at once.
 */
#include "tools/gamedata/assembler.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <optional>

#include "tools/gamedata/instruction_set.h"

namespace gamedata {

std::string AssemblyError::Text() const { return "line " + std::to_string(line) + ": " + message; }

// One error a line, each ended by a newline; an assembly without errors gives an empty text.
std::string Assembly::ErrorText() const
{
    std::string text;
    for (const auto& e : errors) text += e.Text() + "\n";
    return text;
}

namespace {

using namespace isa;

// Also drops '\r', so text with Windows line ends assembles the same although lines are split at
// '\n' alone. The result is a view into the caller's text and copies nothing.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Plain range comparisons keep the test to ASCII whatever the locale, and avoid the negative char
// values that the <cctype> functions must not be given.
bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// Used to tell names from numbers: no identifier starts with a digit or a sign, so an operand
// cannot be read as both.
bool IsIdentifier(std::string_view s)
{
    return !s.empty() && IsIdentifierStart(s.front()) && std::all_of(s.begin(), s.end(), IsIdentifierChar);
}

// A function name: an identifier, or the name of a support builtin that the
// script object system's compiled code calls ("@@NewObject@@", "$PRINT").
bool IsFunctionName(std::string_view s)
{
    // Wider than IsIdentifier at both places, but still without a leading digit, '-' or '+', so
    // numeric function ids keep their own path in FunctionOperand.
    auto start = [](char c) { return IsIdentifierStart(c) || c == '@' || c == '$'; };
    auto part = [](char c) { return IsIdentifierChar(c) || c == '@' || c == '$'; };
    return !s.empty() && start(s.front()) && std::all_of(s.begin(), s.end(), part);
}

// Length of the line before its comment; a ';' inside a string literal does
// not start one.
size_t CodeLength(std::string_view line)
{
    bool in_string = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string. A backslash at the
            // very end moves i past the line, which just ends the loop.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ';') {
            return i;
        }
    }
    // Also the result for a string that is never closed: a ';' after the opening quote then
    // belongs to the operand.
    return line.size();
}

// Splits operands at commas outside string literals.
std::vector<std::string_view> SplitOperands(std::string_view text)
{
    // The views point into the source text. Empty operands are kept, so "a,,b" gives three with an
    // empty one in the middle, and Line can report it.
    std::vector<std::string_view> ops;
    // Blank text means no operands; without this test the final push would add one empty operand
    // to instructions that take none.
    if (Trim(text).empty()) return ops;
    bool in_string = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ',') {
            ops.push_back(Trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The part after the last comma, or the whole text if there is none. A trailing comma
    // therefore yields an empty operand.
    ops.push_back(Trim(text.substr(start)));
    return ops;
}

// Breaks up operands made of more than one word, such as "variant 3"; runs of blanks give no empty
// words.
std::vector<std::string_view> SplitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Sign and magnitude are kept apart so that both the lowest int64 and the largest uint64 fit.
// Whether the number is in range is for Int, Unsigned or Variable to decide.
struct Literal {
    uint64_t magnitude = 0;
    bool negative = false;
    bool hex = false;
};

// TooLarge is still a well-formed number, so callers can report it as out of range instead of as
// no number at all.
enum class LiteralStatus { Ok, Malformed, TooLarge };

// Expects a fresh Literal: the sign and hex marks are only ever switched on or derived from a
// sign, not cleared.
LiteralStatus ParseLiteral(std::string_view s, Literal& out)
{
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        out.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // Needs a digit after the prefix. A bare "0x" is parsed as decimal, stops at the 'x' and comes
    // out malformed.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        out.hex = true;
        s.remove_prefix(2);
    }
    if (s.empty()) return LiteralStatus::Malformed;
    // The target is unsigned, so from_chars accepts no sign of its own, and a doubled one such as
    // "--5" is malformed.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out.magnitude, base);
    if (ec == std::errc::result_out_of_range) return LiteralStatus::TooLarge;
    // Requires the whole text to be used up, so "12abc" is not taken as 12.
    if (ec != std::errc() || end != s.data() + s.size()) return LiteralStatus::Malformed;
    return LiteralStatus::Ok;
}

template <typename T>
std::optional<T> ParseFloating(std::string_view s)
{
    // from_chars does not accept a leading '+'.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Gives "nan" one fixed value, the quiet NaN of the type.
    if (s == "nan") return std::numeric_limits<T>::quiet_NaN();
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // A value outside the type's range, such as 1e999, also ends here instead of becoming
    // infinity.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::string> ParseString(std::string_view s)
{
    // The length test matters for a lone quote, which is both the first and the last character.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    s = s.substr(1, s.size() - 2);
    std::string text;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // A bare quote inside means that the string ended earlier and something followed it.
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            text += c;
            continue;
        }
        // The body ends in a backslash, so the quote taken as the closing one was really escaped.
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            // A zero byte is allowed; std::string keeps its length apart, so the text goes on
            // after it.
            case '0': text += '\0'; break;
            case 'x': {
                unsigned value = 0;
                // i stands on the 'x' and two digits must follow. For the body \x41 the size is 4
                // and i is 1, so i + 2 is 3 and still inside.
                if (i + 2 >= s.size()) return std::nullopt;
                auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16);
                // Both characters have to be hexadecimal digits; "\x4g" stops after one and is
                // rejected.
                if (ec != std::errc() || end != s.data() + i + 3) return std::nullopt;
                text += char(value);
                // Moves over the digits only; the loop's own step passes the second one.
                i += 2;
                break;
            }
            default: return std::nullopt;
        }
    }
    return text;
}

// A place to patch once all labels are known.
struct Fixup {
    // Index of the instruction word. For a byte offset the patched word is the one after it.
    uint32_t word;
    std::string label;
    // Kept for the error message, because m_line has reached the end of the text by the time
    // fixups are resolved.
    int line;
    // A push of the label's byte offset in the code (its operand word), not
    // a branch's word offset.
    bool byteOffset = false;
};

// Good for a single run: the labels, strings and fixups build up in members, and Run moves the
// result out at the end.
class Assembler {
public:
    explicit Assembler(const AssembleOptions& options) : m_options(options) {}

    Assembly Run(std::string_view text)
    {
        size_t pos = 0;
        // The bound includes text.size(), so what follows the last newline is taken as a line too,
        // even if empty. Empty text is one empty line, and no case needs a final newline.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            // Counted before the line is handled, so that error messages number lines from 1.
            ++m_line;
            Line(text.substr(pos, end - pos));
            pos = end + 1;
        }
        // Has to wait for the last line, because a branch may name a label below it.
        ResolveFixups();
        m_out.labels = m_labels;
        // Errors from the fixups were added last and are moved to their place in the text. The
        // stable sort keeps errors of the same line in the order they were found.
        std::stable_sort(m_out.errors.begin(), m_out.errors.end(),
                         [](const AssemblyError& a, const AssemblyError& b) { return a.line < b.line; });
        // The explicit move is needed because m_out is a member, which a return statement would
        // otherwise copy.
        return std::move(m_out);
    }

private:
    // Every parse step reports through Fail and returns nothing; the line is
    // then abandoned and the next one assembled, so one run lists every error.
    std::nullopt_t Fail(std::string message)
    {
        // Takes the current line number, so it may only be used while lines are being read. The
        // nullopt it returns converts to whichever optional the calling reader gives back.
        m_out.errors.push_back({m_line, std::move(message)});
        return std::nullopt;
    }

    void Line(std::string_view line)
    {
        // The comment goes first, so that blanks before the ';' are trimmed as well.
        line = Trim(line.substr(0, CodeLength(line)));
        // Labels: identifiers followed directly by ':'.
        for (;;) {
            size_t n = 0;
            while (n < line.size() && IsIdentifierChar(line[n])) ++n;
            // The colon must touch the name. The loop runs again after a label, so "a: b: NAME"
            // defines two labels for the same word.
            if (n == 0 || n >= line.size() || line[n] != ':' || !IsIdentifierStart(line[0])) break;
            // Defined before the rest of the line is read, so the label holds even if the
            // instruction after it is faulty.
            DefineLabel(line.substr(0, n));
            line = Trim(line.substr(n + 1));
        }
        if (line.empty()) return;
        size_t split = line.find_first_of(" \t");
        std::string_view head = line.substr(0, split);
        std::string_view rest = split == std::string_view::npos ? std::string_view() : Trim(line.substr(split));
        std::vector<std::string_view> ops = SplitOperands(rest);
        // Later steps look at an operand's first character without a test and rely on this check.
        for (auto op : ops)
            if (op.empty()) {
                Fail("empty operand");
                return;
            }
        // Handled apart because it emits no words and so must not reach NoteLine.
        if (head == ".line") {
            SourceLine(ops);
            return;
        }
        // Compared afterwards to see whether the line produced words; a failed instruction adds
        // none and so gets no entry in the line map.
        const auto before = static_cast<uint32_t>(m_out.words.size());
        if (head == ".word") {
            RawWords(ops);
        } else if (head.front() == '.') {
            Fail("unknown directive \"" + std::string(head) + "\"");
        } else {
            Instruction(head, ops);
        }
        if (m_out.words.size() > before) NoteLine(before);
    }

    // The source line of the instructions that follow, for code compiled
    // from another text.
    void SourceLine(const std::vector<std::string_view>& ops)
    {
        // The number stays in force for the lines that follow, until another .line replaces it.
        if (ops.size() != 1) {
            Fail(".line needs one line number");
            return;
        }
        // If Unsigned failed it has already reported the error, so the second branch speaks only
        // for the value 0.
        if (const auto n = Unsigned(ops[0], INT32_MAX, "line number"); n && *n >= 1) m_sourceLine = static_cast<int32_t>(*n);
        else if (n) Fail("line numbers start at 1");
    }

    // The line an instruction that starts at `word` came from: the text's own
    // line, or the last .line given.
    void NoteLine(uint32_t word)
    {
        const int32_t line = m_sourceLine > 0 ? m_sourceLine : m_line;
        if (m_out.lines.empty() || m_out.lines.back().second != line) m_out.lines.emplace_back(word, line);
    }

    void DefineLabel(std::string_view name)
    {
        // The word is an operand of the PopEnv form, where it would hide a label of that name.
        if (name == "leave") {
            Fail("\"leave\" is a reserved word and cannot name a label");
            return;
        }
        // The value is the index of the next word to be emitted, so a label at the end of the text
        // equals the word count. On a duplicate, emplace keeps the first definition.
        if (!m_labels.emplace(std::string(name), uint32_t(m_out.words.size())).second)
            Fail("label \"" + std::string(name) + "\" is defined twice");
    }

    void RawWords(const std::vector<std::string_view>& ops)
    {
        if (ops.empty()) {
            Fail(".word needs at least one value");
            return;
        }
        // Collected first, so that one bad value leaves the whole line without effect. The words
        // go out directly and not through Emit, as they carry no reference.
        std::vector<uint32_t> words;
        for (auto op : ops) {
            // Hexadecimal reaches the full 32-bit pattern: 0xFFFFFFFF is accepted, while
            // 4294967295 is out of range.
            auto v = Int(op, 32, "word");
            if (!v) return;
            words.push_back(uint32_t(*v));
        }
        m_out.words.insert(m_out.words.end(), words.begin(), words.end());
    }

    // ---- operand readers -------------------------------------------------

    // A signed integer of `bits` bits; a hexadecimal literal may instead give
    // the bit pattern of that width.
    std::optional<int64_t> Int(std::string_view text, int bits, std::string_view what)
    {
        Literal lit;
        LiteralStatus status = ParseLiteral(text, lit);
        if (status == LiteralStatus::Malformed)
            return Fail("expected a number for the " + std::string(what) + ", not \"" + std::string(text) + "\"");
        // 16 bits give -32768 to 32767. Width 64 is set apart because shifting a one into the sign
        // position and subtracting from it would overflow.
        const int64_t hi = bits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (bits - 1)) - 1;
        const int64_t lo = bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (bits - 1));
        if (status == LiteralStatus::Ok) {
            // An unsigned hexadecimal literal is a bit pattern. The width 64 is tested first,
            // since a shift by 64 is undefined.
            if (lit.hex && !lit.negative && (bits == 64 || lit.magnitude < (uint64_t(1) << bits))) {
                int shift = 64 - bits;
                // Moves the pattern to the top and back to extend its sign: with 16 bits, 0xFFFF
                // is shifted by 48 both ways and becomes -1.
                return int64_t(lit.magnitude << shift) >> shift;
            }
            if (!lit.negative && lit.magnitude <= uint64_t(hi)) return int64_t(lit.magnitude);
            // The negative side reaches one further than the positive. Subtracting in unsigned
            // arithmetic gives the lowest int64 without overflow. A literal such as -0x10 comes
            // here too and is -16.
            if (lit.negative && lit.magnitude <= uint64_t(hi) + 1) return int64_t(0 - lit.magnitude);
        }
        // A literal too large even for 64 bits ends here as well, so it gets the same message with
        // the limits.
        return Fail(std::string(what) + " " + std::string(text) + " out of range (" + std::to_string(lo) + " to " +
                    std::to_string(hi) + ")");
    }

    // The callers' limits all lie within 32 bits, so the result fits int64_t and can be cast down
    // without loss.
    std::optional<int64_t> Unsigned(std::string_view text, uint64_t max, std::string_view what)
    {
        Literal lit;
        LiteralStatus status = ParseLiteral(text, lit);
        if (status == LiteralStatus::Malformed)
            return Fail("expected a number for the " + std::string(what) + ", not \"" + std::string(text) + "\"");
        // "-0" is let through, as its value is 0.
        if (status == LiteralStatus::Ok && (!lit.negative || lit.magnitude == 0) && lit.magnitude <= max)
            return int64_t(lit.magnitude);
        return Fail(std::string(what) + " " + std::string(text) + " out of range (0 to " + std::to_string(max) + ")");
    }

    std::optional<uint32_t> Scope16(std::string_view text)
    {
        // Names come before numbers. The result is the low 16 bits, so scope -1 becomes 0xFFFF.
        if (auto named = ScopeFromName(text)) return uint32_t(*named) & 0xFFFF;
        if (auto v = Int(text, 16, "scope")) return uint32_t(*v) & 0xFFFF;
        return std::nullopt;
    }

    // Reports the mismatch itself, so a caller that gets false has only to return.
    bool Count(const std::vector<std::string_view>& ops, size_t min, size_t max, std::string_view mnemonic)
    {
        if (ops.size() >= min && ops.size() <= max) return true;
        std::string expected = min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
        Fail("\"" + std::string(mnemonic) + "\" takes " + expected + " operand" + (max == 1 ? "" : "s") + ", not " +
             std::to_string(ops.size()));
        return false;
    }

    // Branch target: a label (resolved at the end) or a signed word offset.
    std::optional<uint32_t> Target(std::string_view text)
    {
        if (IsIdentifier(text)) {
            // Records the word that Emit is about to add, so nothing may be emitted between this
            // call and that one.
            m_fixups.push_back({uint32_t(m_out.words.size()), std::string(text), m_line});
            // Zero leaves the offset bits clear, which ResolveFixups needs because it ORs the
            // offset in.
            return 0u;
        }
        auto v = Int(text, 23, "branch offset");
        if (!v) return std::nullopt;
        // The mask cuts off the extended sign of a negative offset, which would otherwise
        // overwrite the opcode.
        return uint32_t(*v) & kBranchOffsetMask;
    }

    // What Variable hands back to the form that called it, which adds the opcode and types and
    // emits both words.
    struct VarRef {
        uint32_t low;      // low field of the instruction word
        uint32_t operand;  // the reference word
    };

    // [stack[:B]|B].NAME[[]] followed by optional flag operands.
    std::optional<VarRef> Variable(const std::vector<std::string_view>& ops, size_t first)
    {
        if (ops.size() <= first) return Fail("expected a variable reference such as self.x");
        uint32_t operand = 0;
        // Flags are read before the reference, so an unknown one is reported even when the
        // reference is wrong too.
        for (size_t i = first + 1; i < ops.size(); ++i) {
            if (ops[i] != "noconfig") return Fail("unexpected operand \"" + std::string(ops[i]) + "\"");
            operand |= kRefNoConfig;
        }
        std::string_view text = ops[first];
        // "[]" on its own is too short to count; it stays in the text and fails as a malformed
        // reference.
        bool array = text.size() > 2 && text.substr(text.size() - 2) == "[]";
        if (array) text.remove_suffix(2);
        size_t dot = text.rfind('.');
        // Both sides of the dot have to hold something, so ".x" and "self." are refused.
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size())
            return Fail("expected a variable reference such as self.x, not \"" + std::string(ops[first]) + "\"");
        std::string_view scope_text = text.substr(0, dot);
        std::string_view name = text.substr(dot + 1);

        bool on_stack = false;
        // "stack" without a scope is short for "stack:0".
        if (scope_text == "stack") {
            on_stack = true;
            scope_text = "0";
        } else if (scope_text.starts_with("stack:")) {
            on_stack = true;
            scope_text.remove_prefix(6);
        }
        int64_t scope = 0;
        if (auto named = ScopeFromName(scope_text)) {
            scope = *named;
        } else {
            Literal lit;
            LiteralStatus status = ParseLiteral(scope_text, lit);
            if (status == LiteralStatus::Malformed || lit.hex)
                return Fail("unknown scope \"" + std::string(scope_text) + "\"");
            // Clamped to 2^30, so that the negation and the subtraction of 100000 below cannot
            // overflow. A huge number still ends in the out-of-range message.
            int64_t magnitude = status == LiteralStatus::Ok ? int64_t(std::min<uint64_t>(lit.magnitude, 1u << 30)) : 1 << 30;
            scope = lit.negative ? -magnitude : magnitude;
        }
        uint32_t low = 0;
        if (scope >= INT16_MIN && scope <= INT16_MAX) {
            low = uint32_t(scope) & 0xFFFF;
        } else if (scope - 100000 >= INT16_MIN && scope - 100000 <= INT16_MAX) {
            // Scopes around 100000 do not fit 16 bits, so the distance is stored and a flag marks
            // it: 100005 is kept as 5, and 67232 as -32768.
            low = uint32_t(scope - 100000) & 0xFFFF;
            operand |= kRefScopePlus100000;
        } else {
            return Fail("scope " + std::string(scope_text) + " out of range (-32768 to 32767, or 67232 to 132767)");
        }
        // Both flags mark the simple case: no index, and a scope taken from the instruction word.
        // A reference such as stack.x[] sets neither.
        if (!array) operand |= kRefNoIndex;
        if (!on_stack) operand |= kRefScopeInWord;

        if (IsIdentifier(name)) {
            auto it = m_options.variable_ids.find(name);
            // An id that is not known leaves the id bits at zero; the reference recorded below
            // still carries the name.
            if (it != m_options.variable_ids.end()) operand |= uint32_t(it->second) & kRefIdMask;
            Reference ref;
            ref.kind = ReferenceKind::Variable;
            ref.name = std::string(name);
            ref.scope = int32_t(scope);
            ref.scope_on_stack = on_stack;
            ref.array_index = array;
            // Not yet in the output: Emit adds the word index and opcode, and a failure before
            // that drops it.
            m_pending = std::move(ref);
        } else {
            // A numeric id is final, so no reference is recorded for it.
            auto id = Unsigned(name, kRefIdMask, "variable id");
            if (!id) return std::nullopt;
            operand |= uint32_t(*id);
        }
        return VarRef{low, operand};
    }

    std::optional<uint32_t> StringOperand(std::string_view text)
    {
        // Without a quote the operand is a ready index into a string table, and it is neither
        // checked against m_out.strings nor recorded as a reference.
        if (text.front() != '"') {
            auto v = Unsigned(text, 0xFFFFFFFFu, "string index");
            if (!v) return std::nullopt;
            return uint32_t(*v);
        }
        auto str = ParseString(text);
        if (!str) return Fail("malformed string literal " + std::string(text));
        // Equal strings share one entry. The size before the push is the new index, so the third
        // distinct string gets 2, and repeating the first gives 0 again.
        auto [it, added] = m_strings.emplace(*str, uint32_t(m_out.strings.size()));
        if (added) m_out.strings.push_back(*str);
        // Recorded for each use, including one that shares an existing string.
        Reference ref;
        ref.kind = ReferenceKind::String;
        ref.name = *str;
        m_pending = std::move(ref);
        return it->second;
    }

    std::optional<uint32_t> FunctionOperand(std::string_view text)
    {
        if (!IsFunctionName(text)) {
            auto v = Int(text, 32, "function id");
            if (!v) return std::nullopt;
            return uint32_t(*v);
        }
        Reference ref;
        ref.kind = ReferenceKind::Function;
        ref.name = std::string(text);
        m_pending = std::move(ref);
        auto it = m_options.function_ids.find(text);
        // An unknown function is no error here: it gets id 0, and the reference keeps its name.
        return it == m_options.function_ids.end() ? 0u : uint32_t(it->second);
    }

    // The operand words of a typed constant; v, s and ds take a raw 32-bit
    // number here (the break instruction's operand).
    std::optional<std::vector<uint32_t>> Constant(uint8_t type, std::string_view text)
    {
        switch (type) {
            case 0: {
                auto d = ParseFloating<double>(text);
                if (!d) return Fail("expected a double, not \"" + std::string(text) + "\"");
                uint64_t bits = std::bit_cast<uint64_t>(*d);
                // Low word first: 1.0 has the bits 0x3FF0000000000000 and gives the words 0 and
                // 0x3FF00000.
                return std::vector<uint32_t>{uint32_t(bits), uint32_t(bits >> 32)};
            }
            case 1: {
                // Parsed as a float directly; going through double could round twice.
                auto f = ParseFloating<float>(text);
                if (!f) return Fail("expected a float, not \"" + std::string(text) + "\"");
                return std::vector<uint32_t>{std::bit_cast<uint32_t>(*f)};
            }
            case 3: {
                auto v = Int(text, 64, "int64");
                if (!v) return std::nullopt;
                // Low word first, as for a double: -2 gives 0xFFFFFFFE and then 0xFFFFFFFF.
                return std::vector<uint32_t>{uint32_t(uint64_t(*v)), uint32_t(uint64_t(*v) >> 32)};
            }
            case 4:
                if (text == "true") return std::vector<uint32_t>{1};
                if (text == "false") return std::vector<uint32_t>{0};
                // A bool may also be written as a number, which takes the path of the 32-bit
                // types.
                [[fallthrough]];
            default: {
                auto v = Int(text, 32, type == 4 ? "bool" : "int32");
                if (!v) return std::nullopt;
                return std::vector<uint32_t>{uint32_t(*v)};
            }
        }
    }

    // ---- instructions ----------------------------------------------------

    void Emit(uint32_t word, const std::vector<uint32_t>& operands = {})
    {
        // Done before the push, while the word count is still the index of this instruction.
        // Clearing the reference afterwards keeps it from being attached to the next one.
        if (m_pending) {
            m_pending->word = uint32_t(m_out.words.size());
            m_pending->opcode = Opcode(word);
            m_out.references.push_back(std::move(*m_pending));
            m_pending.reset();
        }
        m_out.words.push_back(word);
        // Operand words follow their instruction directly; the byte-offset fixup counts on finding
        // its operand at the next index.
        m_out.words.insert(m_out.words.end(), operands.begin(), operands.end());
    }

    void Instruction(std::string_view head, const std::vector<std::string_view>& ops)
    {
        // An earlier line may have failed after reading a name, and its reference must not end up
        // on this instruction.
        m_pending.reset();
        std::vector<std::string_view> parts;
        // Cuts at each dot, so "push.l.v" gives three parts; two dots in a row give an empty part,
        // which matches no mnemonic or type.
        for (size_t start = 0;;) {
            size_t dot = head.find('.', start);
            parts.push_back(head.substr(start, dot == std::string_view::npos ? dot : dot - start));
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        // The mnemonic is the first part, or the first two ("push.l"); the
        // reading whose type count fits the instruction is the one meant.
        MnemonicMatch match{{nullptr, nullptr}, 0};
        std::string mnemonic;
        size_t type_start = 0;
        std::string mismatch;
        // For "push.l.v" the reading "push" leaves two suffixes where one is needed, so it is
        // passed over; "push.l" leaves one and is taken.
        for (size_t k = 1; k <= 2 && k <= parts.size(); ++k) {
            std::string candidate(head.substr(0, parts[0].size() + (k == 2 ? 1 + parts[1].size() : 0)));
            MnemonicMatch m = FindMnemonic(candidate);
            if (m.count == 0) continue;
            int needed = TypeCount(m.entries[0]->form);
            if (parts.size() - k == size_t(needed)) {
                match = m;
                mnemonic = candidate;
                type_start = k;
                break;
            }
            // Kept in case no reading fits, so that the message can say what is wrong with the
            // suffixes instead of calling the mnemonic unknown.
            mismatch = "\"" + candidate + "\" takes " + std::to_string(needed) + " type suffix" +
                       (needed == 1 ? "" : "es") + ", not " + std::to_string(parts.size() - k);
        }
        if (match.count == 0) {
            Fail(mismatch.empty() ? "unknown mnemonic \"" + std::string(head) + "\"" : mismatch);
            return;
        }
        // Types an instruction does not have stay 0 in the encoded word.
        uint8_t types[2] = {0, 0};
        for (size_t i = type_start; i < parts.size(); ++i) {
            auto t = TypeFromSuffix(parts[i]);
            if (!t) {
                Fail("unknown type suffix \"." + std::string(parts[i]) + "\"");
                return;
            }
            types[i - type_start] = *t;
        }
        // "call" names two opcodes: with int32 the function-id form, else the
        // call of a function value.
        const OpcodeInfo* info = match.entries[0];
        // Works whichever of the two entries comes first: the second is taken just when the first
        // disagrees with the type. With int32 and the Call form first, both sides are true and the
        // first one stays.
        if (match.count == 2 && (info->form == Form::Call) != (types[0] == kTypeInt32)) info = match.entries[1];
        Encode(*info, mnemonic, types[0], types[1], ops);
    }

    std::optional<uint32_t> Variant(const std::vector<std::string_view>& ops, bool allow_unsigned)
    {
        uint32_t low = 0;
        // Operands may come in any order, or not at all, which leaves the field 0.
        for (auto op : ops) {
            auto words = SplitWords(op);
            if (words.size() == 2 && words[0] == "variant") {
                auto v = Unsigned(words[1], 15, "variant");
                if (!v) return std::nullopt;
                // The variant takes bits 8 to 11, so "variant 3" gives 0x300; the limit of 15
                // keeps it out of the bits above.
                low |= uint32_t(*v) << 8;
            } else if (allow_unsigned && op == "unsigned") {
                low |= 0x8000;
            } else {
                return Fail("unexpected operand \"" + std::string(op) + "\"");
            }
        }
        return low;
    }

    // Each form reads and checks its operands in full before it emits, so an instruction goes out
    // whole or not at all.
    void Encode(const OpcodeInfo& info, std::string_view mnemonic, uint8_t t1, uint8_t t2,
                const std::vector<std::string_view>& ops)
    {
        const uint8_t op = info.opcode;
        switch (info.form) {
            case Form::Binary:
            case Form::Unary: {
                // Opcode 0x14 is the only one of these forms that accepts "unsigned".
                auto low = Variant(ops, op == 0x14);
                // Tests whether there is a value, not whether it is nonzero: 0 is the usual field.
                if (low) Emit(EncodeWord(op, t1, t2, *low));
                return;
            }
            case Form::Set: {
                if (!Count(ops, 1, 1, mnemonic)) return;
                auto code = RelationFromName(ops[0]);
                if (!code) {
                    // A relation may be given by number, which also reaches codes that have no
                    // name.
                    auto v = Unsigned(ops[0], 15, "relation");
                    if (!v) return;
                    code = uint32_t(*v);
                }
                Emit(EncodeWord(op, t1, t2, *code << 8));
                return;
            }
            case Form::PopV:
            case Form::PushV: {
                if (!Count(ops, 1, 1, mnemonic)) return;
                if (auto scope = Scope16(ops[0])) Emit(EncodeWord(op, t1, t2, *scope));
                return;
            }
            case Form::PushI: {
                if (!Count(ops, 1, 1, mnemonic)) return;
                if (auto v = Int(ops[0], 16, "immediate")) Emit(EncodeWord(op, t1, 0, uint32_t(*v)));
                return;
            }
            case Form::Dup: {
                if (!Count(ops, 1, 2, mnemonic)) return;
                auto n = Unsigned(ops[0], 255, "count");
                if (!n) return;
                int64_t m = 0;
                if (ops.size() == 2) {
                    auto v = Unsigned(ops[1], 255, "swap field");
                    if (!v) return;
                    m = *v;
                }
                // The count fills the low byte and the swap field the next: 4 and 2 give 0x204.
                // The shift binds tighter than the OR.
                Emit(EncodeWord(op, t1, 0, uint32_t(*n | m << 8)));
                return;
            }
            case Form::CallValue: {
                if (!Count(ops, 1, 1, mnemonic)) return;
                if (auto argc = Unsigned(ops[0], 0xFFFF, "argument count")) Emit(EncodeWord(op, t1, 0, uint32_t(*argc)));
                return;
            }
            case Form::TypeOnly:
                if (Count(ops, 0, 0, mnemonic)) Emit(EncodeWord(op, t1, 0, 0));
                return;
            case Form::Branch:
                if (!Count(ops, 1, 1, mnemonic)) return;
                // Branch words have no type fields; the bits below the opcode belong to the
                // offset, so EncodeWord is not used.
                if (auto offset = Target(ops[0])) Emit(uint32_t(op) << 24 | *offset);
                return;
            case Form::PushEnv: {
                if (!Count(ops, 1, 2, mnemonic)) return;
                uint32_t flag = 0;
                if (ops.size() == 2) {
                    if (ops[1] != "object") {
                        Fail("unexpected operand \"" + std::string(ops[1]) + "\"");
                        return;
                    }
                    // Sits beside the offset in the same word, so it is combined with the target
                    // in the one Emit below.
                    flag = kBranchFlag;
                }
                if (auto offset = Target(ops[0])) Emit(uint32_t(op) << 24 | flag | *offset);
                return;
            }
            case Form::PopEnv:
                if (!Count(ops, 1, 1, mnemonic)) return;
                // Tested before Target, which would take the word for a label and leave a fixup
                // behind.
                if (ops[0] == "leave") Emit(uint32_t(op) << 24 | kPopEnvLeaveBits);
                else if (auto offset = Target(ops[0])) Emit(uint32_t(op) << 24 | *offset);
                return;
            case Form::Push:
                EncodePush(op, mnemonic, t1, ops);
                return;
            case Form::PushVar: {
                if (t1 != kTypeValue) {
                    Fail("\"" + std::string(mnemonic) + "\" takes the type .v");
                    return;
                }
                if (auto ref = Variable(ops, 0)) Emit(EncodeWord(op, t1, 0, ref->low), {ref->operand});
                return;
            }
            case Form::Call: {
                if (!Count(ops, 2, 2, mnemonic)) return;
                auto id = FunctionOperand(ops[0]);
                // Skipped when the function operand failed, so that one faulty line gives one
                // error.
                auto argc = id ? Unsigned(ops[1], 0xFFFF, "argument count") : std::nullopt;
                if (argc) Emit(EncodeWord(op, t1, 0, uint32_t(*argc)), {*id});
                return;
            }
            case Form::Break: {
                // The type decides whether an operand word follows, and with it how many operands
                // the text must have.
                bool has_operand = OperandBytes(t1) > 0;
                if (!Count(ops, has_operand ? 2 : 1, has_operand ? 2 : 1, mnemonic)) return;
                auto sub = Int(ops[0], 16, "sub-code");
                if (!sub) return;
                std::vector<uint32_t> operand;
                if (has_operand) {
                    // Types from 5 up have no literal form of their own here and are read as a raw
                    // 32-bit number.
                    auto c = Constant(t1 >= 5 ? kTypeInt32 : t1, ops[1]);
                    if (!c) return;
                    operand = *c;
                }
                Emit(EncodeWord(op, t1, 0, uint32_t(*sub)), operand);
                return;
            }
            case Form::Pop:
                EncodePop(op, mnemonic, t1, t2, ops);
                return;
        }
    }

    void EncodePush(uint8_t op, std::string_view mnemonic, uint8_t type, const std::vector<std::string_view>& ops)
    {
        // Comes before the operand count is checked, because Variable accepts extra flag operands.
        if (type == kTypeValue) {
            if (auto ref = Variable(ops, 0)) Emit(EncodeWord(op, type, 0, ref->low), {ref->operand});
            return;
        }
        // These types carry no operand word. The immediate is left out, since it has a value but
        // keeps it inside the instruction word.
        if (OperandBytes(type) == 0 && type != kTypeImmediate) {
            if (Count(ops, 0, 0, mnemonic)) Emit(EncodeWord(op, type, 0, 0));
            return;
        }
        if (!Count(ops, 1, 1, mnemonic)) return;
        switch (type) {
            case kTypeImmediate:
                if (auto v = Int(ops[0], 16, "immediate")) Emit(EncodeWord(op, type, 0, uint32_t(*v)));
                return;
            case 6:
                if (auto index = StringOperand(ops[0])) Emit(EncodeWord(op, type, 0, 0), {*index});
                return;
            case kTypeInt32:
                // "@label": the label's byte offset (a try statement's targets).
                if (ops[0].size() > 1 && ops[0][0] == '@' && IsIdentifier(ops[0].substr(1))) {
                    // The fixup names the instruction word, although the operand after it is what
                    // gets patched; the last field selects that treatment.
                    m_fixups.push_back({uint32_t(m_out.words.size()), std::string(ops[0].substr(1)), m_line, true});
                    // The zero reserves the operand word; without it the patch would hit the next
                    // instruction.
                    Emit(EncodeWord(op, type, 0, 0), {0u});
                    return;
                }
                if (auto words = Constant(type, ops[0])) Emit(EncodeWord(op, type, 0, 0), *words);
                return;
            // Takes an index only; a quoted text is refused, unlike type 6.
            case 7:
                if (auto index = Unsigned(ops[0], 0xFFFFFFFFu, "string index"))
                    Emit(EncodeWord(op, type, 0, 0), {uint32_t(*index)});
                return;
            default:
                if (auto words = Constant(type, ops[0])) Emit(EncodeWord(op, type, 0, 0), *words);
                return;
        }
    }

    void EncodePop(uint8_t op, std::string_view mnemonic, uint8_t t1, uint8_t t2,
                   const std::vector<std::string_view>& ops)
    {
        if (t1 == kTypeImmediate) {  // the exchange form: no operand word
            if (!Count(ops, 2, 2, mnemonic)) return;
            // Both numbers are signed bytes. The second is read only if the first was good, so one
            // error is reported.
            auto d = Int(ops[0], 8, "exchange distance");
            auto m = d ? Int(ops[1], 8, "stack move") : std::nullopt;
            // The distance goes into the low byte and the move into the next: -1 and 4 give 0x4FF.
            if (m) Emit(EncodeWord(op, t1, t2, (uint32_t(*m) & 0xFF) << 8 | (uint32_t(*d) & 0xFF)));
            return;
        }
        // Only a first type with a single operand word leaves room for a variable reference; the
        // others are refused instead of being given a wrong length.
        if (OperandBytes(t1) != 4) {
            Fail("\"pop\" with the first type ." + std::string(TypeSuffix(t1)) +
                 " has no variable operand; write the words with .word");
            return;
        }
        if (auto ref = Variable(ops, 0)) Emit(EncodeWord(op, t1, t2, ref->low), {ref->operand});
    }

    void ResolveFixups()
    {
        for (const auto& f : m_fixups) {
            auto it = m_labels.find(f.label);
            if (it == m_labels.end()) {
                // Added directly and not through Fail, which would give the last line of the text.
                // The loop goes on, so all undefined labels are listed.
                m_out.errors.push_back({f.line, "undefined label \"" + f.label + "\""});
                continue;
            }
            if (f.byteOffset) {
                // Four bytes a word, counted from the start of the code: a label at word 6 gives
                // 24. It is a plain assignment, as the operand word holds nothing else.
                m_out.words[f.word + 1] = it->second * 4;
                continue;
            }
            // Counted in words from the branch itself: a branch at word 10 to a label at word 4
            // gets -6.
            int64_t offset = int64_t(it->second) - int64_t(f.word);
            // The range of a signed 23-bit number, -4194304 to 4194303, the same width Target
            // allows for a written offset.
            if (offset < -(int64_t(1) << 22) || offset >= (int64_t(1) << 22)) {
                m_out.errors.push_back({f.line, "branch to \"" + f.label + "\" out of range"});
                continue;
            }
            // ORed in, because the word already holds the opcode and perhaps a flag.
            m_out.words[f.word] |= uint32_t(offset) & kBranchOffsetMask;
        }
    }

    // A reference, so the options have to live as long as the assembler does.
    const AssembleOptions& m_options;
    Assembly m_out;
    int m_line = 0;
    // 0 as long as no .line has been given; the text's own line numbers are used until then.
    int32_t m_sourceLine = 0;
    std::map<std::string, uint32_t, std::less<>> m_labels;
    // Maps a string to its index in m_out.strings and has to grow in step with it.
    std::map<std::string, uint32_t, std::less<>> m_strings;
    std::vector<Fixup> m_fixups;
    std::optional<Reference> m_pending;  // the reference of the instruction being encoded
};

}  // namespace

// A new assembler for each call, so nothing carries over between texts. The caller has to look at
// the errors before using the words, since faulty lines are simply left out of them.
Assembly Assemble(std::string_view text, const AssembleOptions& options) { return Assembler(options).Run(text); }

}  // namespace gamedata
