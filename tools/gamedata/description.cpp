// Conversion of assembled code into builder entries, and the description
// format of the command-line tool.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/gamedata/assembler.h"
#include "tools/gamedata/builder.h"
#include "tools/gamedata/builtin_names.h"
#include "tools/gamedata/js_compiler.h"
#include "tools/gamedata/side_files.h"
#include "tools/gamedata/skeleton_writer.h"

namespace gamedata {

namespace {

constexpr uint8_t kPushBuiltin = 0xC3;

// The tests go from the strongest to the weakest: the opcode alone decides for a builtin, then a
// scope written in the instruction, and the rest falls to kVarInstance. With scope_on_stack set,
// the value of r.scope is not looked at, so such a reference counts as an instance variable even
// if the field holds the global or local scope.
int32_t VariableKindOf(const Reference& r)
{
    if (r.opcode == kPushBuiltin) return kVarBuiltin;
    if (!r.scope_on_stack && r.scope == kVarGlobal) return kVarGlobal;
    if (!r.scope_on_stack && r.scope == kVarLocal) return kVarLocal;
    return kVarInstance;
}

// Any run of whitespace separates two words, so a blank line gives no words and a carriage return
// at the line's end disappears. No word can hold a blank; texts that may, such as the game's name,
// are cut from the raw line with RestAfter instead.
std::vector<std::string> Split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> parts;
    for (std::string p; in >> p;) parts.push_back(p);
    return parts;
}

// The rest of the line after the first n words.
std::string RestAfter(const std::string& line, size_t n)
{
    // Each pass steps over blanks and then over one word. For "header name My  Game" and n = 2,
    // pos stops at the blank before "My", and the last search gives "My  Game" with its inner
    // blanks kept. A line with n words or fewer gives an empty text.
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return "";
    }
    pos = line.find_first_not_of(" \t", pos);
    return pos == std::string::npos ? "" : line.substr(pos);
}

// Base 0 lets the prefix choose the base: "0x10" is 16, "010" is octal and so 8, "-5" is minus
// five. The parse must reach the end of the text, so "12px" and an empty text throw. Callers cast
// the result to the width of their field.
long long Number(const std::string& text)
{
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != 0) throw std::invalid_argument("not a number: " + text);
    return v;
}

// The same whole-text check as in Number. strtof also reads "inf" and "nan", so a caller that
// needs a bounded value has to test the range itself, as AudioFile does for the amplitude.
float Float(const std::string& text)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != 0) throw std::invalid_argument("not a number: " + text);
    return v;
}

// Where a js code's block lies: its source runs from after the opening brace
// on the directive's line to the brace that closes it.
struct JsBlock {
    std::string head;    // the directive line's text after the opening brace, and its line end
    std::string source;  // the code, without its closing brace
    size_t lineEnd = 0;  // in head + the rest of the text: the end of the closing brace's line (npos: the text's)
};

// `line` is the directive's line of the code named `name`, `rest` the text
// after it. Throws with the line (from the directive's, 0) at fault when the
// block does not end.
JsBlock FindJsBlock(const std::string& line, const std::string& name, std::string_view rest, int* faultLine)
{
    // The first brace on the line opens the block; what follows it on that line already belongs to
    // the source.
    const size_t brace = line.find('{');
    if (brace == std::string::npos) throw std::invalid_argument("js code without its opening brace");
    JsBlock block;
    block.head = line.substr(brace + 1) + "\n";
    const std::string body = block.head + std::string(rest);
    // Counts from 1 at the directive's line, while faultLine counts from 0; hence the minus one
    // below.
    int errorLine = 0;
    std::string error;
    // The result is the place of the closing brace in body, so the source is what lies before it
    // and the check for trailing text starts one past it.
    const size_t end = ScriptBlockEnd(body, &errorLine, &error);
    if (end == std::string::npos) {
        // A string, comment or character the code cannot hold ends the
        // reading first: that line, not the end of the text, is the fault.
        if (!error.empty()) {
            *faultLine = errorLine - 1;
            throw std::invalid_argument("code " + name + ": " + error);
        }
        // faultLine keeps the caller's 0 here, so the error names the directive's line.
        throw std::invalid_argument("js code without its closing brace");
    }
    block.lineEnd = body.find('\n', end);
    // If the brace is on the text's last line, lineEnd is npos, and with nothing after the brace
    // the search gives npos too, which is not less. If only blanks follow, the search stops at the
    // line end itself, which is not less either. So only a real character between the brace and
    // the line end fails.
    if (body.find_first_not_of(" \t\r", end + 1) < block.lineEnd) {
        *faultLine = static_cast<int>(std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        throw std::invalid_argument("text after the closing brace of js code");
    }
    block.source = body.substr(0, end);
    return block;
}

// The codes that `script` lines name, read before any code is compiled: a
// script's code compiles in the script form. Blocks of code are skipped as
// the description's reading skips them (a line inside one is no directive).
std::set<std::string> ScriptCodeNames(std::string_view text)
{
    std::set<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(at, end - at));
        // One past the line end, which is one past the whole text when the last line has no line
        // end. substr throws for such a start, hence the test of at against the size before the
        // rest is cut.
        at = end + 1;
        const std::vector<std::string> parts = Split(line);
        if (parts.empty()) continue;
        if (parts[0] == "script" && parts.size() >= 3) names.insert(parts[2]);
        if (parts[0] != "code") continue;
        if (parts.size() >= 3 && parts[2] == "js") {
            int faultLine = 0;
            try {
                const JsBlock block =
                    FindJsBlock(line, parts[1], at < text.size() ? text.substr(at) : std::string_view(), &faultLine);
                // The block closes on the last line of the text, so no directive follows.
                if (block.lineEnd == std::string::npos) break;
                // lineEnd counts from the start of head, so head's length is taken off to move
                // within text. For "code a js { x }" head is " x }" plus a line end, 5 characters,
                // and lineEnd is 4: at moves by 4 + 1 - 5 = 0 and already stands at the next line.
                at += block.lineEnd + 1 - block.head.size();
            } catch (const std::invalid_argument&) {
                break;  // the reading itself reports it
            }
            continue;
        }
        // Assembly, up to its "end" line.
        while (at < text.size()) {
            end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            const std::vector<std::string> words = Split(std::string(text.substr(at, end - at)));
            at = end + 1;
            // The same test as in AssemblyCode: "end" alone on its line, with blanks around it
            // allowed. If the two differed, a line inside a block could be read as a directive
            // here.
            if (words.size() == 1 && words[0] == "end") break;
        }
    }
    return names;
}

} // namespace

// Sorts the assembler's references by kind into three lists, each keeping the order of the
// references; AddScriptCode counts on that order to pair a variable with its reference. Locals,
// arguments and flags are left at their defaults for the caller to fill in.
CodeEntry CodeFromAssembly(std::string name, const Assembly& assembly, std::string_view source)
{
    CodeEntry entry;
    entry.name = std::move(name);
    entry.words = assembly.words;
    entry.source = std::string(source);
    entry.lines = assembly.lines;
    for (const Reference& r : assembly.references) {
        switch (r.kind) {
        case ReferenceKind::Variable: entry.variables.push_back({r.word, r.name, VariableKindOf(r)}); break;
        case ReferenceKind::Function: entry.functions.push_back({r.word, r.name}); break;
        case ReferenceKind::String: entry.strings.push_back({r.word, r.name}); break;
        }
    }
    return entry;
}

// Assembles one code and throws with its name if the text has errors. Each use of a variable
// listed in builtins is then marked as a builtin one, whatever kind its scope and opcode gave it.
CodeEntry AssembleCode(std::string name, std::string_view text, std::initializer_list<const char*> builtins)
{
    const Assembly assembly = Assemble(text);
    if (!assembly.ok()) throw std::invalid_argument(name + ": " + assembly.ErrorText());
    CodeEntry entry = CodeFromAssembly(std::move(name), assembly, text);
    for (VariableUse& use : entry.variables)
        for (const char* builtin : builtins)
            if (use.name == builtin) use.kind = kVarBuiltin;
    return entry;
}

// Compiles the source to assembly text, assembles that, and adds one code with all the words. Each
// function in the source then becomes a further code without words that points into the first one,
// and a script that runs it. Returns the index of the outer code. A fault in compiling or
// assembling throws before anything is added to the builder.
int GameDataBuilder::AddScriptCode(const std::string& name, std::string_view source, CodeForm form,
                                   std::vector<ScriptFunctionInfo>* functions)
{
    // The compiler is told how many scripts the builder holds now, and its functions are added as
    // scripts below in the order it lists them. An index worked out from that count is right only
    // while no other script is added in between.
    const CompiledScript compiled = CompileScript(source, ScriptCount(), form);
    // Carries the source line apart from the message, so that ScriptCode can turn it into a line
    // of the description. The assembly error below has no such line and is thrown as plain text.
    if (!compiled.ok()) throw ScriptCodeError(name, compiled.errorLine, compiled.errorMessage);
    const Assembly assembly = Assemble(compiled.assembly);
    if (!assembly.ok())
        throw std::invalid_argument("code " + name + ": the compiled code does not assemble: " + assembly.ErrorText());
    CodeEntry entry = CodeFromAssembly(name, assembly, source);
    // The compiler names a variable of scope self or other only for the
    // runner's built-in variables (the arguments, the built-in arrays), read
    // and written by id.
    size_t use = 0;
    // use walks entry.variables in step with the references of kind Variable, the order in which
    // CodeFromAssembly pushed them. References of other kinds are skipped without counting, or the
    // kinds would land on the wrong entries.
    for (const Reference& r : assembly.references) {
        if (r.kind != ReferenceKind::Variable) continue;
        if (!r.scope_on_stack && (r.scope == -1 || r.scope == -2)) entry.variables[use].kind = kVarBuiltin;
        ++use;
    }
    entry.locals = compiled.locals;
    entry.flags = compiled.flags;
    // The outer code goes in first, because each function's bytecodeOf needs its index.
    const int index = AddCode(std::move(entry));
    AddCodeLocals(name, compiled.localNames);
    // Counts the functions of each name so far. In a code "a" with two functions "f", n is 0 and
    // then 1, which gives the codes "a.f" and "a.f2".
    std::map<std::string, int> uses;
    for (const ScriptFunctionInfo& f : compiled.functions) {
        CodeEntry function;
        function.name = name + "." + f.name;
        // Functions of one name (anonymous ones) are told apart by a number.
        if (const int n = uses[f.name]++; n > 0) function.name += std::to_string(n + 1);
        function.locals = f.locals;
        function.arguments = f.arguments;
        function.argumentNames = f.argumentNames;
        function.flags = f.flags;
        // The function gets no words of its own: it runs the outer code's, from startOffset on.
        function.bytecodeOf = index;
        // Labels count words and the offset counts bytes: a label at word 10 gives 40. at() throws
        // when the assembly has no label of that name.
        function.startOffset = assembly.labels.at(f.startLabel) * 4;
        // Copied before the move: the order in which the arguments of AddScript are evaluated is
        // not fixed, so function.name may already be moved from when the script's name is chosen.
        const std::string codeName = function.name;
        // A byName function becomes a script under its bare name, the one ScriptCode hands on to
        // the check for duplicates. Others take the name of their code, which carries the outer
        // code's name in front.
        AddScript(f.byName ? f.name : codeName, AddCode(std::move(function)));
        AddCodeLocals(codeName, f.localNames);
    }
    if (functions != nullptr) *functions = compiled.functions;
    return index;
}

// Has no place for side files: groupfile lines are still read and checked, but their contents are
// not given back.
bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, std::string* error)
{
    return BuildFromDescription(text, out, nullptr, error);
}

namespace {

using Words = std::vector<std::string>;

// Fails a directive whose line has fewer than n words.
void Need(const Words& parts, size_t n)
{
    // n counts the directive's own word, so Need(parts, 3) asks for two values after it. parts[0]
    // exists, as ReadLines skips lines without words.
    if (parts.size() < n) throw std::invalid_argument("too few words for " + parts[0]);
}

// The script object system's bit of the header's flags: code in the script
// language runs only with it.
constexpr uint32_t kScriptObjectsFlag = 32768;

// One rectangle in twips, two triangles, shown by each of `frames` frames.
std::shared_ptr<VectorSpriteData> VectorRectangle(int32_t width, int32_t height, uint32_t colour, int32_t frames)
{
    // 20 twips make a pixel, so a width of 16 becomes 320.
    const float w = 20.0f * static_cast<float>(width);
    const float h = 20.0f * static_cast<float>(height);
    auto data = std::make_shared<VectorSpriteData>();
    VectorShapeInfo shape;
    shape.id = 1;
    VectorSubShapeInfo sub;
    VectorFillInfo fill;
    fill.colour = colour;
    sub.fills.push_back(fill);
    VectorPartInfo part;
    part.fillStyle = 0;
    // The corners are x, y pairs going round from the top left. The triangles name them by number,
    // 0-1-2 and 0-2-3, and share the diagonal from corner 0 to corner 2.
    part.fillVerts = {0, 0, w, 0, w, h, 0, h};
    part.fillTris = {0, 1, 2, 0, 2, 3};
    sub.parts.push_back(part);
    shape.subShapes.push_back(sub);
    data->shapes.push_back(shape);
    // The x range comes first and then the y range, unlike the x, y pairs of the corners. Each
    // frame takes the same box.
    data->bounds = {0, w, 0, h};
    for (int32_t f = 0; f < frames; ++f) {
        VectorFrameInfo frame;
        frame.box = data->bounds;
        frame.instances.push_back(VectorInstanceInfo{});
        data->frames.push_back(frame);
    }
    return data;
}

// One reading of a description: each directive adds to the builder at once,
// except what names a code or another resource, which may come later in the
// text; those references are resolved and checked once every line is read.
class DescriptionReader {
public:
    // The text is held in two ways: m_in is the cursor that reads lines, and m_text lets
    // ScriptCode cut out a block by offset. An offset in one is good in the other because m_in
    // copies the whole text. m_text is only a view, so the caller's text must outlive the reader.
    explicit DescriptionReader(std::string_view text) : m_text(text), m_in(std::string(text)) {}

    // Builds the game; throws std::invalid_argument, with Line() the line
    // at fault. What may fail only as the game runs is added to `warnings`.
    void Build(std::vector<uint8_t>* out, SideFiles* sideFiles, std::vector<uint8_t>* debugInfo,
               std::vector<std::string>* warnings)
    {
        m_scriptCodes = ScriptCodeNames(m_text);
        // The steps from here on depend on their order. Names of codes can be looked up only once
        // all lines are read, ResolveEvents sets the object count that CheckIndices compares with,
        // and ResolveScripts completes the script list that CallsOfNoFunction searches.
        ReadLines();
        ResolveEvents();
        ResolveMoments();
        for (PathInfo& path : m_paths) m_b.AddPath(std::move(path));
        ResolveRoomCodes();
        ResolveScripts();
        CheckIndices();
        CheckScriptLanguage();
        // Runs only when the caller wants warnings, and replaces what the vector held. The game is
        // built whether or not there are any.
        if (warnings != nullptr) *warnings = CallsOfNoFunction();
        *out = m_b.Build();
        if (debugInfo != nullptr) *debugInfo = m_b.BuildDebugInfo();
        if (sideFiles != nullptr) {
            sideFiles->clear();
            // The map gives the groups in ascending order. Group 2 becomes "audiogroup2.dat", with
            // its files in the order of their lines.
            for (const auto& [group, files] : m_groupFiles)
                sideFiles->emplace_back("audiogroup" + std::to_string(group) + ".dat",
                                        GameDataBuilder::AudioGroupFile(files));
        }
    }
    // Also read after Build has thrown. The checks made once reading is over therefore set
    // m_number to the line of their entry before they can fail; a new check has to do the same, or
    // its error names an unrelated line.
    int Line() const { return m_number; }

private:
    using Directive = void (DescriptionReader::*)(const Words& parts);
    // An event line kept until all codes are known. object is a place in m_objects rather than a
    // pointer, because the vector still grows while lines are read.
    struct PendingEvent {
        int line;
        size_t object;
        int32_t type, subtype;
        std::string codeName;
    };
    struct PendingMoment {
        int line;
        size_t timeline;
        int32_t step;
        std::string codeName;
    };
    // Code fields of rooms and their instances, named before the code may
    // be defined.
    struct PendingCode {
        int line;
        int room;
        int instance;  // -1: the room's own creation code
        bool pre;
        std::string codeName;
    };
    // A resource index some line names, checked once the text is read.
    enum class Kind { Sprite, Object, Room };
    struct IndexUse {
        int line;
        Kind kind;
        int32_t index;
        std::string what;  // the field that names it: "object o_player sprite"
        bool noneAllowed;  // -1 (and for a parent -100) names no resource
    };

    void ReadLines()
    {
        // The first word of a line picks the method. Two methods serve two words each, AudioFile
        // and NamesCode, and tell the forms apart by parts[0].
        static const std::pair<const char*, Directive> kDirectives[] = {
            {"header", &DescriptionReader::Header},
            {"option", &DescriptionReader::Option},
            {"room", &DescriptionReader::Room},
            {"instance", &DescriptionReader::Instance},
            {"roombackground", &DescriptionReader::RoomBackground},
            {"view", &DescriptionReader::View},
            {"tile", &DescriptionReader::Tile},
            {"roomorder", &DescriptionReader::RoomOrder},
            {"object", &DescriptionReader::Object},
            {"shapepoint", &DescriptionReader::ShapePoint},
            {"event", &DescriptionReader::Event},
            {"sprite", &DescriptionReader::Sprite},
            {"timeline", &DescriptionReader::Timeline},
            {"moment", &DescriptionReader::Moment},
            {"path", &DescriptionReader::Path},
            {"point", &DescriptionReader::Point},
            {"audiogroup", &DescriptionReader::AudioGroup},
            {"sound", &DescriptionReader::Sound},
            {"audiofile", &DescriptionReader::AudioFile},
            {"groupfile", &DescriptionReader::AudioFile},
            {"script", &DescriptionReader::NamesCode},
            {"globalinit", &DescriptionReader::NamesCode},
            {"code", &DescriptionReader::Code},
        };
        // m_line keeps the raw line for directives that need its blanks or the text after a brace.
        // A code directive reads on in the same stream, so the loop goes on with the line after
        // its block.
        while (std::getline(m_in, m_line)) {
            ++m_number;
            const Words parts = Split(m_line);
            // Blank lines and lines whose first word starts with # do nothing, but they have been
            // counted, so later line numbers hold.
            if (parts.empty() || parts[0][0] == '#') continue;
            Directive directive = nullptr;
            for (const auto& [name, member] : kDirectives)
                if (parts[0] == name) directive = member;
            if (directive == nullptr) throw std::invalid_argument("unknown directive " + parts[0]);
            (this->*directive)(parts);
        }
    }

    void Header(const Words& parts)
    {
        Need(parts, 3);
        // Fields are written straight into the builder's header, and a later line for the same
        // field replaces the earlier one. Flags are therefore given as one sum: 32768 and 4096
        // together are "header flags 36864", not two lines.
        auto& h = m_b.Header();
        const std::string& field = parts[1];
        // The three names may hold blanks and come from the raw line; the other fields are single
        // words.
        if (field == "name") h.gameName = RestAfter(m_line, 2);
        else if (field == "display") h.displayName = RestAfter(m_line, 2);
        else if (field == "config") h.configName = RestAfter(m_line, 2);
        else if (field == "version") h.bytecodeVersion = static_cast<uint8_t>(Number(parts[2]));
        else if (field == "major") h.major = static_cast<int32_t>(Number(parts[2]));
        else if (field == "id") h.gameId = static_cast<int32_t>(Number(parts[2]));
        else if (field == "flags") h.infoFlags = static_cast<uint32_t>(Number(parts[2]));
        else if (field == "features") h.featureMask = static_cast<uint64_t>(Number(parts[2]));
        else if (field == "nodebug") h.noDebug = static_cast<uint8_t>(Number(parts[2]));
        else if (field == "speed") h.gameSpeed = Float(parts[2]);
        else if (field == "size") {
            Need(parts, 4);
            h.width = static_cast<int32_t>(Number(parts[2]));
            h.height = static_cast<int32_t>(Number(parts[3]));
        } else throw std::invalid_argument("unknown header field " + field);
    }

    void Option(const Words& parts)
    {
        Need(parts, 3);
        // "old" is the only layout taken; another value after "layout" ends in the unknown option
        // error.
        auto& o = m_b.Options();
        if (parts[1] == "flags") o.flags = static_cast<uint64_t>(Number(parts[2]));
        else if (parts[1] == "colour") o.windowColour = static_cast<uint32_t>(Number(parts[2]));
        else if (parts[1] == "layout" && parts[2] == "old") o.newLayout = false;
        else if (parts[1] == "constant") {
            Need(parts, 4);
            // The value is the rest of the line with its blanks; the check for four words has made
            // sure there is some.
            o.constants.emplace_back(parts[2], RestAfter(m_line, 3));
        } else throw std::invalid_argument("unknown option " + parts[1]);
    }

    void Room(const Words& parts)
    {
        Need(parts, 2);
        RoomInfo room;
        room.name = parts[1];
        // A field that takes values first tests that enough words are left, so one cut short at
        // the end of the line ends in the unknown field error. Reading a value moves i along, so
        // that the value is not taken for the next field.
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            if (field == "persistent") room.persistent = true;
            else if (field == "views") room.viewsEnabled = true;
            else if (field == "clearviews") room.clearBeforeViews = true;
            else if (field == "noclear") room.clearDisplayOff = true;
            else if (field == "nocolour") room.showColour = false;
            else if (field == "physics" && i + 3 < parts.size()) {
                room.physics = true;
                room.gravityX = Float(parts[++i]);
                room.gravityY = Float(parts[++i]);
                room.pixelsPerMetre = Float(parts[++i]);
            }
            else if (field == "colour" && i + 1 < parts.size())
                room.colour = static_cast<uint32_t>(Number(parts[++i]));
            else if (field == "speed" && i + 1 < parts.size()) room.speed = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "size" && i + 2 < parts.size()) {
                room.width = static_cast<int32_t>(Number(parts[++i]));
                room.height = static_cast<int32_t>(Number(parts[++i]));
            } else if (field == "code" && i + 1 < parts.size()) {
                // The room has no index before AddRoom, so -1 holds its place. The loop after
                // AddRoom fills in the entries made on this line, which it knows by their line
                // number.
                m_pendingCodes.push_back({m_number, -1, -1, false, parts[++i]});  // room set below
            } else throw std::invalid_argument("unknown room field " + field);
        }
        // The instance, roombackground, view and tile lines that follow add to this room until
        // another room line comes.
        m_lastRoom = m_b.AddRoom(std::move(room));
        for (PendingCode& p : m_pendingCodes)
            if (p.line == m_number) p.room = m_lastRoom;
    }

    // Guards the directives that add to the last room: before the first room line m_lastRoom is
    // -1, which is no index to look up.
    void NeedRoom(const char* what) const
    {
        if (m_lastRoom < 0) throw std::invalid_argument(std::string(what) + " before any room");
    }

    void Instance(const Words& parts)
    {
        Need(parts, 4);
        NeedRoom("instance");
        RoomInstanceInfo e;
        e.object = static_cast<int32_t>(Number(parts[1]));
        e.x = static_cast<int32_t>(Number(parts[2]));
        e.y = static_cast<int32_t>(Number(parts[3]));
        auto& instances = m_b.Room(m_lastRoom).instances;
        // The place this instance takes when it is pushed at the end; the codes named on the line
        // are tied to it by this number.
        const int index = static_cast<int>(instances.size());
        for (size_t i = 4; i + 1 < parts.size(); i += 2) {
            const std::string& field = parts[i];
            if (field == "id") e.id = static_cast<int32_t>(Number(parts[i + 1]));
            else if (field == "xscale") e.xScale = Float(parts[i + 1]);
            else if (field == "yscale") e.yScale = Float(parts[i + 1]);
            else if (field == "rotation") e.rotation = Float(parts[i + 1]);
            else if (field == "code" || field == "precode")
                m_pendingCodes.push_back({m_number, m_lastRoom, index, field == "precode", parts[i + 1]});
            else throw std::invalid_argument("unknown instance field " + field);
        }
        // Four fixed words and then pairs make an even count. The loop stops before a lone last
        // word, so an odd count is caught here.
        if (parts.size() % 2 != 0) throw std::invalid_argument("instance field without a value");
        // The object may be defined further down, so its index is only noted now and compared with
        // the count in CheckIndices.
        m_indexUses.push_back({m_number, Kind::Object, e.object, "instance", false});
        instances.push_back(e);
    }

    void RoomBackground(const Words& parts)
    {
        Need(parts, 2);
        NeedRoom("roombackground");
        RoomBackgroundInfo g;
        g.index = static_cast<int32_t>(Number(parts[1]));
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            // Takes the word after the current one and moves the loop's own i to it. Fields with
            // two values call it in two statements, since the words must be taken from left to
            // right.
            auto next = [&]() -> int32_t {
                if (i + 1 >= parts.size()) throw std::invalid_argument("roombackground field without a value");
                return static_cast<int32_t>(Number(parts[++i]));
            };
            if (field == "x") g.x = next();
            else if (field == "y") g.y = next();
            else if (field == "speed") {
                g.speedH = next();
                g.speedV = next();
            } else if (field == "foreground") g.foreground = true;
            else if (field == "hidden") g.visible = false;
            else if (field == "notile") g.tileH = g.tileV = false;
            else if (field == "stretch") g.stretch = true;
            else throw std::invalid_argument("unknown roombackground field " + field);
        }
        m_b.Room(m_lastRoom).backgrounds.push_back(g);
    }

    void View(const Words& parts)
    {
        Need(parts, 5);
        NeedRoom("view");
        RoomViewInfo v;
        v.x = static_cast<int32_t>(Number(parts[1]));
        v.y = static_cast<int32_t>(Number(parts[2]));
        v.width = static_cast<int32_t>(Number(parts[3]));
        v.height = static_cast<int32_t>(Number(parts[4]));
        for (size_t i = 5; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            auto next = [&]() -> int32_t {
                if (i + 1 >= parts.size()) throw std::invalid_argument("view field without a value");
                return static_cast<int32_t>(Number(parts[++i]));
            };
            if (field == "port") {
                // One statement for each value keeps the order of the words: x, y, width, height.
                v.portX = next();
                v.portY = next();
                v.portWidth = next();
                v.portHeight = next();
            } else if (field == "border") {
                v.borderH = next();
                v.borderV = next();
            } else if (field == "speed") {
                v.speedH = next();
                v.speedV = next();
            } else if (field == "object") v.object = next();
            else if (field == "hidden") v.visible = false;
            else throw std::invalid_argument("unknown view field " + field);
        }
        m_b.Room(m_lastRoom).views.push_back(v);
    }

    void Tile(const Words& parts)
    {
        Need(parts, 4);
        NeedRoom("tile");
        RoomTileInfo t;
        t.background = static_cast<int32_t>(Number(parts[1]));
        t.x = static_cast<int32_t>(Number(parts[2]));
        t.y = static_cast<int32_t>(Number(parts[3]));
        for (size_t i = 4; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            // Values go through Float because a scale may have a fraction; the whole-number fields
            // then cut toward zero, so "size 2.7 3" gives a width of 2. id and colour use Number
            // instead, as a float holds whole numbers exactly only up to 16777216.
            auto next = [&]() -> double {
                if (i + 1 >= parts.size()) throw std::invalid_argument("tile field without a value");
                return Float(parts[++i]);
            };
            if (field == "source") {
                t.left = static_cast<int32_t>(next());
                t.top = static_cast<int32_t>(next());
            } else if (field == "size") {
                t.width = static_cast<int32_t>(next());
                t.height = static_cast<int32_t>(next());
            } else if (field == "depth") t.depth = static_cast<int32_t>(next());
            else if (field == "id" && i + 1 < parts.size()) t.id = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "scale") {
                t.xScale = static_cast<float>(next());
                t.yScale = static_cast<float>(next());
            } else if (field == "colour" && i + 1 < parts.size()) {
                t.colour = static_cast<uint32_t>(Number(parts[++i]));
            } else throw std::invalid_argument("unknown tile field " + field);
        }
        m_b.Room(m_lastRoom).tiles.push_back(t);
    }

    void RoomOrder(const Words& parts)
    {
        // Several roomorder lines add up in the order of the text, and a line without numbers adds
        // nothing. A room may be listed before its own line, so the index is checked at the end.
        for (size_t i = 1; i < parts.size(); ++i) {
            const auto room = static_cast<int32_t>(Number(parts[i]));
            m_b.Header().roomOrder.push_back(room);
            m_indexUses.push_back({m_number, Kind::Room, room, "roomorder", false});
        }
    }

    void Object(const Words& parts)
    {
        Need(parts, 2);
        ObjectInfo object;
        object.name = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            if (field == "solid") object.solid = true;
            else if (field == "persistent") object.persistent = true;
            else if (field == "invisible") object.visible = false;
            else if (field == "physics") object.usesPhysics = true;
            else if (field == "sensor") object.sensor = true;
            else if (field == "asleep") object.awake = false;
            else if (field == "kinematic") object.kinematic = true;
            else if (i + 1 < parts.size() && (field == "parent" || field == "sprite" || field == "mask" ||
                                              field == "depth" || field == "shape" || field == "group")) {
                const auto value = static_cast<int32_t>(Number(parts[++i]));
                const std::string what = "object " + object.name + " " + field;
                // Parent, sprite and mask may name something defined later, so the value is stored
                // as given and its check is queued, where -1 passes as none. A sprite value such
                // as 0x80000005 becomes -2147483643 as an int32_t; being below -1 it is not
                // queued. A mask is checked at any value.
                if (field == "parent") {
                    object.parent = value;
                    m_indexUses.push_back({m_number, Kind::Object, value, what, true});
                } else if (field == "sprite" || field == "mask") {
                    (field == "sprite" ? object.sprite : object.mask) = value;
                    // A sprite word with bit 31 set carries the data's
                    // marker: it is written as given.
                    if (field == "mask" || value >= -1) m_indexUses.push_back({m_number, Kind::Sprite, value, what, true});
                }
                else if (field == "shape") object.shapeKind = value;
                else if (field == "group") object.collisionGroup = value;
                else object.depth = value;
            } else if (i + 1 < parts.size() && (field == "density" || field == "restitution" ||
                                                field == "friction")) {
                const float value = Float(parts[++i]);
                if (field == "density") object.density = value;
                else if (field == "restitution") object.restitution = value;
                else object.friction = value;
            } else if (field == "damping" && i + 2 < parts.size()) {
                object.linearDamping = Float(parts[++i]);
                object.angularDamping = Float(parts[++i]);
            } else throw std::invalid_argument("unknown object field " + field);
        }
        // Objects stay here and do not go to the builder yet, because shapepoint and event lines
        // still add to the last one. Their order is kept when ResolveEvents hands them over.
        m_objects.push_back(std::move(object));
    }

    void ShapePoint(const Words& parts)
    {
        Need(parts, 3);
        if (m_objects.empty()) throw std::invalid_argument("shapepoint before any object");
        m_objects.back().shapePoints.emplace_back(Float(parts[1]), Float(parts[2]));
    }

    void Event(const Words& parts)
    {
        Need(parts, 4);
        if (m_objects.empty()) throw std::invalid_argument("event before any object");
        const auto type = static_cast<int32_t>(Number(parts[1]));
        const auto subtype = static_cast<int32_t>(Number(parts[2]));
        // The object is noted by its place in m_objects, which holds because objects are only
        // appended. The code may come later in the text; ResolveEvents looks it up, and takes "-"
        // as an event without code.
        m_pendingEvents.push_back({m_number, m_objects.size() - 1, type, subtype, parts[3]});
        // A collision event's subtype is the other object.
        if (type == kCollisionEvent)
            m_indexUses.push_back({m_number, Kind::Object, subtype, "collision event of " + m_objects.back().name, false});
    }

    void Sprite(const Words& parts)
    {
        Need(parts, 2);
        SpriteInfo sprite;
        sprite.name = parts[1];
        sprite.collisionKind = 0;
        // Fields may stand in any order, so the frame count, the vector colour and the page colour
        // are only noted in the loop and used after it, when the size is final.
        int32_t frames = 1;
        bool vector = false;
        uint32_t vectorColour = 0;
        // -1 means that no colour was given; 64 bits keep a large unsigned value from turning into
        // it before the range check in AddFrames.
        int64_t colour = -1;
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            if (field == "precise") sprite.collisionKind = 1;
            else if (field == "vector" && i + 1 < parts.size()) {
                vector = true;
                vectorColour = static_cast<uint32_t>(Number(parts[++i]));
            }
            else if (field == "skeleton") {
                // A skeleton sprite: empty texts, or "from BASE" the
                // payload of BASE.json, BASE.atlas and the page image.
                sprite.extended = true;
                sprite.kind = 2;
                sprite.kindData.assign(24, 0);
                if (i + 2 < parts.size() && parts[i + 1] == "from") {
                    sprite.kindData = SkeletonPayloadFromFiles(parts[i + 2]);
                    i += 2;
                }
                // With 0 frames AddFrames makes no page entries; the sprite relies on kindData
                // instead.
                frames = 0;
            }
            else if (field == "rotated") sprite.collisionKind = 2;
            else if (field == "frames" && i + 1 < parts.size()) frames = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "colour" && i + 1 < parts.size()) colour = static_cast<int64_t>(Number(parts[++i]));
            else if ((field == "size" || field == "origin") && i + 2 < parts.size()) {
                const auto a = static_cast<int32_t>(Number(parts[++i]));
                const auto c = static_cast<int32_t>(Number(parts[++i]));
                if (field == "size") sprite.width = a, sprite.height = c;
                else sprite.xOrigin = a, sprite.yOrigin = c;
            } else throw std::invalid_argument("unknown sprite field " + field);
        }
        // Tested before VectorRectangle or AddFrames runs, as both loop over this count. 0 is
        // allowed and gives a sprite without frames.
        if (frames < 0 || frames > 4096) throw std::invalid_argument("sprite frame count out of range");
        // The box is inclusive and covers the whole frame: a sprite 16 wide has its right edge at
        // 15.
        sprite.bboxRight = sprite.width - 1;
        sprite.bboxBottom = sprite.height - 1;
        if (vector) {
            sprite.extended = true;
            sprite.kind = 1;
            sprite.vector = VectorRectangle(sprite.width, sprite.height, vectorColour, frames);
            // The vector data holds the frames already; 0 keeps AddFrames from making page entries
            // for them as well.
            frames = 0;
        }
        AddFrames(sprite, frames, colour);
        m_b.AddSprite(std::move(sprite));
        // CheckIndices compares sprite indices with this count, so it has to go up with each
        // AddSprite.
        ++m_spriteCount;
    }

    // Each frame is a whole-frame region of one shared white page, or of a
    // one-pixel page of the sprite's own colour (red in the low byte, as
    // script colours are).
    void AddFrames(SpriteInfo& sprite, int32_t frames, int64_t colour)
    {
        // The white page is added once, by the first sprite with frames and before any page of a
        // sprite's own colour. That makes it the first texture this reader adds, which page = 0
        // below counts on. It is made even if that first sprite has its own colour.
        if (frames > 0 && !m_spritePage) {
            m_b.AddTexture(GameDataBuilder::RawImage(1, 1, {255, 255, 255, 255}));
            m_spritePage = true;
        }
        int16_t page = 0;
        if (colour > 0xFFFFFF) throw std::invalid_argument("sprite colour out of range");
        if (frames > 0 && colour >= 0) {
            const auto c = static_cast<uint32_t>(colour);
            // The low byte goes first and the opaque alpha last: colour 0x0080FF gives the bytes
            // 255, 128, 0, 255.
            page = static_cast<int16_t>(m_b.AddTexture(GameDataBuilder::RawImage(
                1, 1, {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16), 255})));
        }
        for (int32_t f = 0; f < frames; ++f) {
            TexturePageEntryInfo e;
            e.page = page;
            // Own size, crop and full size are the same, so the frame is shown untrimmed.
            e.width = e.cropWidth = e.fullWidth = static_cast<int16_t>(sprite.width);
            e.height = e.cropHeight = e.fullHeight = static_cast<int16_t>(sprite.height);
            // The sprite stores what AddTexturePageEntry returns, so the entries are added before
            // the sprite itself.
            sprite.frames.push_back(m_b.AddTexturePageEntry(e));
        }
    }

    void Timeline(const Words& parts)
    {
        Need(parts, 2);
        m_timelines.push_back(TimelineInfo{parts[1], {}});
    }

    void Moment(const Words& parts)
    {
        Need(parts, 3);
        if (m_timelines.empty()) throw std::invalid_argument("moment before any timeline");
        // Whether the steps ascend is checked in ResolveMoments, where the moments of a timeline
        // come together.
        m_pendingMoments.push_back({m_number, m_timelines.size() - 1, static_cast<int32_t>(Number(parts[1])), parts[2]});
    }

    void Path(const Words& parts)
    {
        Need(parts, 2);
        PathInfo path;
        path.name = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            if (field == "smooth") path.smooth = true;
            else if (field == "open") path.closed = false;
            else if (field == "precision" && i + 1 < parts.size())
                path.precision = static_cast<int32_t>(Number(parts[++i]));
            else throw std::invalid_argument("unknown path field " + field);
        }
        // Held back until all lines are read, since the point lines that follow add to the last
        // path.
        m_paths.push_back(std::move(path));
    }

    void Point(const Words& parts)
    {
        Need(parts, 3);
        if (m_paths.empty()) throw std::invalid_argument("point before any path");
        PathInfo::Point point;
        point.x = Float(parts[1]);
        point.y = Float(parts[2]);
        // Without a fourth word the point keeps the default speed of PathInfo::Point.
        if (parts.size() > 3) point.speed = Float(parts[3]);
        m_paths.back().points.push_back(point);
    }

    void AudioGroup(const Words& parts)
    {
        Need(parts, 2);
        m_b.AddAudioGroup(parts[1]);
    }

    void Sound(const Words& parts)
    {
        Need(parts, 2);
        SoundInfo sound;
        sound.name = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& field = parts[i];
            // Each sound field takes exactly one value, so this one test serves all the branches.
            // "group" and "preload" write the same member, so if a line has both, the later one
            // counts.
            if (i + 1 >= parts.size()) throw std::invalid_argument("sound field without a value: " + field);
            if (field == "kind") sound.kind = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "file") sound.fileName = parts[++i];
            else if (field == "volume") sound.volume = Float(parts[++i]);
            else if (field == "group") sound.group = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "audio") sound.audioFile = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "extension") sound.extension = parts[++i];
            else if (field == "effects") sound.effects = static_cast<int32_t>(Number(parts[++i]));
            else if (field == "pan") sound.pan = Float(parts[++i]);
            // The legacy engine reads the group's word as the preload flag.
            else if (field == "preload") sound.group = static_cast<int32_t>(Number(parts[++i]));
            else throw std::invalid_argument("unknown sound field " + field);
        }
        m_b.AddSound(std::move(sound));
    }

    // "audiofile KIND ..." and "groupfile GROUP KIND ...": a group file's
    // lines name the group first; the rest is alike.
    void AudioFile(const Words& parts)
    {
        const bool ofGroup = parts[0] == "groupfile";
        if (ofGroup) Need(parts, 3);
        // The place of the KIND word: 1 for audiofile, 2 for groupfile. Later words are counted
        // from it, so k + 6 words for "wav" means five values after the kind, and a sixth is the
        // amplitude.
        const size_t k = ofGroup ? 2 : 1;
        Need(parts, k + 1);
        std::vector<uint8_t> bytes;
        // bytes stays empty, but the entry is still added below and takes its place among the
        // files.
        if (parts[k] == "none") {
        } else if (parts[k] == "file") {
            Need(parts, k + 2);
            // Binary mode keeps line-end bytes as they are. The path is used as written, so a
            // relative one starts at the working directory of the process, not at the description.
            std::ifstream file(parts[k + 1], std::ios::binary);
            if (!file) throw std::invalid_argument("cannot read " + parts[k + 1]);
            bytes.assign(std::istreambuf_iterator<char>(file), {});
        } else if (parts[k] == "wav") {
            Need(parts, k + 6);
            // Samples of a greater amplitude wrap round: noise, not a louder tone.
            const float amplitude = parts.size() > k + 6 ? Float(parts[k + 6]) : 0.5f;
            // Written as a negated range so that "nan", which fails both comparisons, is refused
            // too. The default of 0.5 passes, so the message reads the amplitude's word only when
            // the line has one.
            if (!(amplitude >= 0 && amplitude <= 1))
                throw std::invalid_argument("amplitude " + parts[k + 6] + " out of range (0 to 1, of full scale)");
            bytes = GameDataBuilder::WavTone(
                static_cast<int32_t>(Number(parts[k + 1])), static_cast<int32_t>(Number(parts[k + 2])),
                static_cast<int32_t>(Number(parts[k + 3])), static_cast<int32_t>(Number(parts[k + 4])),
                Float(parts[k + 5]), amplitude);
        } else {
            throw std::invalid_argument("unknown audio file kind " + parts[k]);
        }
        if (ofGroup) {
            const double group = Number(parts[1]);
            // Side files are numbered from 1. The audio of audiofile lines has no group number and
            // goes to the builder through AddAudioFile.
            if (group < 1) throw std::invalid_argument("groupfile of group " + parts[1]);
            m_groupFiles[static_cast<int32_t>(group)].push_back(std::move(bytes));
        } else {
            m_b.AddAudioFile(std::move(bytes));
        }
    }

    // "script NAME CODE_NAME" and "globalinit CODE_NAME".
    void NamesCode(const Words& parts)
    {
        Need(parts, parts[0] == "script" ? 3 : 2);
        m_pending.emplace_back(m_number, parts);
    }

    void Code(const Words& parts)
    {
        Need(parts, 2);
        // A second code of one name would silently take the first's place
        // for every line that names it.
        if (const auto it = m_codeLine.find(parts[1]); it != m_codeLine.end())
            throw std::invalid_argument("a second code named " + parts[1] + " (the first is at line " +
                                        std::to_string(it->second) + ")");
        // The directive's line is kept for the message about a second code of the same name.
        m_codeLine[parts[1]] = m_number;
        if (parts.size() >= 3 && parts[2] == "js") ScriptCode(parts);
        else AssemblyCode(parts);
    }

    // "code NAME js {": the source runs from the opening brace to the brace
    // that closes it, found in one reading of the rest of the text. Errors
    // name the description's line (the source's line 1 is the directive's).
    void ScriptCode(const Words& parts)
    {
        // The offset at which the line after the directive starts. If the directive is the last
        // line and has no line end, the stream is already at its end and tellg gives -1; the rest
        // is then empty and the block has to close on the directive's own line.
        const std::streamoff restAt = m_in.tellg();
        int faultLine = 0;
        JsBlock block;
        try {
            block = FindJsBlock(m_line, parts[1],
                                restAt < 0 ? std::string_view() : m_text.substr(static_cast<size_t>(restAt)), &faultLine);
        } catch (const std::invalid_argument&) {
            m_number += faultLine;
            throw;
        }
        // Only the first such code is kept, for CheckScriptLanguage. Whether the header allows it
        // can't be decided yet, as the flags line may come later.
        if (m_firstScript.first == 0) m_firstScript = {m_number, parts[1]};
        const CodeForm form = m_scriptCodes.count(parts[1]) != 0 ? CodeForm::Script : CodeForm::Plain;
        std::vector<ScriptFunctionInfo> functions;
        try {
            m_codeIndex[parts[1]] = m_b.AddScriptCode(parts[1], block.source, form, &functions);
        } catch (const ScriptCodeError& e) {
            m_number += e.line - 1;
            throw std::invalid_argument("code " + parts[1] + ": " + e.message);
        }
        m_codeStart[m_codeIndex[parts[1]]] = m_number;
        // Functions with byName share the names of `script` lines, so they are noted with their
        // declaring line for the duplicate check in ResolveScripts.
        for (const ScriptFunctionInfo& f : functions)
            if (f.byName) m_scriptNames.push_back({f.name, m_number + f.line - 1, "function " + f.name});
        m_number += static_cast<int>(std::count(block.source.begin(), block.source.end(), '\n'));
        // After a last line without a line end the stream's end and fail flags are set, and seekg
        // does nothing on a failed stream.
        m_in.clear();
        // With nothing after the block the stream goes to its end and ReadLines stops. Otherwise
        // it goes to the line after the closing brace; head's length is taken off because lineEnd
        // counts it and restAt already lies behind it.
        if (block.lineEnd == std::string::npos || restAt < 0) m_in.seekg(0, std::ios::end);
        else m_in.seekg(restAt + static_cast<std::streamoff>(block.lineEnd + 1 - block.head.size()));
    }

    // "code NAME [fields]" then instruction text up to "end"; an error
    // names the description's line of the instruction.
    void AssemblyCode(const Words& parts)
    {
        // Only gathers the fields of the directive's line. The real entry comes from
        // CodeFromAssembly once the body is read, and the three values are copied into it.
        CodeEntry header;
        for (size_t i = 2; i + 1 < parts.size(); i += 2) {
            if (parts[i] == "locals") header.locals = static_cast<uint16_t>(Number(parts[i + 1]));
            else if (parts[i] == "arguments") header.arguments = static_cast<uint16_t>(Number(parts[i + 1]));
            else if (parts[i] == "flags") header.flags = static_cast<uint16_t>(Number(parts[i + 1]));
            else throw std::invalid_argument("unknown code field " + parts[i]);
        }
        std::string body;
        const int start = m_number;
        bool ended = false;
        while (std::getline(m_in, m_line)) {
            ++m_number;
            const auto words = Split(m_line);
            if (words.size() == 1 && words[0] == "end") {
                ended = true;
                break;
            }
            // The line end is put back so that the assembler's line numbers match the lines read.
            body += m_line + "\n";
        }
        if (!ended) {
            // Reading has run to the end of the text by now, so the number goes back to the
            // directive whose end is absent.
            m_number = start;
            throw std::invalid_argument("code without its end");
        }
        const Assembly assembly = Assemble(body);
        if (!assembly.ok()) {
            const AssemblyError& first = assembly.errors.front();
            m_number = start + first.line;
            std::string more;
            if (assembly.errors.size() > 1) {
                more = " (and at";
                for (size_t i = 1; i < assembly.errors.size(); ++i)
                    more += (i > 1 ? ", line " : " line ") + std::to_string(start + assembly.errors[i].line);
                more += ")";
            }
            throw std::invalid_argument("code " + parts[1] + ": " + first.message + more);
        }
        CodeEntry entry = CodeFromAssembly(parts[1], assembly, body);
        entry.locals = header.locals;
        entry.arguments = header.arguments;
        entry.flags = header.flags;
        m_codeIndex[parts[1]] = m_b.AddCode(std::move(entry));
        // One past the directive, unlike in ScriptCode, where the source begins on the directive's
        // own line. LineOf works for both because this difference is settled here.
        m_codeStart[m_codeIndex[parts[1]]] = start + 1;
    }

    // Throws for an unknown name. The caller sets m_number to the line that uses the name first,
    // as the error is reported there.
    int32_t CodeNamed(const std::string& name) const
    {
        auto it = m_codeIndex.find(name);
        if (it == m_codeIndex.end()) throw std::invalid_argument("no code named " + name);
        return it->second;
    }

    void ResolveEvents()
    {
        for (const PendingEvent& e : m_pendingEvents) {
            m_number = e.line;
            const int32_t code = e.codeName == "-" ? -1 : CodeNamed(e.codeName);
            m_objects[e.object].events.push_back({e.type, e.subtype, code});
        }
        m_objectCount = m_objects.size();
        // The objects are handed over in the order of their lines, now that their events are
        // complete. They are moved from, so code that runs later must use m_objectCount and not
        // the contents of m_objects.
        for (ObjectInfo& object : m_objects) m_b.AddObject(std::move(object));
    }

    void ResolveMoments()
    {
        for (const PendingMoment& m : m_pendingMoments) {
            m_number = m.line;
            const int32_t code = CodeNamed(m.codeName);
            auto& moments = m_timelines[m.timeline].moments;
            // The moments of a timeline arrive in line order, so comparing with the last one is
            // enough. Equal steps fail too: 0, 30, 60 passes, while 0, 30, 30 does not.
            if (!moments.empty() && moments.back().first >= m.step)
                throw std::invalid_argument("moments go in ascending order of step");
            moments.emplace_back(m.step, code);
        }
        for (TimelineInfo& timeline : m_timelines) m_b.AddTimeline(std::move(timeline));
    }

    void ResolveRoomCodes()
    {
        for (const PendingCode& p : m_pendingCodes) {
            m_number = p.line;
            const int32_t code = CodeNamed(p.codeName);
            RoomInfo& room = m_b.Room(p.room);
            // -1 marks the room's own code. Otherwise the number is the place the instance got
            // when its line was read, which still holds because instances are only appended.
            if (p.instance < 0) room.creationCode = code;
            else if (p.pre) room.instances[static_cast<size_t>(p.instance)].preCreationCode = code;
            else room.instances[static_cast<size_t>(p.instance)].creationCode = code;
        }
    }

    void ResolveScripts()
    {
        // Functions declared in script code were added as scripts while the lines were read, so
        // the scripts of `script` lines all come after them here, wherever they stand in the text.
        for (const auto& [at, parts] : m_pending) {
            m_number = at;
            // The code's name is the third word of a script line, after the script's own name, and
            // the second of a globalinit line.
            const std::string& codeName = parts[0] == "script" ? parts[2] : parts[1];
            const int32_t code = CodeNamed(codeName);
            if (parts[0] == "script") {
                m_b.AddScript(parts[1], code);
                m_scriptNames.push_back({parts[1], at, "script " + parts[1]});
            } else {
                m_b.AddGlobalInit(code);
            }
        }
        // A call by name reaches one script of a name (the last): another
        // of the same name would never run.
        std::sort(m_scriptNames.begin(), m_scriptNames.end(),
                  [](const NamedScript& a, const NamedScript& b) { return a.line < b.line; });
        std::map<std::string, int> first;
        for (const NamedScript& n : m_scriptNames) {
            // emplace leaves an entry that is already there alone, so for a repeated name
            // it->second is the line of the first.
            const auto [it, added] = first.emplace(n.name, n.line);
            if (added) continue;
            m_number = n.line;
            throw std::invalid_argument(n.what + ": a second script named " + n.name + " (the first is at line " +
                                        std::to_string(it->second) + ")");
        }
    }

    // The description line of an instruction of a code the text gave.
    int LineOf(int32_t codeIndex, uint32_t word) const
    {
        const auto start = m_codeStart.find(codeIndex);
        // Codes that AddScriptCode made for functions have no entry in the map; 0 stands for no
        // known line.
        if (start == m_codeStart.end()) return 0;
        int32_t line = 1;
        for (const auto& [at, sourceLine] : m_b.Codes()[static_cast<size_t>(codeIndex)].lines)
            if (at <= word) line = sourceLine;
        return start->second + line - 1;
    }

    // Calls of names that neither the runner's builtins (of a game with this
    // header) nor the game's scripts hold: the runner refuses the game at
    // load for each. The builtins are every name Orvane registers in any of
    // its start-ups (the online services on or off). A warning, not an
    // error: a game may be built to see that refusal.
    std::vector<std::string> CallsOfNoFunction() const
    {
        const HeaderInfo& h = m_b.Header();
        std::set<std::string> scripts;
        for (const auto& [name, code] : m_b.Scripts()) scripts.insert(name);
        std::vector<std::string> warnings;
        const std::vector<CodeEntry>& codes = m_b.Codes();
        for (size_t i = 0; i < codes.size(); ++i) {
            // A copy, sorted by place in the code, so that the warnings of a code follow the order
            // of its calls and a name called twice is reported at its first call.
            std::vector<FunctionUse> uses = codes[i].functions;
            std::sort(uses.begin(), uses.end(),
                      [](const FunctionUse& a, const FunctionUse& b) { return a.wordIndex < b.wordIndex; });
            std::set<std::string> told;  // each name once a code
            for (const FunctionUse& use : uses) {
                // The insert stands last so that it runs only for names found in neither list; it
                // fails for a name already told, which skips the repeat.
                if (scripts.count(use.name) != 0 || IsBuiltinName(use.name, h.major, h.infoFlags) ||
                    !told.insert(use.name).second)
                    continue;
                // A name registered for other games only is a builtin, but
                // not of this game's.
                const std::string other = BuiltinNameCondition(use.name);
                std::string text = "line " + std::to_string(LineOf(static_cast<int32_t>(i), use.wordIndex)) +
                                   ": warning: code " + codes[i].name + " calls " + use.name +
                                   ", which is neither a builtin of " +
                                   (other.empty() ? "the runner" : "games of this header") +
                                   " nor a script of the game: Orvane stops at load with "
                                   "\"Unable to find function " + use.name + "\"";
                if (!other.empty()) text += " (" + use.name + " is a builtin " + other + ")";
                warnings.push_back(text);
            }
        }
        return warnings;
    }

    // Every sprite, object and room a line names exists: a wrong index
    // would otherwise show only when the game runs, as a fault far from
    // the line that made it.
    void CheckIndices()
    {
        for (const IndexUse& use : m_indexUses) {
            struct Range {
                const char* noun;
                size_t count;
            };
            // All lines have been read, so the counts are final. Before any room m_lastRoom is -1,
            // which gives a count of 0 and makes any room index fail.
            const Range range = use.kind == Kind::Sprite   ? Range{"sprite", m_spriteCount}
                                : use.kind == Kind::Object ? Range{"object", m_objectCount}
                                                           : Range{"room", static_cast<size_t>(m_lastRoom + 1)};
            if (use.noneAllowed && (use.index == -1 || (use.kind == Kind::Object && use.index == -100))) continue;
            // Indices start at 0: with three sprites 0 to 2 pass and 3 fails.
            if (use.index >= 0 && static_cast<size_t>(use.index) < range.count) continue;
            m_number = use.line;
            throw std::invalid_argument(use.what + ": no " + range.noun + " " + std::to_string(use.index) + " (the game has " +
                                        std::to_string(range.count) + ", numbered from 0)");
        }
    }

    void CheckScriptLanguage()
    {
        // Line numbers start at 1, so a 0 means that the text has no script code. The test waits
        // until all lines are read so that the flags line may stand after the code.
        if (m_firstScript.first == 0 || (m_b.Header().infoFlags & kScriptObjectsFlag) != 0) return;
        m_number = m_firstScript.first;
        throw std::invalid_argument("code " + m_firstScript.second +
                                    " is JavaScript, which runs only with the script object system: add "
                                    "\"header flags 32768\"");
    }

    static constexpr int32_t kCollisionEvent = 4;

    std::string_view m_text;
    std::istringstream m_in;
    std::string m_line;
    // While reading, the current line counted from 1; afterwards the line of whichever entry is
    // being resolved or checked.
    int m_number = 0;
    GameDataBuilder m_b;
    // By group number, the contents of the groupfile lines in text order; they leave through
    // sideFiles and not through the game's own data.
    std::map<int32_t, std::vector<std::vector<uint8_t>>> m_groupFiles;
    // The builder's index for each code name. It is complete only after ReadLines, which is why
    // names of codes are not looked up before then.
    std::map<std::string, int> m_codeIndex;
    std::vector<std::pair<int, Words>> m_pending;  // script and globalinit lines, resolved last
    std::vector<ObjectInfo> m_objects;
    size_t m_objectCount = 0;
    size_t m_spriteCount = 0;
    bool m_spritePage = false;  // the texture page that sprite frames lie on exists
    std::vector<PendingEvent> m_pendingEvents;
    std::vector<TimelineInfo> m_timelines;
    std::vector<PendingMoment> m_pendingMoments;
    std::vector<PathInfo> m_paths;
    std::vector<PendingCode> m_pendingCodes;
    std::vector<IndexUse> m_indexUses;
    std::pair<int, std::string> m_firstScript{0, ""};  // the first code in the script language: line, name
    // What the room-part directives add to; -1 until the first room line.
    int m_lastRoom = -1;
    std::set<std::string> m_scriptCodes;     // the codes `script` lines name
    std::map<std::string, int> m_codeLine;   // each code's directive line
    std::map<int32_t, int> m_codeStart;      // by code index: the description line of its source's line 1
    struct NamedScript {
        std::string name;
        int line;
        std::string what;  // the line's directive or declaration
    };
    std::vector<NamedScript> m_scriptNames;  // the scripts of `script` lines and of functions scripts declare
};

} // namespace

// The nullptr stands for the debug info, which Build then does not make.
bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, SideFiles* sideFiles, std::string* error)
{
    return BuildFromDescription(text, out, sideFiles, nullptr, error);
}

bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, SideFiles* sideFiles,
                          std::vector<uint8_t>* debugInfo, std::string* error, std::vector<std::string>* warnings)
{
    // Lives outside the try block so that the handler can still ask it for the line.
    DescriptionReader reader(text);
    try {
        // Build assigns *out only after the text is read and checked, so a fault found in the
        // description leaves the caller's vector as it was.
        reader.Build(out, sideFiles, debugInfo, warnings);
    } catch (const std::exception& e) {
        *error = "line " + std::to_string(reader.Line()) + ": " + e.what();
        return false;
    }
    return true;
}

} // namespace gamedata
