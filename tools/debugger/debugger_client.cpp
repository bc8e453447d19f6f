/*
 * Speaks the debugger's side of a packet protocol with a running game over loopback TCP, and turns
 * names, source lines and conditions into the bytecode addresses and small compiled watches that
 * the protocol carries. Connect does the handshake; after it a query goes through Request, which
 * sends a packet, passes over late replies and checks that the answer fits the command, and a
 * Reader decodes the structured replies from byte 12 on. Step and SetBreakpoints send without
 * reading a reply. The calls share one socket, the input buffer m_in, the count m_late of replies
 * still owed, and m_error. GameStructure yields the code addresses that LineAddress joins with
 * DebugInfo's tables into a breakpoint address.
 */
#include "tools/debugger/debugger_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/gamedata/assembler.h"

namespace debugger {

namespace {

// The first word of packets both ways: Send writes it, and Receive drops the connection when a
// reply lacks it.
constexpr uint32_t kMagic = 0xBE11C0DE;
// The second word of a request. A reply has its total length in that place, so the two headers
// differ: a request's length is its third word and its command the fourth.
constexpr uint32_t kRequestWord = 44;
constexpr uint32_t kHandshakeReply[4] = {0xC0DEFACE, 0x00010001, 16, 0};
constexpr uint32_t kAcceptWord = 0xACCE97ED;
// The terminating zero belongs to the greeting on the wire: sizeof gives 18 for the 17 characters,
// and Connect reads and compares all 18 bytes.
constexpr char kGreeting[] = "Quillmoor-Connect";
constexpr uint32_t kTagCode = 0x434F4445;
// The longest reply the client takes.
constexpr uint32_t kMaxReply = 64u << 20;

// Writes the low byte first whatever the host's own order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Gives the same bytes as two Put32 calls, low word first, which is how GetArrays and
// GetObjectVariables write their 64-bit numbers.
void Put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length counts the terminating zero, so "hp" takes seven bytes: the word 3, the two letters
// and the zero. Reader::String undoes this form.
void PutString(std::vector<uint8_t>& out, const std::string& text)
{
    Put32(out, static_cast<uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Reads a reply's fields; a read past its end fails.
class Reader {
public:
    // Holds a reference, so the reply must outlive the Reader and stay unchanged meanwhile. The
    // start must not lie past the end, since the bounds checks subtract it from the size; Answers
    // lets through no reply shorter than 12 bytes, which is what makes a start of 12 valid.
    Reader(const std::vector<uint8_t>& bytes, size_t at) : m_bytes(bytes), m_at(at) {}
    bool ok() const { return m_ok; }
    bool Fail() { return m_ok = false; }
    // Zero after a failure, so a loop that runs while bytes are left ends, and a count checked
    // against it is refused unless it is 0.
    size_t Left() const { return m_ok ? m_bytes.size() - m_at : 0; }
    uint32_t U32() { return Take<uint32_t>(); }
    int32_t S32() { return Take<int32_t>(); }
    uint16_t U16() { return Take<uint16_t>(); }
    uint64_t U64() { return Take<uint64_t>(); }
    float F32() { return Take<float>(); }
    double F64() { return Take<double>(); }
    // Takes n bytes, or skips them when out is null. A failed call leaves out as it was and puts
    // the reader in its failed state, which no later read undoes.
    bool Bytes(size_t n, std::vector<uint8_t>* out)
    {
        // Compared by subtraction, as m_at + n could wrap for a huge n. With 10 bytes and m_at at
        // 6, an n of 4 passes and 5 fails.
        if (!m_ok || n > m_bytes.size() - m_at) return m_ok = false;
        if (out != nullptr) out->assign(m_bytes.begin() + static_cast<long>(m_at), m_bytes.begin() + static_cast<long>(m_at + n));
        m_at += n;
        return true;
    }
    // Drops the last byte as the terminator without looking at it. A length of 0 and a failed read
    // both give an empty string, so a caller tells them apart by ok().
    std::string String()
    {
        std::vector<uint8_t> text;
        const uint32_t n = U32();
        if (!Bytes(n, &text) || text.empty()) return {};
        return std::string(text.begin(), text.end() - 1);
    }
    // A block is padded to a multiple of four bytes, and the padding must be there too: 5 bytes
    // are followed by 3 to skip, 8 by none.
    bool Block(std::vector<uint8_t>* out)
    {
        const uint32_t n = U32();
        if (!Bytes(n, out)) return false;
        return n % 4 == 0 || Bytes(4 - n % 4, nullptr);
    }
    // The kind decides how many bytes follow, so a wrong case here would put the fields after it
    // out of step. Kinds 0 and 13 carry a double, 1 a string, 2, 3, 6 and 10 eight raw bytes, 7
    // four bytes; a kind not listed carries nothing. The top byte of the kind is masked off for
    // the choice but kept in v.kind.
    Value ReadValue()
    {
        Value v;
        v.kind = U32();
        switch (v.kind & 0x00FFFFFFu) {
        case 0:
        case 13: v.number = F64(); break;
        case 1: v.text = String(); break;
        case 2:
        case 3:
        case 6:
        case 10: v.raw = U64(); break;
        case 7: v.int32 = S32(); break;
        default: break;
        }
        return v;
    }

private:
    // A read past the end gives zero and fails the reader for good. Decoders can therefore read
    // field after field and ask ok() once at the end, while their loops test it so that a huge
    // count from a cut-off reply stops at the first missing field.
    template <typename T>
    T Take()
    {
        T v{};
        if (!m_ok || sizeof(T) > m_bytes.size() - m_at) {
            m_ok = false;
            return v;
        }
        // Copied rather than cast, as a field may start at an address not aligned for T. The bytes
        // are taken in the host's order, which matches what Put32 and Put64 write on a
        // little-endian host.
        std::memcpy(&v, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return v;
    }
    const std::vector<uint8_t>& m_bytes;
    size_t m_at;
    bool m_ok = true;
};

// Reads a word at any alignment, in the host's byte order. It checks no bounds: the caller must
// know that four bytes are there.
uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Maps the assembler's scope numbers to the words a watch packet uses for a reference. A scope
// other than -5 and -7 counts as the instance, so the -13 that ReadVariable writes for arguments
// does as well.
uint32_t ScopeKind(int32_t scope)
{
    switch (scope) {
    case -5: return 0;  // global
    case -7: return 2;  // local
    default: return 1;  // the instance
    }
}

}  // namespace

// Chooses by the low 24 bits of the kind, as ReadValue does, so 0x01000000 still prints as a
// number. The fallback prints the full kind, top byte included. Kind 3 has raw bytes but no form
// of its own here and shows as "<kind 3>".
std::string Value::ToString() const
{
    char text[64];
    switch (kind & 0x00FFFFFFu) {
    case 0: std::snprintf(text, sizeof text, "%g", number); return text;
    // Compared with 0.5 rather than 0, so 0.4 reads as false and 1 as true.
    case 13: return number > 0.5 ? "true" : "false";
    case 1: return this->text;
    case 2: return "array #" + std::to_string(raw);
    case 5: return "undefined";
    case 6: return "object #" + std::to_string(raw);
    case 7: return std::to_string(int32);
    // The raw bits are shown as signed: all ones prints -1.
    case 10: return std::to_string(static_cast<int64_t>(raw));
    case 0x00FFFFFFu: return "unset";
    default: std::snprintf(text, sizeof text, "<kind %u>", kind); return text;
    }
}

// --- watch code ------------------------------------------------------------------

bool AssembleWatch(const std::string& assembly, WatchCode* out, std::string* error)
{
    const gamedata::Assembly a = gamedata::Assemble(assembly);
    if (!a.ok()) {
        if (error != nullptr) *error = a.ErrorText();
        return false;
    }
    // Built aside and moved to out at the end, so a failed assembly leaves the caller's watch
    // untouched.
    WatchCode w;
    w.text = assembly;
    // A copy, since the string references below rewrite instruction words before the code is
    // turned into bytes.
    std::vector<uint32_t> words = a.words;
    for (const gamedata::Reference& ref : a.references) {
        // References go out as byte offsets while the assembler counts 32-bit words: word 3 is
        // offset 12.
        const uint32_t offset = 4 * ref.word;
        switch (ref.kind) {
        case gamedata::ReferenceKind::Variable: {
            // One entry for a name, in order of first use, with its uses gathered under it. The
            // scope is kept with each use, so global.x and self.x share the entry x and still
            // differ in their references.
            auto it = w.variables.begin();
            while (it != w.variables.end() && it->name != ref.name) ++it;
            if (it == w.variables.end()) it = w.variables.insert(it, WatchCode::Variable{ref.name, {}});
            it->references.push_back({ScopeKind(ref.scope), offset});
            break;
        }
        case gamedata::ReferenceKind::Function: {
            auto it = w.functions.begin();
            while (it != w.functions.end() && it->name != ref.name) ++it;
            if (it == w.functions.end()) it = w.functions.insert(it, WatchCode::Function{ref.name, {}});
            it->offsets.push_back(offset);
            break;
        }
        case gamedata::ReferenceKind::String:
            // The code's own string table: the push reads it as a debugger
            // string.
            words[ref.word] = (words[ref.word] & ~0x000F0000u) | (7u << 16);
            break;
        }
    }
    w.strings = a.strings;
    // Has to come after the loop over the references, or the changed string pushes would be
    // missing from the code.
    for (uint32_t word : words) Put32(w.code, word);
    *out = std::move(w);
    return true;
}

namespace {

// The instruction that reads a watch's variable; "" (and the error) for an
// unknown scope.
std::string ReadVariable(const std::string& expression, const CodeNames* names, std::string* error)
{
    // A name without a scope and without a match among the code's own names is read from self. The
    // split is at the first dot, and what stands before it must be global, self or local.
    std::string scope, name = expression;
    if (const size_t dot = expression.find('.'); dot != std::string::npos) {
        scope = expression.substr(0, dot);
        name = expression.substr(dot + 1);
        if (scope != "global" && scope != "self" && scope != "local") {
            if (error != nullptr) *error = "unknown scope " + scope;
            return {};
        }
    }
    // As the code reads its own names: its locals first (a parameter that a
    // function made inside it reaches lives in a local of its name), then
    // its arguments, which are the running call's.
    if (names != nullptr && !name.empty() && scope != "global" && scope != "self") {
        // Locals are looked up before arguments, so a name found in both reads the local. An
        // explicit "local." prefix takes this same path, and may therefore end at an argument.
        if (std::find(names->locals.begin(), names->locals.end(), name) != names->locals.end()) return "push.v local." + name;
        // An argument is addressed by its position, not its name: the third in the list, at index
        // 2, gives "push.v -13.2".
        const auto argument = std::find(names->arguments.begin(), names->arguments.end(), name);
        if (argument != names->arguments.end())
            return "push.v -13." + std::to_string(argument - names->arguments.begin());
    }
    return "push.v " + (scope.empty() ? std::string("self") : scope) + "." + name;
}

} // namespace

// A watch is a tiny program that pushes the variable and returns it. A null names skips the search
// of locals and arguments.
bool VariableWatch(const std::string& expression, WatchCode* out, std::string* error, const CodeNames* names)
{
    const std::string read = ReadVariable(expression, names, error);
    if (read.empty() || !AssembleWatch(read + "\nret.v\n", out, error)) return false;
    // Replaces the assembly that AssembleWatch stored, so the watch carries what the user typed.
    // ConditionWatch does the same.
    out->text = expression;
    return true;
}

// Compiles a comparison into a watch that returns its result as a value. For "hp <= 3" it
// assembles push.v self.hp, push.d 3, set.d.v le, conv.b.v and ret.v, given that hp is no local or
// argument of the code.
bool ConditionWatch(const std::string& condition, WatchCode* out, std::string* error, const CodeNames* names)
{
    std::istringstream in(condition);
    // Extraction splits at white space, so the operator needs blanks around it: "hp <= 3" gives
    // three parts, while "hp<=3" is one word and goes on as a variable name.
    std::string variable, op, number, rest;
    in >> variable >> op >> number >> rest;
    if (op.empty()) return VariableWatch(variable, out, error, names);
    static const std::map<std::string, std::string> kRelations = {{"==", "eq"}, {"!=", "ne"}, {"<", "lt"},
                                                                   {"<=", "le"}, {">", "gt"}, {">=", "ge"}};
    const auto relation = kRelations.find(op);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // The number must be used up to its last character and be finite: "3x" stops at the x, and
    // "1e400" overflows to infinity. A fourth word is refused too, so "hp < 3 4" does not pass as
    // "hp < 3".
    if (relation == kRelations.end() || number.empty() || *end != '\0' || !rest.empty() || !std::isfinite(value)) {
        if (error != nullptr) *error = "a condition is VARIABLE, or VARIABLE OP NUMBER with OP one of == != < <= > >=";
        return false;
    }
    const std::string read = ReadVariable(variable, names, error);
    if (read.empty()) return false;
    char text[64];
    // Seventeen significant digits are enough for a double to survive the trip through text: 0.1
    // is written as 0.10000000000000001 and reads back as the same bits.
    std::snprintf(text, sizeof text, "%.17g", value);
    // The variable, then the number: the comparison's types name the top
    // first.
    if (!AssembleWatch(read + "\npush.d " + text + "\nset.d.v " + relation->second + "\nconv.b.v\nret.v\n", out, error))
        return false;
    out->text = condition;
    return true;
}

// The id is the position in the table, so the order of the names is part of the protocol. The 27
// names cover ids 0 to 26; a higher id gives an empty string, not null.
const char* ProfileSectionName(uint32_t id)
{
    static const char* const kNames[] = {
        "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
        "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
        "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
        "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
        "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};
    return id < std::size(kNames) ? kNames[id] : "";
}

// Writes the watch fields in a fixed order, with a count or length before each variable part:
// text, code, variables with their references, functions with their offsets, strings, exits. The
// watch's id is not among them; Watch puts it in front.
std::vector<uint8_t> EncodeWatch(const WatchCode& watch)
{
    std::vector<uint8_t> out;
    PutString(out, watch.text);
    Put32(out, static_cast<uint32_t>(watch.code.size()));
    out.insert(out.end(), watch.code.begin(), watch.code.end());
    Put32(out, static_cast<uint32_t>(watch.variables.size()));
    for (const auto& v : watch.variables) {
        PutString(out, v.name);
        Put32(out, static_cast<uint32_t>(v.references.size()));
        for (const auto& [scope, offset] : v.references) {
            Put32(out, scope);
            Put32(out, offset);
        }
    }
    Put32(out, static_cast<uint32_t>(watch.functions.size()));
    for (const auto& f : watch.functions) {
        PutString(out, f.name);
        Put32(out, static_cast<uint32_t>(f.offsets.size()));
        for (uint32_t offset : f.offsets) Put32(out, offset);
    }
    Put32(out, static_cast<uint32_t>(watch.strings.size()));
    for (const auto& s : watch.strings) PutString(out, s);
    Put32(out, static_cast<uint32_t>(watch.exits.size()));
    for (uint32_t offset : watch.exits) Put32(out, offset);
    return out;
}

// --- debug information -------------------------------------------------------------

bool DebugInfo::Load(const std::vector<uint8_t>& bytes)
{
    // Cleared first, so a second load does not mix with the first. A load that fails later on
    // leaves the entries read until then.
    sources.clear();
    lines.clear();
    arguments.clear();
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "FORM", 4) != 0) return false;
    // Walks the chunks behind the 8-byte file header; a chunk is a 4-letter tag, a length and that
    // many bytes. Tags other than the three handled below are stepped over by their length.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const std::string tag(reinterpret_cast<const char*>(bytes.data() + at), 4);
        const uint32_t length = Word(bytes.data() + at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the file, so the subtraction cannot wrap, whereas
        // body + length is trusted to move the loop on only after this test.
        if (length > bytes.size() - body) return false;
        if (length >= 4) {
            const uint32_t count = Word(bytes.data() + body);
            // The first word of a chunk is taken as the count of a table of offsets, which has to
            // fit in the rest: a length of 12 leaves room for two. The test applies to chunks of
            // other tags as well.
            if (count > (length - 4) / 4) return false;
            for (uint32_t i = 0; i < count; ++i) {
                // Offsets count from the start of the file, not of the chunk, so an entry's data
                // may lie anywhere in it.
                const uint32_t offset = Word(bytes.data() + body + 4 + 4 * i);
                if (tag == "DBGI") {
                    // The slot is made before the entry is checked, so an entry that is skipped
                    // stays empty and later ones keep their index. That index must match the code
                    // object's index.
                    if (lines.size() <= i) lines.resize(i + 1);
                    if (offset == 0 || offset + 4 > bytes.size()) continue;
                    const uint32_t words = Word(bytes.data() + offset);
                    // The count is in words, two to a pair of bytecode offset and source position:
                    // 6 words are three pairs. An odd count cannot be pairs and leaves the entry
                    // empty.
                    if (words % 2 != 0 || words > (bytes.size() - offset - 4) / 4) continue;
                    for (uint32_t k = 0; k < words; k += 2)
                        lines[i].push_back({static_cast<int32_t>(Word(bytes.data() + offset + 4 + 4 * k)),
                                            static_cast<int32_t>(Word(bytes.data() + offset + 8 + 4 * k))});
                } else if (tag == "SCPT") {
                    if (sources.size() <= i) sources.resize(i + 1);
                    if (offset == 0 || offset >= bytes.size()) continue;
                    const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
                    // The text ends at its zero byte or, without one, at the end of the file.
                    sources[i].assign(text, strnlen(text, bytes.size() - offset));
                } else if (tag == "ARGS") {
                    if (arguments.size() <= i) arguments.resize(i + 1);
                    if (offset == 0 || offset + 4 > bytes.size()) continue;
                    // Names as far as the file holds them: each takes a byte
                    // at least, so a count cannot outgrow the file.
                    const uint32_t n = Word(bytes.data() + offset);
                    for (size_t k = 0, name = offset + 4; k < n && name < bytes.size(); ++k) {
                        const char* text = reinterpret_cast<const char*>(bytes.data() + name);
                        const size_t length = strnlen(text, bytes.size() - name);
                        arguments[i].emplace_back(text, length);
                        name += length + 1;
                    }
                }
            }
        }
        at = body + length;
    }
    return true;
}

// A file that cannot be opened leaves the tables of an earlier load in place, as they are cleared
// in Load alone.
bool DebugInfo::LoadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Load(bytes);
}

int32_t DebugInfo::LineOf(uint32_t codeIndex, int32_t position) const
{
    if (codeIndex >= sources.size() || position < 0) return -1;
    const std::string& text = sources[codeIndex];
    if (text.empty()) return -1;
    // A position past the text counts as its last character. The subtraction relies on the test
    // for an empty text above.
    const size_t end = std::min<size_t>(static_cast<size_t>(position), text.size() - 1);
    int32_t line = 1;
    for (size_t i = 0; i <= end; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// Gives the first offset, in table order, whose position falls on the line; first is included and
// end is not. With the range 40 to 96, an entry at 96 belongs to the next function. A line without
// code gives -1, and no nearby line is tried.
int32_t DebugInfo::OffsetOfLine(uint32_t codeIndex, int32_t line, int32_t first, int32_t end) const
{
    if (codeIndex >= lines.size()) return -1;
    for (const auto& [offset, position] : lines[codeIndex])
        if (offset >= first && offset < end && LineOf(codeIndex, position) == line) return offset;
    return -1;
}

// --- code objects ------------------------------------------------------------------

const std::string& CallName(const CodeObject& code)
{
    // An entry with a script name but no bytecode of its own is a function inside other code, and
    // goes by the script name. The result refers into the object, so it lasts only as long as that
    // does.
    return code.bytecode.empty() && !code.script.empty() ? code.script : code.name;
}

const CodeObject* FindCode(const std::vector<CodeObject>& code, const std::string& name)
{
    // Its own name first; of several so named, one whose address is known.
    for (const bool own : {true, false}) {
        // A match by own name ends the search even if its address is unknown; the call names are
        // tried only when no own name fits. The result points into the vector and is invalid once
        // that changes.
        const CodeObject* found = nullptr;
        for (const CodeObject& c : code)
            if ((own ? c.name : CallName(c)) == name && (found == nullptr || (found->address == 0 && c.address != 0)))
                found = &c;
        if (found != nullptr) return found;
    }
    return nullptr;
}

// Finds the code that holds an offset: among the entries at this address, the one that starts last
// without passing it. With entries 0, 40 and 96, offset 50 belongs to the one at 40. An address of
// 0 means unknown and matches nothing.
const CodeObject* CodeAt(const std::vector<CodeObject>& code, uint64_t address, uint32_t offset)
{
    const CodeObject* found = nullptr;
    for (const CodeObject& c : code) {
        if (c.address == 0 || c.address != address || c.entry > offset) continue;
        // At one entry, the code that has the bytecode of its own.
        if (found == nullptr || c.entry > found->entry ||
            (c.entry == found->entry && found->bytecode.empty() && !c.bytecode.empty()))
            found = &c;
    }
    return found;
}

// Gives the bytecode address for a breakpoint on a line, or 0 when the code, its address or the
// line cannot be found. It needs the address, entry and index that GameStructure filled in, and
// DebugInfo loaded for the same game, as the index is what joins the two.
uint64_t LineAddress(const std::vector<CodeObject>& code, const DebugInfo& info, const std::string& codeName,
                     int32_t line)
{
    const CodeObject* c = FindCode(code, codeName);
    if (c == nullptr || c->address == 0) return 0;
    // A function's own code runs from its entry to the next function's:
    // the functions are compiled one after another behind the code that
    // holds them, which itself reaches all of its text's lines.
    int32_t end = INT32_MAX;
    if (c->entry != 0)
        for (const CodeObject& other : code)
            if (other.address == c->address && other.entry > c->entry && other.entry < static_cast<uint32_t>(end))
                end = static_cast<int32_t>(other.entry);
    // The range starts at the function's own entry, so a line shared with the surrounding code
    // resolves inside the function. For an entry at 40 with the next at 96, offsets 40 to 95 are
    // searched.
    const int32_t offset = info.OffsetOfLine(c->index, line, static_cast<int32_t>(c->entry), end);
    return offset < 0 ? 0 : c->address + static_cast<uint64_t>(offset);
}

// --- the connection --------------------------------------------------------------

Client::~Client() { Close(); }

// Can be called again without harm, since m_fd is -1 afterwards. The buffered bytes and the count
// of owed replies belong to the old connection and must go with it, or the next one would pass
// over good replies. m_error stays for the caller to read.
void Client::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_in.clear();
    m_late = 0;
}

// Makes m_in hold at least n bytes without taking them out. The time limit covers the whole wait,
// not each read.
bool Client::Fill(size_t n)
{
    // What a read brought stays in m_in, whole or not, until it is taken: a
    // wait that ends early leaves nothing lost, and the next read goes on
    // from where the last one stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (m_in.size() < n) {
        // Rounded down to whole milliseconds, so the last fraction of one already counts as timed
        // out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_error = "timed out waiting for the runner";
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Nothing came or poll failed; the loop goes back to the deadline test, which ends the
        // wait.
        if (ready <= 0) continue;
        uint8_t chunk[64 * 1024];
        // Asks for no more than is still missing, so the bytes of a following reply stay in the
        // socket.
        const ssize_t r = ::recv(m_fd, chunk, std::min(sizeof chunk, n - m_in.size()), 0);
        if (r <= 0) {
            m_error = "the runner closed the connection";
            return false;
        }
        m_in.insert(m_in.end(), chunk, chunk + r);
    }
    return true;
}

// Takes n bytes or none: on a timeout, what has arrived stays in m_in.
bool Client::ReadExact(uint8_t* bytes, size_t n)
{
    if (!Fill(n)) return false;
    std::memcpy(bytes, m_in.data(), n);
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<long>(n));
    return true;
}

// Runs the handshake: 18 greeting bytes in, four words out, 12 bytes back whose first word must be
// the accept word. An existing connection is closed first, and a failed attempt closes the new
// one, so success and an open socket go together. The host is always the loopback address.
bool Client::Connect(int port, std::string* error, int timeoutMs)
{
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int saved = m_timeoutMs;
    // Fill takes its limit from the member, so the handshake's own limit is put there for the time
    // being. The greeting and the acceptance each get the full time; the connect call itself is
    // not bounded by it.
    m_timeoutMs = timeoutMs;
    bool ok = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!ok) m_error = std::string("cannot connect: ") + std::strerror(errno);
    uint8_t greeting[sizeof kGreeting];
    // The comparison covers the zero at the end, so a longer text that begins with the greeting
    // does not pass.
    if (ok && (!ReadExact(greeting, sizeof greeting) || std::memcmp(greeting, kGreeting, sizeof kGreeting) != 0)) {
        if (m_error.empty()) m_error = "no greeting from the runner";
        ok = false;
    }
    if (ok) {
        std::vector<uint8_t> reply;
        for (uint32_t w : kHandshakeReply) Put32(reply, w);
        ok = ::send(m_fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
        uint8_t accept[12];
        if (!ok || !ReadExact(accept, sizeof accept) || Word(accept) != kAcceptWord) {
            m_error = "the runner did not accept the debugger";
            ok = false;
        }
    }
    // Reached on success and on failure alike, since the steps above record the outcome in ok
    // instead of returning.
    m_timeoutMs = saved;
    if (!ok) {
        if (error != nullptr) *error = m_error;
        Close();
    }
    return ok;
}

// Frames a command: magic, request word, total length, command, payload. The length counts the 16
// header bytes, so an empty payload gives 16 and one word 20. Success means the bytes were handed
// to the socket, not that the runner acted on them.
bool Client::Send(uint32_t command, const std::vector<uint8_t>& payload)
{
    if (m_fd < 0) return false;
    std::vector<uint8_t> packet;
    Put32(packet, kMagic);
    Put32(packet, kRequestWord);
    Put32(packet, static_cast<uint32_t>(16 + payload.size()));
    Put32(packet, command);
    packet.insert(packet.end(), payload.begin(), payload.end());
    size_t sent = 0;
    while (sent < packet.size()) {
        // The socket may take part of the packet, so the rest is sent from where it stopped.
        // MSG_NOSIGNAL makes a closed connection an error here rather than a SIGPIPE that ends the
        // process.
        const ssize_t n = ::send(m_fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            m_error = "cannot send to the runner";
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool Client::Receive(std::vector<uint8_t>* reply)
{
    if (m_fd < 0) {
        m_error = "not connected";
        return false;
    }
    // The reply is taken only once it is whole.
    if (!Fill(8)) return false;
    // The second word is the length of the whole reply with its header, so it cannot be below 8.
    // It is checked before Fill waits for that many bytes, which bounds the buffer at 64 MiB.
    const uint32_t length = Word(m_in.data() + 4);
    if (Word(m_in.data()) != kMagic || length < 8 || length > kMaxReply) {
        // Nothing after it can be read in step: the connection is over.
        m_error = "malformed reply";
        Close();
        return false;
    }
    if (!Fill(length)) return false;
    reply->assign(m_in.begin(), m_in.begin() + length);
    m_in.erase(m_in.begin(), m_in.begin() + length);
    return true;
}

namespace {

// Whether the reply answers the command: its third word names the command,
// but for the debug information, which is the file's bytes (or the word 0).
bool Answers(uint32_t command, const std::vector<uint8_t>& reply)
{
    if (reply.size() < 12) return false;
    if (command != kDebugInfo) return Word(reply.data() + 8) == command;
    return std::memcmp(reply.data() + 8, "FORM", 4) == 0 || (reply.size() == 12 && Word(reply.data() + 8) == 0);
}

} // namespace

// Sends a command and waits for its own reply, which stays whole, header included. The protocol
// carries no request number, so matching rests on order and on m_late. If A times out, m_late is
// 1; the next request B then reads A's reply first, drops it, and takes the one after.
bool Client::Request(uint32_t command, const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply)
{
    if (!Send(command, payload)) return false;
    // The runner answers in order: the replies owed to requests whose wait
    // ended early (a runner slower than the wait) come first, and are
    // passed over.
    for (;;) {
        if (!Receive(reply)) {
            // This one is owed too, if the connection lasts.
            if (Connected()) ++m_late;
            return false;
        }
        // At 0 the reply just read is this request's own. Otherwise it belongs to an earlier one,
        // and reply is overwritten on the next turn.
        if (m_late == 0) break;
        --m_late;
    }
    if (!Answers(command, *reply)) {
        m_error = "a reply to another command";
        return false;
    }
    return true;
}

// Decodes the sections in their fixed order; there is no index to jump by, so even unwanted fields
// have to be read. The list code is cleared and refilled on the way and may be partly filled,
// without addresses, after a failure, while info is written on success alone. A null info is
// allowed.
bool Client::GameStructure(std::vector<CodeObject>* code, GameStructureInfo* info)
{
    std::vector<uint8_t> reply;
    if (!Request(kGameStructure, {}, &reply)) return false;
    Reader r(reply, 12);
    GameStructureInfo g;
    g.versionTag = r.U32();
    g.version[0] = r.U32();
    g.version[1] = r.U32();
    // Records the tag found even when it is not the wanted one. A mismatch means the reading is
    // out of step, so the callers below give up.
    auto expect = [&](uint32_t tag) {
        const uint32_t got = r.U32();
        g.tags.push_back(got);
        return got == tag;
    };
    if (!expect(kTagCode)) {
        m_error = "no code section";
        return false;
    }
    const uint32_t count = r.U32();
    code->clear();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        CodeObject c;
        c.index = r.U32();
        c.name = r.String();
        r.Block(&c.bytecode);
        code->push_back(std::move(c));
    }
    // The other sections name each code object's bytecode address: the
    // handlers, scripts, creation code and moments; the scripts also name
    // where a function's code starts in it, and what the game calls it.
    std::map<uint32_t, uint64_t> addresses;
    std::map<uint32_t, std::pair<uint32_t, std::string>> scriptOf;
    if (!expect(0x4F424A5F)) return Malformed("no objects section");
    const uint32_t objects = r.U32();
    for (uint32_t i = 0; i < objects && r.ok(); ++i) {
        GameObject o;
        o.index = r.U32();
        o.flags = r.U32();
        o.sprite = r.S32();
        o.mask = r.S32();
        o.depth = r.S32();
        o.parent = r.S32();
        o.name = r.String();
        for (int type = 0; type < 15 && r.ok(); ++type) {
            const uint32_t handlers = r.U32();
            for (uint32_t k = 0; k < handlers && r.ok(); ++k) {
                GameObject::Handler h;
                h.type = static_cast<uint32_t>(type);
                h.subtype = r.U32();
                h.codeIndex = r.U32();
                h.address = r.U64();
                h.codeName = r.String();
                // Collected by code index and joined to the code objects after the last section.
                // If several sections name one index, the last address read wins.
                addresses[h.codeIndex] = h.address;
                o.handlers.push_back(std::move(h));
            }
        }
        g.objects.push_back(std::move(o));
    }
    if (!expect(0x53435254)) return Malformed("no scripts section");
    const uint32_t scripts = r.U32();
    for (uint32_t i = 0; i < scripts && r.ok(); ++i) {
        GameScript sc;
        sc.codeIndex = r.U32();
        // A script without code is marked by an index of all ones and has no address fields on the
        // wire; reading them regardless would shift what follows.
        if (sc.codeIndex != 0xFFFFFFFFu) {
            sc.address = r.U64();
            sc.entry = r.U64();
            addresses[sc.codeIndex] = sc.address;
        }
        sc.name = r.String();
        // The entry arrives as an absolute address and is kept relative to the code's start:
        // 0x1040 in code at 0x1000 becomes 0x40. An entry before the start or beyond 32 bits is
        // left out. For one code index, emplace keeps the first script.
        if (sc.codeIndex != 0xFFFFFFFFu && sc.entry >= sc.address && sc.entry - sc.address <= 0xFFFFFFFFu)
            scriptOf.emplace(sc.codeIndex, std::make_pair(static_cast<uint32_t>(sc.entry - sc.address), sc.name));
        g.scripts.push_back(std::move(sc));
    }
    if (!expect(0x46554E43)) return Malformed("no names section");
    const uint32_t builtins = r.U32();
    for (uint32_t i = 0; i < builtins && r.ok(); ++i) g.builtins.push_back(r.String());
    // The newer reply has no list of built-in variables here, nor the number and string list after
    // the local sets, so both are read for the older one alone.
    if (!m_newer) {
        const uint32_t variables = r.U32();
        for (uint32_t i = 0; i < variables && r.ok(); ++i) g.builtinVariables.push_back(r.String());
    }
    for (auto* list : {&g.globals, &g.instanceVariables}) {
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            const int32_t index = r.S32();
            list->push_back({index, r.String()});
        }
    }
    const uint32_t sets = r.U32();
    for (uint32_t i = 0; i < sets && r.ok(); ++i) {
        GameStructureInfo::LocalSet set;
        set.codeName = r.String();
        const uint32_t n = r.U32();
        for (uint32_t k = 0; k < n && r.ok(); ++k) {
            const int32_t position = r.S32();
            set.names.push_back({position, r.String()});
        }
        g.localSets.push_back(std::move(set));
    }
    if (!m_newer) {
        // These values are not kept; they are read to bring the reader to the next section's tag.
        r.U64();
        const uint32_t strings = r.U32();
        for (uint32_t i = 0; i < strings && r.ok(); ++i) r.String();
    }
    if (!expect(0x43434F44)) return Malformed("no creation code section");
    const uint32_t rooms = r.U32();
    for (uint32_t i = 0; i < rooms && r.ok(); ++i) {
        GameRoom room;
        room.name = r.String();
        room.creationCode = r.U32();
        // As with scripts, an index of all ones means no creation code, and then no address
        // follows.
        if (room.creationCode != 0xFFFFFFFFu) {
            room.creationAddress = r.U64();
            addresses[room.creationCode] = room.creationAddress;
        }
        const uint32_t n = r.U32();
        for (uint32_t k = 0; k < n && r.ok(); ++k) {
            GameRoom::Instance inst;
            inst.codeIndex = r.U32();
            inst.address = r.U64();
            inst.codeName = r.String();
            inst.id = r.U32();
            addresses[inst.codeIndex] = inst.address;
            room.instances.push_back(std::move(inst));
        }
        g.rooms.push_back(std::move(room));
    }
    if (!expect(0x544D4C4E)) return Malformed("no timelines section");
    const uint32_t timelines = r.U32();
    for (uint32_t i = 0; i < timelines && r.ok(); ++i) {
        GameTimeline t;
        t.name = r.String();
        const uint32_t moments = r.U32();
        for (uint32_t k = 0; k < moments && r.ok(); ++k) {
            GameTimeline::Moment m;
            m.step = r.U32();
            m.codeIndex = r.U32();
            m.address = r.U64();
            addresses[m.codeIndex] = m.address;
            t.moments.push_back(m);
        }
        g.timelines.push_back(std::move(t));
    }
    // Tested before the join below, so a truncated reply gives out no addresses.
    if (!r.ok()) return Malformed("malformed game structure");
    for (CodeObject& c : *code) {
        // A code object that no section names keeps the address it was built with. FindCode,
        // CodeAt and LineAddress take 0 as unknown.
        if (auto found = addresses.find(c.index); found != addresses.end()) c.address = found->second;
        if (auto found = scriptOf.find(c.index); found != scriptOf.end()) std::tie(c.entry, c.script) = found->second;
    }
    // Bytes behind the last section are not an error here; their number is handed on.
    g.trailing = r.Left();
    if (info != nullptr) *info = std::move(g);
    return true;
}

bool Client::Malformed(const char* what)
{
    m_error = what;
    return false;
}

bool Client::DebugInformation(std::vector<uint8_t>* bytes)
{
    std::vector<uint8_t> reply;
    if (!Request(kDebugInfo, {}, &reply)) return false;
    // Starts at byte 8, not 12: this reply has no command word, and the file's "FORM" comes right
    // after the length. A reply of the single word 0 passes Answers too and gives four zero bytes,
    // which DebugInfo::Load refuses.
    bytes->assign(reply.begin() + 8, reply.end());
    return true;
}

// Waits for no reply, so success says only that the request was sent.
bool Client::Step(StepKind kind)
{
    std::vector<uint8_t> payload;
    Put32(payload, static_cast<uint32_t>(kind));
    return Send(kStep, payload);
}

// Sends the full list with its count in front; the flag beside an address goes out as 1 or 0.
// Conditions are matched to addresses by index and must already be encoded bytes.
bool Client::SetBreakpoints(const std::vector<std::pair<uint64_t, bool>>& addresses,
                            const std::vector<std::vector<uint8_t>>& conditions)
{
    std::vector<uint8_t> payload;
    Put32(payload, static_cast<uint32_t>(addresses.size()));
    for (size_t i = 0; i < addresses.size(); ++i) {
        Put64(payload, addresses[i].first);
        Put32(payload, addresses[i].second ? 1 : 0);
        if (m_newer) {
            const std::vector<uint8_t> none;
            // The list of conditions may be shorter than the addresses: with three addresses and
            // one condition, the second and third get a length of 0. The length must be written
            // even then, as the newer layout has it for each address.
            const std::vector<uint8_t>& condition = i < conditions.size() ? conditions[i] : none;
            Put32(payload, static_cast<uint32_t>(condition.size()));
            payload.insert(payload.end(), condition.begin(), condition.end());
        }
    }
    return Send(kBreakpoints, payload);
}

// Sends the frame id and flags and decodes the answer into a local Status, so a malformed reply
// leaves the caller's status unchanged.
bool Client::GetStatus(uint32_t frameId, int32_t flags, Status* status)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, frameId);
    Put32(payload, static_cast<uint32_t>(flags));
    if (!Request(kStatus, payload, &reply)) return false;
    Reader r(reply, 12);
    Status s;
    s.paused = r.U32();
    s.frameId = r.U32();
    // The newer layout puts a counted list of frame times before the frame rate.
    if (m_newer) {
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok(); ++i) s.frameTimes.push_back(r.F32());
        s.framesPerSecond = r.S32();
    } else {
        s.framesPerSecond = r.S32();
    }
    s.memory = r.U32();
    r.U64();
    if (m_newer) {
        const uint16_t tags = r.U16();
        for (uint16_t i = 0; i < tags && r.ok(); ++i) {
            const uint16_t kind = r.U16();
            s.tags.push_back({kind, r.String()});
        }
    }
    s.log = r.String();
    Profile& p = s.profile;
    p.frames = r.S32();
    // Zero frames means the profile ends here: no timings, nodes or sample word follow.
    if (p.frames != 0) {
        p.stepMs = r.F32();
        p.doAStepMs = r.F32();
        p.frameToFrameMs = r.F32();
        p.nodeCount = r.S32();
        // Nodes follow only for a count above 1; with 1 or less the next word is already the
        // sample flag.
        if (p.nodeCount > 1) {
            for (int32_t i = 0; i < p.nodeCount && r.ok(); ++i) {
                ProfileNode node;
                node.key = r.U32();
                node.calls = r.U32();
                node.total = r.U32();
                node.firstChild = r.S32();
                node.nextSibling = r.S32();
                p.nodes.push_back(node);
            }
        }
        p.hasSamples = r.U32() != 0;
        // The samples run to the end of the answer.
        while (p.hasSamples && r.ok() && r.Left() >= 4) p.samples.push_back(r.U32());
    }
    if (!r.ok()) {
        m_error = "malformed status";
        return false;
    }
    *status = std::move(s);
    return true;
}

namespace {

// Reads a count and then pairs of slot and value. Like the other list readers, it stops at the
// first failed read and leaves it to the caller to test ok().
std::vector<std::pair<int32_t, Value>> ReadLocals(Reader& r)
{
    std::vector<std::pair<int32_t, Value>> locals;
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const int32_t slot = r.S32();
        locals.push_back({slot, r.ReadValue()});
    }
    return locals;
}

// Reads the fixed fields strictly in wire order, then the counted variables. The order of the
// statements and of the pointers in the lists is the layout itself, so moving one would fill the
// wrong fields without an error.
InstanceRecord ReadInstance(Reader& r, bool newer)
{
    InstanceRecord i;
    i.id = r.U32();
    i.objectIndex = r.U32();
    for (float* f : {&i.x, &i.y, &i.direction, &i.friction, &i.gravity, &i.gravityDirection, &i.hspeed, &i.vspeed,
                     &i.speed, &i.xprevious, &i.yprevious})
        *f = r.F32();
    i.spriteIndex = r.S32();
    i.imageAlpha = r.F32();
    i.imageAngle = r.F32();
    i.imageBlend = r.U32();
    i.imageIndex = r.F32();
    i.imageNumber = r.U32();
    i.imageSpeed = r.F32();
    i.imageXScale = r.F32();
    i.imageYScale = r.F32();
    for (int32_t& alarm : i.alarms) alarm = r.S32();
    i.pathIndex = r.S32();
    i.pathPosition = r.F32();
    i.pathPositionPrevious = r.F32();
    i.pathEndAction = r.U32();
    for (float* f : {&i.pathScale, &i.pathSpeed, &i.pathOrientation, &i.xstart, &i.ystart}) *f = r.F32();
    i.persistent = r.U32();
    i.depth = r.F32();
    i.visible = r.U32();
    i.maskIndex = r.S32();
    i.solid = r.U32();
    i.bboxTop = r.S32();
    i.bboxBottom = r.S32();
    i.bboxLeft = r.S32();
    i.bboxRight = r.S32();
    for (float* f : {&i.spriteWidth, &i.spriteHeight, &i.spriteXOrigin, &i.spriteYOrigin}) *f = r.F32();
    for (uint32_t& word : i.physics) word = r.U32();
    i.timelineIndex = r.S32();
    i.timelineRunning = r.U32();
    i.timelineSpeed = r.F32();
    i.timelinePosition = r.F32();
    i.timelineLoop = r.U32();
    // A field of the newer layout only; without this test the variable count after it would be
    // read from the wrong place.
    if (newer) i.layer = r.F32();
    const uint32_t n = r.U32();
    for (uint32_t k = 0; k < n && r.ok(); ++k) {
        const int32_t id = r.S32();
        i.variables.push_back({id, r.ReadValue()});
    }
    return i;
}

std::vector<Value> ReadValues(Reader& r, uint32_t n)
{
    std::vector<Value> values;
    for (uint32_t i = 0; i < n && r.ok(); ++i) values.push_back(r.ReadValue());
    return values;
}

} // namespace

namespace {

// A game state's fields, self and other read as instance ids or as values;
// false when the reply is not one whole game state read so.
bool ParseGameState(const std::vector<uint8_t>& reply, bool newer, bool selfAsValues, GameState* out)
{
    // Decodes into a local state and moves it out at the end, so a try that fails leaves nothing
    // behind for GetGameState's second one.
    Reader r(reply, 12);
    GameState g;
    g.paused = r.U32() != 0;
    // Shared by the running and the paused layout, which have the same list at different places.
    // In the newer layout a name's length comes before the value, with 0 for an unnamed global.
    auto readGlobals = [&] {
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            Global global;
            global.index = r.S32();
            if (newer) {
                const uint32_t length = r.U32();
                if (length != 0) {
                    std::vector<uint8_t> text;
                    r.Bytes(length, &text);
                    global.named = true;
                    // The length counts the terminating zero, which is dropped: a length of 3
                    // gives a name of two characters.
                    if (!text.empty()) global.name.assign(text.begin(), text.end() - 1);
                }
            }
            g.globals.push_back({global, r.ReadValue()});
        }
    };
    auto readCountsAndInstances = [&] {
        for (uint32_t& count : g.dsCounts) count = r.U32();
        const uint32_t n = r.U32();
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            const uint32_t id = r.U32();
            g.instances.push_back({id, r.U32()});
        }
    };
    // A running game sends only globals, counts and instances. A paused one puts the stopped frame
    // in front and the log between, and graphics state and error text behind.
    if (!g.paused) {
        readGlobals();
        readCountsAndInstances();
    } else {
        r.U32();
        r.U64();
        g.address = r.U64();
        // An address of all ones means that no code is stopped. The fields of the frame are then
        // absent from the reply, and the address is set to 0 further down.
        g.hasFrame = g.address != ~0ull;
        if (g.hasFrame) {
            g.offset = r.U32();
            g.selfAsValues = selfAsValues;
            if (selfAsValues) {
                g.selfValue = r.ReadValue();
                g.otherValue = r.ReadValue();
            } else {
                g.self = r.U32();
                g.other = r.U32();
            }
            g.locals = ReadLocals(r);
            g.hasSelfRecord = r.U32() != 0;
            if (g.hasSelfRecord) g.selfRecord = ReadInstance(r, newer);
            const uint32_t argc = r.U32();
            // An argument count of all ones marks that neither arguments nor call levels follow. A
            // count of 0 is different: no arguments, but the number of levels still comes.
            g.hasCallStack = argc != 0xFFFFFFFFu;
            if (g.hasCallStack) {
                g.arguments = ReadValues(r, argc);
                const uint32_t levels = r.U32();
                for (uint32_t i = 0; i < levels && r.ok(); ++i) {
                    CallLevel level;
                    level.address = r.U64();
                    level.offset = r.U32();
                    level.self = r.U32();
                    level.other = r.U32();
                    level.args = ReadValues(r, r.U32());
                    level.locals = ReadLocals(r);
                    g.callStack.push_back(std::move(level));
                }
            }
        } else {
            g.address = 0;
        }
        readGlobals();
        g.log = r.String();
        readCountsAndInstances();
        // Counts are believed only as far as the reply holds their words.
        auto readWords = [&](std::vector<uint32_t>* words) {
            const uint32_t n = r.U32();
            // Tested before the resize, so a false count cannot ask for more memory than the
            // reply's size warrants: with 40 bytes left, 10 words pass and 11 fail. The callers
            // ignore the result because the reader stays failed and the last test sees it.
            if (n > r.Left() / 4) return r.Fail();
            words->resize(n);
            for (uint32_t& word : *words) word = r.U32();
            return true;
        };
        readWords(&g.graphicsState);
        g.textureSlots = r.S32();
        if (g.textureSlots > 0) {
            g.applicationSurface = r.S32();
            readWords(&g.surfaces);
        }
        g.error = r.String();
    }
    // The demand that no byte is left over matters as much as ok(): a reply read with the wrong
    // form of self and other may run through without a failed read and end too early.
    if (!r.ok() || r.Left() != 0) return false;
    *out = std::move(g);
    return true;
}

} // namespace

bool Client::GetGameState(GameState* state, int32_t flags)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(flags));
    if (!Request(kGameState, payload, &reply)) return false;
    // Games of the script object system send a stopped code's self and
    // other as two values, other games as two instance ids; nothing in the
    // packet says which, so the way that reads the whole answer is taken
    // (the one that did last time first).
    for (const bool asValues : {m_selfAsValues, !m_selfAsValues}) {
        if (ParseGameState(reply, m_newer, asValues, state)) {
            // Remembered so that the next reply is tried the right way first; a game does not need
            // to be asked which form it uses.
            m_selfAsValues = asValues;
            return true;
        }
    }
    m_error = "malformed game state";
    return false;
}

bool Client::GetInstances(const std::vector<uint32_t>& ids,
                          std::vector<std::pair<uint32_t, std::optional<InstanceRecord>>>* out)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids) Put32(payload, id);
    if (!Request(kInstances, payload, &reply)) return false;
    Reader r(reply, 12);
    out->clear();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const uint32_t id = r.U32();
        std::optional<InstanceRecord> record;
        // A word of 0 means there is no record for this id. The id is still listed, with an empty
        // optional, so the caller sees which were not found.
        if (r.U32() != 0) record = ReadInstance(r, m_newer);
        out->push_back({id, std::move(record)});
    }
    if (!r.ok()) {
        m_error = "malformed instance answer";
        return false;
    }
    return true;
}

// Asks for entries by kind, index and start, and reads back a header and values for each. The
// caller's list is cleared once a reply has come and may be partly filled when the call fails.
bool Client::GetDsContents(const std::vector<std::tuple<uint32_t, int32_t, int32_t>>& entries,
                           std::vector<DsContents>* out)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(entries.size()));
    for (const auto& [kind, index, start] : entries) {
        Put32(payload, kind);
        Put32(payload, static_cast<uint32_t>(index));
        Put32(payload, static_cast<uint32_t>(start));
    }
    if (!Request(kDsContents, payload, &reply)) return false;
    Reader r(reply, 12);
    out->clear();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        DsContents d;
        d.kind = r.U32();
        d.index = r.U32();
        d.start = r.U32();
        const uint32_t first = r.U32();
        // All ones in place of the size marks a missing structure; its record ends there, and the
        // next one follows directly.
        if (first == 0xFFFFFFFFu) {
            d.missing = true;
            out->push_back(std::move(d));
            continue;
        }
        d.size = first;
        // Kind 5 is two-dimensional: height and n follow the size, and the values come as one run
        // of n times height.
        if (d.kind == 5) {
            d.height = r.U32();
            d.n = r.U32();
            d.values = ReadValues(r, d.n * d.height);
        } else {
            d.n = r.U32();
            // Kinds 1 and 4 have two items to an entry, so n = 3 means six reads, with the parts
            // of an entry at k = 0 and 1, 2 and 3, 4 and 5.
            const uint32_t values = d.kind == 1 || d.kind == 4 ? 2 * d.n : d.n;
            for (uint32_t k = 0; k < values && r.ok(); ++k) {
                // The second item of a kind 4 entry is a bare double without a kind word, so
                // ReadValue would take half of it for a kind. It is wrapped as a value of kind 0
                // to fit the list.
                if (d.kind == 4 && k % 2 == 1) {
                    Value priority;
                    priority.kind = 0;
                    priority.number = r.F64();
                    d.values.push_back(priority);
                } else {
                    d.values.push_back(r.ReadValue());
                }
            }
        }
        out->push_back(std::move(d));
    }
    if (!r.ok()) {
        m_error = "malformed data-structure answer";
        return false;
    }
    return true;
}

bool Client::GetBuffers(const std::vector<std::pair<int32_t, uint32_t>>& entries, std::vector<BufferContents>* out)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(entries.size()));
    for (const auto& [index, kilobytes] : entries) {
        Put32(payload, static_cast<uint32_t>(index));
        Put32(payload, kilobytes);
    }
    if (!Request(kBuffers, payload, &reply)) return false;
    Reader r(reply, 12);
    out->clear();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        BufferContents b;
        b.index = r.S32();
        b.size = r.U32();
        // A missing buffer has no further fields; its size is reset to 0 so that the marker is not
        // taken for four gigabytes.
        if (b.size == 0xFFFFFFFFu) {
            b.missing = true;
            b.size = 0;
        } else {
            b.type = r.U32();
            b.alignment = r.U32();
            b.position = r.U32();
            b.offset = r.U32();
            r.Bytes(r.U32(), &b.bytes);
        }
        out->push_back(std::move(b));
    }
    if (!r.ok()) {
        m_error = "malformed buffer answer";
        return false;
    }
    return true;
}

bool Client::GetSurfaces(const std::vector<std::pair<int32_t, bool>>& entries, std::vector<SurfacePixels>* out)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(entries.size()));
    for (const auto& [index, isTexture] : entries) {
        Put32(payload, static_cast<uint32_t>(index));
        Put32(payload, isTexture ? 1 : 0);
    }
    if (!Request(kSurfaces, payload, &reply)) return false;
    Reader r(reply, 12);
    out->clear();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        SurfacePixels s;
        s.texture = r.S32();
        // A texture of -1 ends the record of a surface that is not there.
        if (s.texture == -1) {
            s.missing = true;
            out->push_back(std::move(s));
            continue;
        }
        s.surface = r.S32();
        s.width = r.U32();
        s.height = r.U32();
        const uint32_t bytes = r.U32();
        // Computed in 64 bits, as width times height times 4 can exceed 32 and would then wrap to
        // a matching value. A 64 by 32 surface must come with 8192 bytes.
        if (static_cast<uint64_t>(s.width) * s.height * 4 != bytes) {
            m_error = "a surface answer whose size and bytes differ";
            return false;
        }
        std::vector<uint8_t> raw;
        // A short reply ends the loop, and the test after it reports the failure.
        if (!r.Bytes(bytes, &raw)) break;
        s.pixels.resize(bytes / 4);
        if (bytes != 0) std::memcpy(s.pixels.data(), raw.data(), bytes);
        out->push_back(std::move(s));
    }
    if (!r.ok()) {
        m_error = "malformed surface answer";
        return false;
    }
    return true;
}

// The two results differ in meaning: the return value tells whether the exchange worked, and set
// whether the runner answered 1. On failure set is not written.
bool Client::SetElement(const std::vector<uint8_t>& payload, bool* set)
{
    std::vector<uint8_t> reply;
    if (!Request(kSetElement, payload, &reply)) return false;
    Reader r(reply, 12);
    const uint32_t word = r.U32();
    if (!r.ok()) {
        m_error = "malformed element answer";
        return false;
    }
    *set = word == 1;
    return true;
}

bool Client::SetDsElement(uint32_t kind, int32_t index, int32_t element, int32_t y, const std::string& text, bool* set)
{
    std::vector<uint8_t> payload;
    // The fifth word names the form of the new value: 1 for a string, as here, and 0 for the eight
    // bytes of a double in the overload below.
    for (uint32_t word : {kind, static_cast<uint32_t>(index), static_cast<uint32_t>(element), static_cast<uint32_t>(y), 1u})
        Put32(payload, word);
    PutString(payload, text);
    return SetElement(payload, set);
}

bool Client::SetDsElement(uint32_t kind, int32_t index, int32_t element, int32_t y, double number, bool* set)
{
    std::vector<uint8_t> payload;
    for (uint32_t word : {kind, static_cast<uint32_t>(index), static_cast<uint32_t>(element), static_cast<uint32_t>(y), 0u})
        Put32(payload, word);
    uint64_t bits;
    // Copies the double's bits unchanged; a cast to an integer would send 2 for 2.5.
    std::memcpy(&bits, &number, sizeof bits);
    Put64(payload, bits);
    return SetElement(payload, set);
}

bool Client::GetArrays(const std::vector<std::pair<uint64_t, int32_t>>& entries, std::vector<ArrayRows>* out)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(entries.size()));
    for (const auto& [number, start] : entries) {
        // The 64-bit number goes out as two words, low one first: 0x100000002 is sent as 2, then
        // 1. The answer is read back as one U64.
        Put32(payload, static_cast<uint32_t>(number));
        Put32(payload, static_cast<uint32_t>(number >> 32));
        Put32(payload, static_cast<uint32_t>(start));
    }
    if (!Request(kArrays, payload, &reply)) return false;
    Reader r(reply, 12);
    out->clear();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ArrayRows a;
        a.number = r.U64();
        a.rowCount = r.U32();
        a.firstRow = r.U32();
        const uint32_t sent = r.U32();
        // Each row has its own count in front, so rows may differ in length.
        for (uint32_t k = 0; k < sent && r.ok(); ++k) a.rows.push_back(ReadValues(r, r.U32()));
        out->push_back(std::move(a));
    }
    if (!r.ok()) {
        m_error = "malformed array answer";
        return false;
    }
    return true;
}

bool Client::GetObjectVariables(const std::vector<uint64_t>& numbers, std::vector<ObjectVariables>* out)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, static_cast<uint32_t>(numbers.size()));
    for (uint64_t number : numbers) {
        Put32(payload, static_cast<uint32_t>(number));
        Put32(payload, static_cast<uint32_t>(number >> 32));
    }
    if (!Request(kObjectVariables, payload, &reply)) return false;
    Reader r(reply, 12);
    out->clear();
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ObjectVariables o;
        o.number = r.U64();
        o.found = r.U32() != 0;
        if (o.found) {
            const uint32_t count = r.U32();
            for (uint32_t k = 0; k < count && r.ok(); ++k) {
                // The name is read in a statement of its own because it comes before the value on
                // the wire.
                std::string name = r.String();
                o.properties.push_back({std::move(name), r.ReadValue()});
            }
        }
        out->push_back(std::move(o));
    }
    if (!r.ok()) {
        m_error = "malformed object answer";
        return false;
    }
    return true;
}

// Evaluates one watch: the payload is a count of 1, the id 1 and the fields from EncodeWatch. The
// code comes from AssembleWatch, VariableWatch or ConditionWatch, which must have succeeded.
bool Client::Watch(const WatchCode& watch, Value* value)
{
    std::vector<uint8_t> payload, reply;
    Put32(payload, 1);
    Put32(payload, 1);  // the watch's id
    const std::vector<uint8_t> fields = EncodeWatch(watch);
    payload.insert(payload.end(), fields.begin(), fields.end());
    if (!Request(kWatches, payload, &reply)) return false;
    Reader r(reply, 12);
    // The answer repeats the count and then the id; anything but 1 and 1 is not the answer to this
    // watch.
    if (r.U32() != 1 || r.U32() != 1) {
        m_error = "malformed watch answer";
        return false;
    }
    *value = r.ReadValue();
    if (!r.ok()) m_error = "malformed watch value";
    // The value has already been written by now, so after a failure it must not be used.
    return r.ok();
}

// Sends the command without a payload and hands back the first word after the reply's header.
bool Client::Ack(uint32_t* word)
{
    std::vector<uint8_t> reply;
    if (!Request(kAck, {}, &reply)) return false;
    Reader r(reply, 12);
    *word = r.U32();
    return r.ok();
}

}  // namespace debugger
