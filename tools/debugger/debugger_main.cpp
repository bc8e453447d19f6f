// orvane-debugger PORT [DEBUGINFO]: attaches to a runner started with
// "-debugport PORT" and reads commands from standard input, one a line
// ("help" lists them; tools/debugger/README.md shows a session). DEBUGINFO is
// the game's ".zvdebug" file; without it the runner's copy is asked for.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/debugger/debugger_client.h"

namespace {

// Goes to standard output under --help, and to standard error with exit code 2 when the number of
// arguments is wrong.
const char kUsage[] = "Usage: orvane-debugger PORT [DEBUGINFO]\n";

// Shared by the "help" command and by --help. The text is kept apart from the dispatch in
// Session::Run, so a command added there has to be described here by hand.
const char kCommands[] =
    "commands, one a line:\n"
    "  help                        this list\n"
    "  code                        the game's code objects: index, name, address\n"
    "  break CODE LINE [if COND]   a breakpoint at the first instruction of LINE of CODE (a code's\n"
    "                              name, or the name the game calls a function by);\n"
    "                              COND is VARIABLE, or VARIABLE OP NUMBER (OP: == != < <= > >=):\n"
    "                              the game stops there only while it holds\n"
    "  clear CODE LINE             takes that breakpoint away\n"
    "  clear all                   takes every breakpoint away\n"
    "  breaks                      the breakpoints set, with their conditions\n"
    "  pause                       holds the game between frames\n"
    "  resume                      lets a held or stopped game run on\n"
    "  step into|over|out          steps from where the game stopped: to the next line anywhere,\n"
    "                              the next line not in a deeper call, the first line outside the code\n"
    "  where                       where the stopped game's code stands\n"
    "  stack                       the stopped game's call stack, with arguments and locals\n"
    "  locals                      the stopped call's arguments and its code's locals\n"
    "  watch VARIABLE              global.NAME, self.NAME, local.NAME or NAME of the stopped code\n"
    "  instance ID                 an instance: its object, position and variables\n"
    "  ds KIND INDEX [START]       a data structure, at most 50 elements from START\n"
    "                              (KIND: list map stack queue priority grid)\n"
    "  buffer INDEX [KILOBYTE]     at most 1024 bytes of a buffer, from that kilobyte\n"
    "  array VARIABLE [ROW]        at most 10 rows, from ROW, of the array a variable holds\n"
    "  profile on|off              switches the profiler\n"
    "  profile                     the frames profiled since the last look: calls and time\n"
    "  status                      running or paused, frames per second, the game's tags and log\n"
    "  surfaces                    a paused game's surfaces (id, size; * the application surface)\n"
    "  set KIND INDEX ELEMENT Y VALUE\n"
    "                              one element of a data structure (KIND 0 list, 1 map, 2 stack,\n"
    "                              3 queue, 4 priority, 5 grid at ELEMENT, Y) becomes VALUE:\n"
    "                              a number, else the text\n"
    "  restart                     restarts the game\n"
    "  quit                        lets the game go and ends the link\n";

// Returns the exit code as well as printing, so that main can leave with "return Fail(...)". A
// wrong argument count does not come through here; it exits with 2.
int Fail(const std::string& text)
{
    std::cerr << "orvane-debugger: " << text << "\n";
    return 1;
}

// The session's own record of a breakpoint set in the runner. "breaks" and "clear all" work from
// these records and do not ask the runner, so the list has to change together with the requests
// sent.
struct Breakpoint {
    // The name as it was typed, kept for the "breaks" list; the address is what identifies the
    // breakpoint.
    std::string code;
    int32_t line = 0;
    // 0 means that no code was found for the line, so it cannot stand for a real breakpoint.
    uint64_t address = 0;
    // The condition's source text, kept for display. Its encoded form is sent once, when the
    // breakpoint is set, and is not stored. Empty means the game stops there unconditionally.
    std::string condition;
};

// What one attached session knows of the game and keeps between commands.
class Session {
public:
    // Only a reference is kept, so the client has to outlive the session; main declares it first
    // for that reason.
    explicit Session(debugger::Client& client) : m_client(client) {}

    // Fetches what the other commands look things up in, and must succeed before Run is called.
    // False comes with a text in *error, which main prints before it exits.
    bool Attach(const char* debugInfoPath, std::string* error)
    {
        if (!m_client.GameStructure(&m_code, &m_info)) {
            *error = m_client.LastError();
            return false;
        }
        // A file named on the command line must load, or attaching fails. The runner's own copy is
        // optional: if it cannot be had, m_lines stays empty and the session goes on without
        // source lines and argument names.
        if (debugInfoPath != nullptr) {
            if (!m_lines.LoadFile(debugInfoPath)) {
                *error = std::string("cannot read ") + debugInfoPath;
                return false;
            }
        } else {
            std::vector<uint8_t> bytes;
            if (m_client.DebugInformation(&bytes)) m_lines.Load(bytes);
        }
        // The runner waits for the breakpoint list when it was told to wait.
        m_client.SetBreakpoints({});
        return true;
    }
    size_t CodeCount() const { return m_code.size(); }

    // One command line; false when the link failed (the session ends).
    bool Run(const std::string& line, bool* quit)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        // A blank line is no mistake: it only brings the prompt back.
        if (command.empty()) return true;
        if (command == "help") return Print(kCommands);
        if (command == "code") return Code();
        if (command == "break") return Break(in);
        if (command == "clear") return Clear(in);
        if (command == "breaks") return Breaks();
        // The client's result is handed straight on here: false means a failed link, which ends
        // the session, so it must not be used for a mistyped command.
        if (command == "pause") return m_client.Pause();
        if (command == "resume") return m_client.Resume();
        if (command == "step") return Step(in);
        if (command == "where") return Where();
        if (command == "stack") return Stack();
        if (command == "locals") return Locals();
        if (command == "watch") return Watch(in);
        if (command == "instance") return Instance(in);
        if (command == "ds") return DataStructure(in);
        if (command == "buffer") return Buffer(in);
        if (command == "array") return Array(in);
        if (command == "profile") return Profile(in);
        if (command == "status") return Status();
        if (command == "surfaces") return Surfaces();
        if (command == "set") return Set(in);
        if (command == "restart") return m_client.Restart();
        // The result of Quit is not looked at, because the session ends either way; *quit is what
        // stops the loop in main.
        if (command == "quit") {
            m_client.Quit();
            *quit = true;
            return true;
        }
        // Still true: only the link decides whether the session goes on.
        std::cout << "unknown command " << command << " (help lists them)\n";
        return true;
    }

private:
    // Always true, so that Run can print and return in one statement.
    static bool Print(const char* text)
    {
        std::cout << text;
        return true;
    }

    const debugger::CodeObject* CodeAt(uint64_t address, uint32_t offset) const
    {
        return debugger::CodeAt(m_code, address, offset);
    }

    // "NAME offset O line N" of a place in the code, or what is known of it.
    std::string Place(uint64_t address, uint32_t offset) const
    {
        const debugger::CodeObject* c = CodeAt(address, offset);
        // Without a code object there is no name or line to give, so the raw address and offset
        // are shown instead.
        if (c == nullptr) return "code at 0x" + Hex(address) + " offset " + std::to_string(offset);
        // Stays -1, and is printed so, when the code has no line table or when no entry starts at
        // or before the offset.
        int32_t line = -1;
        // The loop does not stop at the first match: the last entry not beyond the offset decides,
        // which is the nearest one when entries come in ascending order. With entries at 0, 8 and
        // 20 and offset 12, those at 0 and 8 match and the line of 8 is kept.
        if (c->index < m_lines.lines.size())
            for (const auto& [at, position] : m_lines.lines[c->index])
                if (at <= static_cast<int32_t>(offset)) line = m_lines.LineOf(c->index, position);
        return debugger::CallName(*c) + " offset " + std::to_string(offset) + " line " + std::to_string(line);
    }

    // What the code names its local slots (the game's local set of the
    // code) and its arguments (the debug information).
    debugger::CodeNames NamesOf(const debugger::CodeObject* code) const
    {
        // Both lists may stay empty or have gaps; LocalName and ArgumentName make up a numbered
        // name wherever one is missing. A null code gives empty lists, which is how a running game
        // is handled.
        debugger::CodeNames names;
        if (code == nullptr) return names;
        for (const auto& set : m_info.localSets) {
            // Local sets are tied to their code by name, while the argument names below are found
            // by the code's index.
            if (set.codeName != code->name) continue;
            for (const auto& [position, name] : set.names) {
                // Positions of local slots are numbered from 200000, so position 200003 is slot 3.
                const int32_t slot = position - 200000;
                // A slot has to be smaller than the number of names in the set. This keeps the
                // cast below from turning a negative number into a huge index, and a stray
                // position from growing the list without bound.
                if (slot < 0 || slot >= static_cast<int32_t>(set.names.size())) continue;
                // Names may come in any order, so the list grows to the highest slot seen; slots
                // skipped on the way hold empty strings.
                if (names.locals.size() <= static_cast<size_t>(slot)) names.locals.resize(static_cast<size_t>(slot) + 1);
                names.locals[static_cast<size_t>(slot)] = name;
            }
            // The first set with the code's name is used; a later one of the same name is not
            // merged in.
            break;
        }
        // Debug information that is absent or shorter than the code list leaves the argument names
        // empty.
        if (code->index < m_lines.arguments.size()) names.arguments = m_lines.arguments[code->index];
        return names;
    }

    static std::string Hex(uint64_t value)
    {
        // Sixteen hexadecimal digits and the terminator fit with room to spare.
        char text[24];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
        return text;
    }

    // The name of a local slot, or of an argument, of the code.
    static std::string LocalName(const debugger::CodeNames& names, int32_t slot)
    {
        // The sign is tested before the cast, since a negative slot would otherwise become a very
        // large index. An empty name is a gap left by NamesOf and counts as missing.
        if (slot >= 0 && static_cast<size_t>(slot) < names.locals.size() && !names.locals[static_cast<size_t>(slot)].empty())
            return names.locals[static_cast<size_t>(slot)];
        return "local " + std::to_string(slot);
    }
    static std::string ArgumentName(const debugger::CodeNames& names, size_t position)
    {
        // Falls back to "argument0", "argument1" and so on, counted from zero.
        if (position < names.arguments.size() && !names.arguments[position].empty()) return names.arguments[position];
        return "argument" + std::to_string(position);
    }

    // A linear search, run for each variable printed. An id the game structure does not list still
    // gets a printable name.
    std::string InstanceVariableName(int32_t id) const
    {
        for (const auto& [index, name] : m_info.instanceVariables)
            if (index == id) return name;
        return "variable " + std::to_string(id);
    }

    // Compares the stored index, not the position in the list, so the list need not be complete or
    // sorted.
    std::string ObjectName(uint32_t index) const
    {
        for (const auto& o : m_info.objects)
            if (o.index == index) return o.name;
        return "object " + std::to_string(index);
    }

    // A call's arguments, then its locals, each by the name its code gives it.
    void PrintLocals(const debugger::CodeObject* code, const std::vector<debugger::Value>& arguments,
                     const std::vector<std::pair<int32_t, debugger::Value>>& locals, const char* indent) const
    {
        // Looked up once per call level, since NamesOf searches through the local sets.
        const debugger::CodeNames names = NamesOf(code);
        for (size_t i = 0; i < arguments.size(); ++i)
            std::cout << indent << ArgumentName(names, i) << " = " << arguments[i].ToString() << "\n";
        for (const auto& [slot, value] : locals)
            std::cout << indent << LocalName(names, slot) << " = " << value.ToString() << "\n";
    }

    bool Code()
    {
        for (const auto& c : m_code) {
            // printf and std::cout are mixed throughout the session. Their output keeps its order
            // because the standard streams are synchronised with C stdio by default; turning that
            // off would shuffle the lines.
            std::printf("%u %s 0x%llx", c.index, c.name.c_str(), static_cast<unsigned long long>(c.address));
            // The second name is shown only where it differs, and "break" accepts it as well.
            if (debugger::CallName(c) != c.name) std::printf(" (called %s)", debugger::CallName(c).c_str());
            std::printf("\n");
        }
        return true;
    }

    // Reads the place, resolves it, encodes the condition and only then talks to the runner about
    // breakpoints. A mistake in the command therefore leaves both the runner and m_breaks as they
    // were.
    bool Break(std::istringstream& in)
    {
        Breakpoint b;
        in >> b.code >> b.line;
        std::string word;
        if (in >> word) {
            if (word != "if") {
                std::cout << "break CODE LINE [if CONDITION]\n";
                return true;
            }
            // The condition is the whole rest of the line, blanks included, so "hp < 5" arrives in
            // one piece.
            std::getline(in, b.condition);
            // With nothing but blanks after "if" the search gives npos, and the erase empties the
            // text; the breakpoint is then unconditional.
            b.condition.erase(0, b.condition.find_first_not_of(" \t"));
        }
        // Turns the name and line into an address, by which the breakpoint is known from here on.
        b.address = debugger::LineAddress(m_code, m_lines, b.code, b.line);
        if (b.address == 0) {
            std::cout << "no code at " << b.code << " line " << b.line << "\n";
            return true;
        }
        // Stays empty for a breakpoint without a condition, and is sent all the same, so that the
        // lists of breakpoints and conditions match in length.
        std::vector<uint8_t> condition;
        if (!b.condition.empty()) {
            debugger::WatchCode code;
            std::string error;
            // The names of the code that runs there (a function's, for a
            // line of one inside the code named).
            const debugger::CodeObject* named = debugger::FindCode(m_code, b.code);
            // CodeAt takes a base address and an offset from it. If the named code starts at
            // 0x1000 and the line at 0x1040, the offset is 0x40, and the code object found for
            // that place supplies the names.
            const debugger::CodeNames names =
                NamesOf(CodeAt(named->address, static_cast<uint32_t>(b.address - named->address)));
            // An unusable condition is a user error: it is reported, and the existing breakpoint,
            // if there is one, stays in force.
            if (!debugger::ConditionWatch(b.condition, &code, &error, &names)) {
                std::cout << error << "\n";
                return true;
            }
            condition = debugger::EncodeWatch(code);
        }
        // A breakpoint set again (a new condition) is cleared first: the
        // runner keeps the first condition of an address.
        const auto same = FindBreakpoint(b.address);
        if (same != m_breaks.end()) {
            // The record is erased only after the runner has taken the request, so a failed link
            // does not lose it first.
            if (!m_client.SetBreakpoint(b.address, false)) return false;
            m_breaks.erase(same);
        }
        if (!m_client.SetBreakpoints({{b.address, true}}, {condition})) return false;
        // Printed before the record is moved into the list, since b.condition may be empty after
        // the move.
        std::printf("breakpoint at 0x%llx%s%s\n", static_cast<unsigned long long>(b.address),
                    b.condition.empty() ? "" : " if ", b.condition.c_str());
        m_breaks.push_back(std::move(b));
        return true;
    }

    // The address is the identity, because one place can be reached by different names or lines.
    // The iterator is good only until m_breaks next changes.
    std::vector<Breakpoint>::iterator FindBreakpoint(uint64_t address)
    {
        return std::find_if(m_breaks.begin(), m_breaks.end(), [&](const Breakpoint& b) { return b.address == address; });
    }

    bool Clear(std::istringstream& in)
    {
        std::string name;
        in >> name;
        // "all" is taken as the keyword before any lookup, so a code with that very name cannot be
        // given here.
        if (name == "all") {
            std::vector<std::pair<uint64_t, bool>> all;
            for (const Breakpoint& b : m_breaks) all.push_back({b.address, false});
            // One request clears them all, and none is sent for an empty list. Only breakpoints
            // that this session recorded are included.
            if (!all.empty() && !m_client.SetBreakpoints(all)) return false;
            std::cout << "cleared " << all.size() << " breakpoints\n";
            m_breaks.clear();
            return true;
        }
        int32_t number = 0;
        in >> number;
        // Resolved the same way as in Break, so the same words lead to the same address, and so do
        // other words for that place.
        const uint64_t address = debugger::LineAddress(m_code, m_lines, name, number);
        if (address == 0) {
            std::cout << "no code at " << name << " line " << number << "\n";
            return true;
        }
        // Sent even if the session has no record of the address; the lookup afterwards only brings
        // the list into step.
        if (!m_client.SetBreakpoint(address, false)) return false;
        if (const auto it = FindBreakpoint(address); it != m_breaks.end()) m_breaks.erase(it);
        std::printf("cleared 0x%llx\n", static_cast<unsigned long long>(address));
        return true;
    }

    bool Breaks()
    {
        if (m_breaks.empty()) std::cout << "no breakpoints\n";
        for (size_t i = 0; i < m_breaks.size(); ++i) {
            const Breakpoint& b = m_breaks[i];
            // The leading number only counts the output; "clear" takes a code and a line, not this
            // number.
            std::printf("%zu %s line %d 0x%llx%s%s\n", i + 1, b.code.c_str(), b.line,
                        static_cast<unsigned long long>(b.address), b.condition.empty() ? "" : " if ",
                        b.condition.c_str());
        }
        return true;
    }

    bool Step(std::istringstream& in)
    {
        std::string kind;
        in >> kind;
        if (kind != "into" && kind != "over" && kind != "out") {
            std::cout << "step into, step over or step out\n";
            return true;
        }
        // The check above leaves "over" as the one word that reaches the last choice.
        return m_client.Step(kind == "into" ? debugger::kStepInto : kind == "out" ? debugger::kStepOut : debugger::kStepOver);
    }

    // The game state, said to be running or between frames when it has no
    // code standing; false only when the link failed.
    bool StoppedState(debugger::GameState* state, int32_t flags, bool* stopped)
    {
        *stopped = false;
        // The flags go to the client unchanged; each caller asks for just the parts of the state
        // it prints.
        if (!m_client.GetGameState(state, flags)) return false;
        // The order matters: a running game is ruled out first, then a pause between frames, where
        // no code stands. Only what is left has an address and offset that can be used.
        if (!state->paused) std::cout << "running\n";
        else if (!state->hasFrame) std::cout << "paused between frames\n";
        else *stopped = true;
        return true;
    }

    bool Where()
    {
        debugger::GameState state;
        bool stopped = false;
        // No extra parts are asked for, since the address and offset are enough for Place.
        if (!StoppedState(&state, 0, &stopped)) return false;
        if (stopped) std::cout << Place(state.address, state.offset) << "\n";
        return true;
    }

    // The running call's arguments come with the call stack.
    bool Locals()
    {
        debugger::GameState state;
        bool stopped = false;
        if (!StoppedState(&state, 16 | 64, &stopped)) return false;
        if (!stopped) return true;
        // Said only when both lists are empty; PrintLocals then has nothing to add. A call with
        // arguments but no locals is printed without this line.
        if (state.locals.empty() && state.arguments.empty()) std::cout << "no locals\n";
        PrintLocals(CodeAt(state.address, state.offset), state.arguments, state.locals, "");
        return true;
    }

    bool Stack()
    {
        debugger::GameState state;
        bool stopped = false;
        if (!StoppedState(&state, 16 | 64, &stopped)) return false;
        if (!stopped) return true;
        // Level 0 is the stopped code itself, which the state holds outside callStack. The levels
        // in callStack are therefore numbered from 1.
        std::cout << "0 " << Place(state.address, state.offset) << "\n";
        PrintLocals(CodeAt(state.address, state.offset), state.arguments, state.locals, "    ");
        for (size_t k = 0; k < state.callStack.size(); ++k) {
            const debugger::CallLevel& level = state.callStack[k];
            std::cout << k + 1 << " " << Place(level.address, level.offset) << " (self " << level.self << ")\n";
            PrintLocals(CodeAt(level.address, level.offset), level.args, level.locals, "    ");
        }
        return true;
    }

    // Returns ok and not the result of WatchValue: a mistyped variable gives false there too, but
    // must not end the session.
    bool Watch(std::istringstream& in)
    {
        std::string expression;
        in >> expression;
        debugger::Value value;
        // Starts as true because WatchValue leaves it alone when it rejects the expression.
        bool ok = true;
        if (WatchValue(expression, &value, &ok)) std::cout << expression << " = " << value.ToString() << "\n";
        return ok;
    }

    // A variable's value; false (with a line said) when it cannot be asked
    // for, *ok false when the link failed.
    bool WatchValue(const std::string& expression, debugger::Value* value, bool* ok)
    {
        // A stopped code's names are read as that code reads them.
        debugger::GameState state;
        // One request is spent on finding out which code stands before the variable itself is
        // asked for. The assignment sets *ok and returns false at once.
        if (!m_client.GetGameState(&state, 0)) return *ok = false;
        // While the game runs, or is held between frames, no code is current, so the names are
        // empty and no local can be matched by name.
        const debugger::CodeNames names =
            NamesOf(state.paused && state.hasFrame ? CodeAt(state.address, state.offset) : nullptr);
        debugger::WatchCode watch;
        std::string error;
        // A rejected expression costs no watch request; the reason is printed and *ok stays true.
        if (!debugger::VariableWatch(expression, &watch, &error, &names)) {
            std::cout << error << "\n";
            return false;
        }
        *ok = m_client.Watch(watch, value);
        return *ok;
    }

    bool Instance(std::istringstream& in)
    {
        uint32_t id = 0;
        if (!(in >> id)) {
            std::cout << "instance ID\n";
            return true;
        }
        // The inner optional tells an instance that does not exist from one that was read.
        std::vector<std::pair<uint32_t, std::optional<debugger::InstanceRecord>>> found;
        if (!m_client.GetInstances({id}, &found)) return false;
        if (found.empty() || !found[0].second) {
            std::cout << "no instance " << id << "\n";
            return true;
        }
        // Refers into found, which lives until the end of the method.
        const debugger::InstanceRecord& r = *found[0].second;
        std::printf("instance %u of %s at %g, %g depth %g%s\n", r.id, ObjectName(r.objectIndex).c_str(), r.x, r.y,
                    r.depth, r.visible != 0 ? "" : " (invisible)");
        std::printf("  speed %g direction %g sprite %d image %g\n", r.speed, r.direction, r.spriteIndex, r.imageIndex);
        for (const auto& [variable, value] : r.variables)
            std::cout << "  " << InstanceVariableName(variable) << " = " << value.ToString() << "\n";
        return true;
    }

    bool DataStructure(std::istringstream& in)
    {
        // The order is part of the protocol: a word's position in this table is the kind number
        // sent to the runner, the same numbering that "set" takes directly.
        static const char* const kKinds[] = {"list", "map", "stack", "queue", "priority", "grid"};
        std::string kindName;
        int32_t index = 0, start = -1;
        in >> kindName >> index;
        // START may be left out; a failed read falls back to the first element.
        if (!(in >> start)) start = 0;
        // An unknown word makes the search return the end of the table, that is 6, which the next
        // test rejects; "grid" gives 5.
        const auto kind = static_cast<uint32_t>(std::find(std::begin(kKinds), std::end(kKinds), kindName) - std::begin(kKinds));
        if (kind >= std::size(kKinds)) {
            std::cout << "ds list|map|stack|queue|priority|grid INDEX [START]\n";
            return true;
        }
        std::vector<debugger::DsContents> contents;
        if (!m_client.GetDsContents({{kind, index, start}}, &contents)) return false;
        // An empty reply and a reply marked missing mean the same to the user.
        if (contents.empty() || contents[0].missing) {
            std::cout << "no " << kindName << " " << index << "\n";
            return true;
        }
        const debugger::DsContents& d = contents[0];
        // For a grid, n and start count whole columns, not single elements.
        if (kind == 5) {
            std::printf("grid %d: %u x %u, %u columns from %u\n", index, d.size, d.height, d.n, d.start);
            for (uint32_t column = 0; column < d.n; ++column) {
                std::cout << "  [" << d.start + column << "]";
                // Values are stored column after column: with height 3, row 1 of column 2 is value
                // 2 * 3 + 1 = 7. The second bound keeps a reply shorter than promised from being
                // read past its end.
                for (uint32_t row = 0; row < d.height && column * d.height + row < d.values.size(); ++row)
                    std::cout << " " << d.values[column * d.height + row].ToString();
                std::cout << "\n";
            }
            return true;
        }
        std::printf("%s %d: %u elements, %u from %u\n", kindName.c_str(), index, d.size, d.n, d.start);
        // Maps and priority queues hold two values per element: key and value, or value and
        // priority.
        const bool pairs = kind == 1 || kind == 4;
        for (uint32_t i = 0; i < d.n; ++i) {
            // n counts elements, so element 3 of a map takes values 6 and 7. A pair cut short at
            // the end of the reply is skipped.
            if (pairs && 2 * i + 1 < d.values.size())
                std::cout << "  " << d.values[2 * i].ToString() << (kind == 1 ? " = " : " priority ")
                          << d.values[2 * i + 1].ToString() << "\n";
            else if (!pairs && i < d.values.size())
                std::cout << "  [" << d.start + i << "] " << d.values[i].ToString() << "\n";
        }
        return true;
    }

    bool Buffer(std::istringstream& in)
    {
        int32_t index = 0;
        // Keeps 0, the start of the buffer, when no kilobyte is given.
        uint32_t kilobyte = 0;
        if (!(in >> index)) {
            std::cout << "buffer INDEX [KILOBYTE]\n";
            return true;
        }
        in >> kilobyte;
        std::vector<debugger::BufferContents> buffers;
        if (!m_client.GetBuffers({{index, kilobyte}}, &buffers)) return false;
        if (buffers.empty() || buffers[0].missing) {
            std::cout << "no buffer " << index << "\n";
            return true;
        }
        const debugger::BufferContents& b = buffers[0];
        std::printf("buffer %d: %u bytes, type %u, alignment %u, position %u; bytes from %u\n", b.index, b.size, b.type,
                    b.alignment, b.position, b.offset);
        for (size_t row = 0; row < b.bytes.size(); row += 16) {
            // The address shown counts from the start of the buffer, because the offset reported
            // by the runner is added to the position within the reply.
            std::printf("  %08zx ", b.offset + row);
            // The last row may hold fewer than 16 bytes.
            for (size_t k = row; k < row + 16 && k < b.bytes.size(); ++k) std::printf(" %02x", b.bytes[k]);
            std::printf("\n");
        }
        return true;
    }

    bool Array(std::istringstream& in)
    {
        std::string expression;
        int32_t row = 0;
        in >> expression;
        in >> row;
        debugger::Value value;
        bool ok = true;
        // A rejected expression gives ok as true, so the session goes on; only a failed link gives
        // false.
        if (!WatchValue(expression, &value, &ok)) return ok;
        // The top byte of kind is masked off before the comparison; 2 in the remaining bits is
        // what marks an array here.
        if ((value.kind & 0x00FFFFFFu) != 2) {
            std::cout << expression << " = " << value.ToString() << " (no array)\n";
            return true;
        }
        std::vector<debugger::ArrayRows> arrays;
        // The raw value just read is what names the array in the second request, so no second
        // lookup by variable name is needed.
        if (!m_client.GetArrays({{value.raw, row}}, &arrays)) return false;
        if (arrays.empty()) return true;
        const debugger::ArrayRows& a = arrays[0];
        std::cout << expression << ": " << a.rowCount << " rows\n";
        for (size_t i = 0; i < a.rows.size(); ++i) {
            // Numbered from the first row the runner reports and not from the row asked for.
            std::cout << "  [" << a.firstRow + i << "]";
            for (const debugger::Value& v : a.rows[i]) std::cout << " " << v.ToString();
            std::cout << "\n";
        }
        return true;
    }

    // Profile node names: builtins (kind 0), code (1) and the runner's
    // sections (6).
    std::string NodeName(uint32_t key) const
    {
        // The key packs both numbers in decimal: 100012 is kind 1 with id 12, and 600003 is kind 6
        // with id 3.
        const uint32_t kind = key / 100000, id = key % 100000;
        if (kind == 0 && id < m_info.builtins.size()) return m_info.builtins[id];
        if (kind == 1)
            for (const auto& c : m_code)
                if (c.index == id) return debugger::CallName(c);
        // A section without a name comes back as an empty string and falls through to the numbered
        // form below.
        if (kind == 6 && *debugger::ProfileSectionName(id) != '\0')
            return std::string("[") + debugger::ProfileSectionName(id) + "]";
        return "<?" + std::to_string(key) + ">";
    }

    // Walks siblings in a loop and children by recursion, so the depth of the stack follows the
    // nesting of calls and not the number of nodes in a level.
    void PrintProfileNode(const debugger::Profile& p, int32_t node, int depth) const
    {
        // A negative link ends the list. An index past the end does too, so a bad link cannot lead
        // outside the node array.
        for (; node >= 0 && node < static_cast<int32_t>(p.nodes.size()); node = p.nodes[node].nextSibling) {
            const debugger::ProfileNode& n = p.nodes[node];
            // Indentation and name share 40 columns so that the figures line up: at depth 3 there
            // are 6 blanks and 34 columns for the name. The total is divided by 1000 to give
            // milliseconds.
            std::printf("%*s%-*s %8u calls %10.3f ms\n", 2 * depth, "", 40 - 2 * depth, NodeName(n.key).c_str(), n.calls,
                        n.total / 1000.0);
            // Limits the recursion: nodes at depth 32 are still printed, but their children are
            // not.
            if (depth < 32) PrintProfileNode(p, n.firstChild, depth + 1);
        }
    }

    bool Profile(std::istringstream& in)
    {
        std::string what;
        in >> what;
        if (what == "on" || what == "off") {
            // Set before the request, because the request carries the new setting to the runner.
            m_profiling = what == "on";
            debugger::Status status;
            if (!m_client.GetStatus(0, m_profiling ? 1 : 0, &status)) return false;
            std::cout << "profiler " << what << "\n";
            return true;
        }
        debugger::Status status;
        if (!m_client.GetStatus(0, m_profiling ? 1 : 0, &status)) return false;
        // A reference into status, which must stay alive while the tree is printed.
        const debugger::Profile& p = status.profile;
        if (!m_profiling) std::cout << "the profiler is off (profile on)\n";
        else if (p.frames == 0 || p.nodes.empty()) std::cout << "no frame profiled since the last look\n";
        else {
            std::printf("%d frames, %.3f ms a frame\n", p.frames, p.frames > 0 ? p.stepMs / p.frames : 0.0);
            // Node 0 is the root and is not printed itself; its children make up the top level.
            PrintProfileNode(p, p.nodes[0].firstChild, 0);
        }
        return true;
    }

    bool Status()
    {
        debugger::Status status;
        // Passes the current setting along: a fixed 0 here would switch the profiler off whenever
        // someone asks for the status.
        if (!m_client.GetStatus(0, m_profiling ? 1 : 0, &status)) return false;
        std::cout << (status.paused ? "paused" : "running") << ", " << status.framesPerSecond << " fps\n";
        for (const auto& [kind, text] : status.tags) std::cout << "tag " << kind << " " << text << "\n";
        std::cout << status.log;
        return true;
    }

    bool Surfaces()
    {
        debugger::GameState state;
        if (!m_client.GetGameState(&state, 4)) return false;
        // Surfaces are listed only for a paused game. This counts as a user error, so the session
        // continues.
        if (!state.paused) {
            std::cout << "pause the game first\n";
            return true;
        }
        std::vector<std::pair<int32_t, bool>> entries;
        for (uint32_t id : state.surfaces) entries.push_back({static_cast<int32_t>(id), false});
        std::vector<debugger::SurfacePixels> pixels;
        // Nothing is requested for a game without surfaces, and the loop below then prints
        // nothing.
        if (!entries.empty() && !m_client.GetSurfaces(entries, &pixels)) return false;
        // Replies are matched to requests by position, so the order of entries has to stay as
        // sent; the double bound covers a reply of another length.
        for (size_t i = 0; i < pixels.size() && i < entries.size(); ++i) {
            std::cout << entries[i].first << (entries[i].first == state.applicationSurface ? "*" : "");
            if (pixels[i].missing) std::cout << " (no pixels)\n";
            else std::cout << " " << pixels[i].width << " x " << pixels[i].height << "\n";
        }
        return true;
    }

    bool Set(std::istringstream& in)
    {
        uint32_t kind = 0;
        int32_t index = 0, element = 0, y = 0;
        std::string value;
        in >> kind >> index >> element >> y >> value;
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        bool set = false;
        // A number only if strtod consumes the whole word: "12" and "0x10" are numbers, "12a" is
        // text. The test for empty is needed because strtod stops at the terminator of an empty
        // word too, which would pass for a full match.
        const bool ok = !value.empty() && end != nullptr && *end == '\0'
                            ? m_client.SetDsElement(kind, index, element, y, number, &set)
                            : m_client.SetDsElement(kind, index, element, y, value, &set);
        // Two outcomes are kept apart: ok says whether the link worked, set whether the element
        // existed.
        if (ok) std::cout << (set ? "set\n" : "no such element\n");
        return ok;
    }

    // Not owned; main connects it and reads its last error after Run has failed.
    debugger::Client& m_client;
    // Filled once by Attach and left unchanged afterwards, so pointers into it from CodeAt and
    // FindCode stay valid.
    std::vector<debugger::CodeObject> m_code;
    debugger::GameStructureInfo m_info;
    // Line tables and argument names; may be empty for the whole session, so users of it check the
    // index against its size.
    debugger::DebugInfo m_lines;
    std::vector<Breakpoint> m_breaks;
    // Every status request says whether the profiler is to run.
    bool m_profiling = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Looked at before the argument count and the port, so that help works without a valid command
    // line.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage
                  << "Attaches to a game that Orvane runs with -debugport PORT (on this machine) and takes\n"
                     "commands from standard input. DEBUGINFO is the game's .zvdebug file; without it the\n"
                     "runner's copy is used.\n\n"
                     "  --help     print this text and exit\n"
                     "  --version  print the program's version and exit\n\n"
                  << kCommands;
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "orvane-debugger " << RUNNER_VERSION << "\n";
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::cerr << kUsage;
        return 2;
    }
    char* end = nullptr;
    // Text after the digits shows in *end, as with "80x". A number too large for long is clamped
    // by strtol and then fails the range test.
    const long port = std::strtol(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || port < 1 || port > 65535)
        return Fail(std::string("not a port number: ") + argv[1] + " (orvane-debugger --help)");
    debugger::Client client;
    std::string error;
    if (!client.Connect(static_cast<int>(port), &error)) return Fail(error);
    // Declared after the client it refers to, so it is destroyed before it.
    Session session(client);
    if (!session.Attach(argc >= 3 ? argv[2] : nullptr, &error)) return Fail(error);
    std::cout << "attached: " << session.CodeCount() << " code objects (help lists the commands)\n";
    bool quit = false;
    // The comma expression prints and flushes the prompt before each read. Testing quit first
    // means no further prompt or read after "quit". End of input also leaves the loop, with exit
    // code 0.
    for (std::string line; !quit && (std::cout << "> " << std::flush, std::getline(std::cin, line));)
        if (!session.Run(line, &quit)) return Fail(client.LastError());
    return 0;
}
