#pragma once
// Runs assembled programs through the real interpreter with three test
// stand-ins bound into the prepared handler array, so that operands of every
// kind reach the instruction under test and its result can be read exactly:
//   val KIND LITERAL   pushes a value of that kind (becomes push.l.v local.N)
//   push.s "text"      pushes a string slot holding a new record of the text;
//                      push.s 99999 pushes a string slot without a record
//   popz.T             captures the top slot of type T (bytes and width)
// Every program runs between a sentinel int32 below it and a check that the
// sentinel is what is left, so a result slot of the wrong width shows.
// An interpreter error stops the program after the failing instruction (as
// in a game started by a game change); the pops that follow it still capture
// what that instruction left, as if they had run.
// KIND: num, i32, i64, bool, str, undef, null, unset, arr, ptr, obj.
// Program lines are separated by '|'.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue_array.h"
#include "runner/interpreter/stack_slot.h"
#include "runner/preparation/prepare.h"
#include "tests/interpreter/bytecode_fixture.h"
#include "tools/gamedata/assembler.h"

// One operand of a generated program: its push, and the slot letter the
// instruction names for it (v, d or i).
struct Pushed {
    std::string line;
    char type;
};

struct CapturedSlot {
    uint32_t type = 0;
    uint8_t bytes[16] = {};
};

class OpsTest : public BytecodeTest {
protected:
    static constexpr int32_t kSentinel = 12345;
    static constexpr uint32_t kNoRecord = 99999;

    void TearDown() override
    {
        Clear();
        BytecodeTest::TearDown();
    }

    // Runs the program; returns every captured slot described, the sentinel
    // check last.
    std::vector<std::string> Run(const std::string& program)
    {
        Clear();
        Error_Reset();
        ErrorFlag = false;
        GameStateCode = GAME_STATE_RUNNING;
        m_console.reset();
        m_console = std::make_unique<ConsoleCapture>();
        std::string text = "push.i.e " + std::to_string(kSentinel) + "\n";
        std::stringstream lines(program);
        std::string line;
        while (std::getline(lines, line, '|')) text += Expand(line) + "\n";
        text += "popz.i\nexit.i\n";

        gamedata::Assembly a = gamedata::Assemble(text);
        EXPECT_TRUE(a.ok()) << a.ErrorText() << "\n" << text;
        if (!a.ok()) return {};
        m_strings = a.strings;
        m_words = a.words;
        auto code = MakeCode(a.words);
        EXPECT_TRUE(VM_Prepare(code->i_pVM));
        BindStandIns(a.words, code->i_pVM);

        s_current = this;
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        s_current = nullptr;

        std::vector<std::string> described;
        for (const CapturedSlot& c : m_captured) described.push_back(Describe(c));
        return described;
    }

    // The one result of a program, after checking that the sentinel is intact.
    std::string Result(const std::string& program)
    {
        std::vector<std::string> all = Run(program);
        if (all.empty()) return "<nothing>";
        EXPECT_EQ(all.back(), "int32 " + std::to_string(kSentinel)) << program;
        all.pop_back();
        std::string joined;
        for (const auto& s : all) joined += (joined.empty() ? "" : ", ") + s;
        return joined;
    }

    // The message of the first error the last run reported ("" for none).
    std::string FirstError() const
    {
        const std::string all = m_console->Text();
        const size_t start = all.find(":\n\n\n");
        if (start == std::string::npos) return "";
        const size_t from = start + 4;
        return all.substr(from, all.find('\n', from) - from);
    }

    // A number's text that reads back as the same double.
    static std::string Format(double d)
    {
        char text[64];
        snprintf(text, sizeof text, "%.17g", d);
        return text;
    }

    const std::vector<CapturedSlot>& Captured() const { return m_captured; }

    // Runs the program by the handlers preparation chose, then by the
    // general ones: the same slots, byte for byte, and the same first error.
    void ExpectAsGeneral(const std::string& program)
    {
        m_plainHandlers = false;
        Run(program);
        const std::vector<CapturedSlot> prepared = Captured();
        const std::string preparedError = FirstError();
        m_plainHandlers = true;
        Run(program);
        const std::vector<CapturedSlot>& general = Captured();
        m_plainHandlers = false;
        ASSERT_EQ(prepared.size(), general.size()) << program;
        for (size_t k = 0; k < prepared.size(); ++k) {
            EXPECT_EQ(prepared[k].type, general[k].type) << program;
            EXPECT_EQ(std::memcmp(prepared[k].bytes, general[k].bytes, sizeof prepared[k].bytes), 0) << program;
        }
        EXPECT_EQ(preparedError, FirstError()) << program;
    }
    // The handlers preparation chose for each word (false) or the general
    // ones (true).
    bool m_plainHandlers = false;
    std::unique_ptr<ConsoleCapture> m_console = std::make_unique<ConsoleCapture>();

private:
    static std::string Quoted(const RefString* s)
    {
        if (s == nullptr) return "<no record>";
        return "\"" + std::string(s->m_thing != nullptr ? s->m_thing : "") + "\"";
    }

    static std::string Describe(const CapturedSlot& c)
    {
        double d;
        float f;
        int32_t i;
        int64_t l;
        RefString* s;
        switch (c.type) {
        case VT_DOUBLE: memcpy(&d, c.bytes, 8); return "double " + Format(d);
        case VT_FLOAT: memcpy(&f, c.bytes, 4); return "float " + Format(f);
        case VT_INT: memcpy(&i, c.bytes, 4); return "int32 " + std::to_string(i);
        case VT_LONG: memcpy(&l, c.bytes, 8); return "int64 " + std::to_string(l);
        case VT_BOOL: memcpy(&i, c.bytes, 4); return "bool " + std::to_string(i);
        case VT_STRING: memcpy(&s, c.bytes, 8); return "string " + Quoted(s);
        default: break;
        }
        RValue v;
        memcpy(&v, c.bytes, 16);
        switch (RValue_Kind(&v)) {
        case VALUE_REAL: return "value number " + Format(v.val);
        case VALUE_BOOL: return "value bool " + Format(v.val);
        case VALUE_INT32: return "value int32 " + std::to_string(v.v32);
        case VALUE_INT64: return "value int64 " + std::to_string(v.v64);
        case VALUE_STRING: return "value string " + Quoted(v.pRefString);
        case VALUE_UNDEFINED: return "value undefined";
        case VALUE_ARRAY: return "value array";
        default: return "value kind " + std::to_string(RValue_Kind(&v));
        }
    }

    // "val KIND LITERAL" becomes a push of seed N.
    std::string Expand(const std::string& line)
    {
        std::stringstream in(line);
        std::string word, kind, literal;
        in >> word;
        if (word != "val") return line;
        in >> kind;
        std::getline(in, literal);
        if (!literal.empty() && literal[0] == ' ') literal.erase(0, 1);
        RValue& seed = m_seeds[m_seedCount];
        seed = RValue_Undefined();
        if (kind == "num") seed = RValue_Real(std::strtod(literal.c_str(), nullptr));
        else if (kind == "i32") seed = RValue_Int32(static_cast<int32_t>(std::strtol(literal.c_str(), nullptr, 0)));
        else if (kind == "i64") seed = RValue_Int64(std::strtoll(literal.c_str(), nullptr, 0));
        else if (kind == "bool") seed = RValue_Bool(literal == "true");
        else if (kind == "str") ZVCreateString(&seed, literal.c_str());
        else if (kind == "null") seed.kind = VALUE_NULL;
        else if (kind == "unset") seed = RValue_Unset();
        else if (kind == "arr") Array_Create(&seed);
        else if (kind == "ptr") {
            seed.ptr = &m_seeds;
            seed.kind = VALUE_PTR;
        } else if (kind == "obj") seed.kind = VALUE_OBJECT;
        return "push.l.v local." + std::to_string(m_seedCount++);
    }

    void BindStandIns(const std::vector<uint32_t>& words, VMBuffer* buffer)
    {
        VMHandler* const handlers = buffer->m_pHandlers;
        m_real.clear();
        m_wordAt.clear();
        int32_t n = 0;
        for (size_t at = 0; at < words.size(); ++n) {
            const uint32_t word = words[at];
            const uint32_t op = Instr_Opcode(word);
            // With m_plainHandlers every word runs by its general handler, the
            // reference the prepared fast paths must match.
            m_real.push_back(m_plainHandlers ? g_HandlerTable[Instr_HandlerIndex(word)] : handlers[n]);
            m_wordAt.push_back(at);
            if (op == OP_PUSHL && Instr_FirstType(word) == VT_VARIABLE) handlers[n] = PushSeed;
            else if (op == OP_PUSH && Instr_FirstType(word) == VT_STRING) handlers[n] = PushText;
            // The loop drops some values itself: the capture must run as
            // the word's handler.
            else if (op == OP_POPZ) VM_SetHandler(buffer, n, Capture);
            else handlers[n] = Observed;
            at += static_cast<size_t>(Instr_Length(word)) / 4;
        }
    }

    // Runs the instruction's own handler; when an error stopped the program
    // there, the pops that directly follow take their slots all the same.
    static uint8_t* Observed(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
    {
        const size_t n = static_cast<size_t>(frame->instrIndex - 1);
        OpsTest* self = s_current;
        sp = self->m_real[n](word, sp, operand, frame);
        if (!g_VMRunState.stopping) return sp;
        for (size_t k = n + 1; k < self->m_wordAt.size(); ++k) {
            const uint32_t next = self->m_words[self->m_wordAt[k]];
            if (Instr_Opcode(next) != OP_POPZ) break;
            sp = Capture(next, sp, nullptr, frame);
        }
        return sp;
    }

    static uint8_t* PushSeed(uint32_t, uint8_t* sp, uint8_t* operand, VMExec*)
    {
        uint32_t id;
        memcpy(&id, operand, 4);
        sp -= sizeof(RValue);
        Slot_Copy(sp, &s_current->m_seeds[id & 0x0FFFFFFFu]);
        return sp;
    }

    static uint8_t* PushText(uint32_t, uint8_t* sp, uint8_t* operand, VMExec*)
    {
        uint32_t index;
        memcpy(&index, operand, 4);
        RefString* record =
            index < s_current->m_strings.size() ? RefString::FromText(s_current->m_strings[index].c_str()) : nullptr;
        sp -= 8;
        memcpy(sp, &record, 8);
        return sp;
    }

    static uint8_t* Capture(uint32_t word, uint8_t* sp, uint8_t*, VMExec*)
    {
        CapturedSlot c;
        c.type = Instr_FirstType(word);
        const int32_t width = Instr_SlotSize(c.type);
        memcpy(c.bytes, sp, static_cast<size_t>(width));
        if (c.type == VT_VARIABLE) {
            // The captured copy holds the slot's references from now on.
            RValue v = Slot_Load(sp);
            Slot_MoveOwner(&v, sp, nullptr);
            memcpy(c.bytes, &v, 16);
        }
        s_current->m_captured.push_back(c);
        return sp + width;
    }

    void Clear()
    {
        for (CapturedSlot& c : m_captured) {
            if (c.type == VT_STRING) {
                RefString* s;
                memcpy(&s, c.bytes, 8);
                RefString_Release(s);
            } else if (c.type == VT_VARIABLE) {
                RValue v;
                memcpy(&v, c.bytes, 16);
                RValue_Release(&v);
            }
        }
        m_captured.clear();
        for (int32_t k = 0; k < m_seedCount; ++k) RValue_Release(&m_seeds[k]);
        m_seedCount = 0;
    }

    inline static OpsTest* s_current = nullptr;
    RValue m_seeds[16] = {};
    int32_t m_seedCount = 0;
    std::vector<std::string> m_strings;
    std::vector<CapturedSlot> m_captured;
    std::vector<uint32_t> m_words;
    std::vector<VMHandler> m_real;
    std::vector<size_t> m_wordAt;
};
