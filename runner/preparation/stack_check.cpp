// The stack check: before code runs from an entry, every path from that entry
// is followed once with the layout of the operand stack (which slots lie on
// it, of which type), so that no instruction can read a slot as a string or
// a value that was not pushed as one, read part of a slot, or take more than
// its level holds. The handlers then trust the slot types they are given,
// and the loop pays nothing for it.
//
// The rule, per slot: a 4-byte number (float, int32, bool), an 8-byte number
// (double, int64), a string slot, a value slot, 4 bytes of unknown content,
// the state of a with-block, or, at the bottom, a region of unknown depth
// (with a known least depth) whose bytes count as unknown. An instruction
// that reads a slot of type T needs a slot of that kind on top: a string
// slot for strings, a value slot for values, a number of the same width for
// numbers (a float read as an int32, or an int64 as a double, is harmless);
// unknown bytes pass only as numbers. Where paths meet with the same slots,
// numbers of the same width meet freely; where the slots differ (a loop that
// grows the stack, say), the whole stack becomes a region of unknown depth,
// from which nothing can be read as a string, a value or a with-block's
// state, and past whose least depth only the handlers that test the level's
// base before they write may read. The strings and values both stacks hold
// at the same places stay known at the region's bottom, so that a level
// stopped there gives them back; a string or value that only one of them
// holds there is known no more (games' own code meets so, and a level
// stopped below it cannot give it back). Code where such a string or value
// comes round to the same meeting again (a loop that leaves one on the
// stack each turn) is refused: a level stopped in it would lose all it
// piled up, as many as the stack holds. A return needs a value on top:
// the caller takes 16 bytes from there as a value. Where an exit or the end
// of the code may leave anything else on top, the outermost level takes no
// result.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/vm.h"
#include "runner/preparation/prepare.h"

namespace {

enum SlotKind : uint8_t {
    SK_NUM4,    // float, int32, bool
    SK_NUM8,    // double, int64
    SK_STRING,  // a reference to a string record
    SK_VALUE,   // a full value
    SK_RAW4,    // 4 bytes of unknown content (a stack move exposed them)
    SK_ENV,     // a with-block's state (its width changes while it runs)
    SK_ANY,     // bottom only: unknown bytes, at least `value` of them
};

struct Slot {
    SlotKind kind = SK_NUM4;
    bool known = false;  // SK_NUM4: the int32 it holds is known
    int32_t value = 0;   // SK_NUM4: that int32; SK_ANY: the least depth in bytes
    // SK_ANY: the owning slots every path agrees lie intact at the bottom of
    // the region (Checker::m_floors; 0: none).
    int32_t floor = 0;
    // SK_ANY: the meetings the region came from, its own and those of the
    // regions it was made of (Checker::m_meetings; 0: none).
    int32_t meetings = 0;
    bool operator==(const Slot&) const = default;
};

using Stack = std::vector<Slot>;

// Far beyond what a level's stack chunk holds; keeps the check's own memory
// bounded for hostile code.
constexpr size_t kMaxSlots = 4096;

constexpr int32_t kScopeObjectValue = -9;
constexpr int32_t kScopeContainer = -10;
constexpr int32_t kScopeOffset = 100000;
constexpr uint32_t kRefNoIndex = 0x80000000u;
constexpr uint32_t kRefScopeInWord = 0x20000000u;
constexpr uint32_t kRefInstanceScope = 0x40000000u;
constexpr uint32_t kScriptIdOnStack = 499999;

// Reasons, as the damaged-bytecode report gives them.
constexpr const char* kUnderflow = "the stack holds fewer slots than the instruction takes";
constexpr const char* kNotValue = "a slot read as a value was not pushed as one";
constexpr const char* kNotString = "a slot read as a string was not pushed as one";
constexpr const char* kNotNumber = "a slot read as a number is not a number of that width";
constexpr const char* kNotEnv = "popenv without the state of its with-block on top";
constexpr const char* kEnvRead = "the state of a with-block read as data";
constexpr const char* kDepth = "a slot taken from a stack of unknown depth";
constexpr const char* kTooDeep = "the stack grows beyond what the interpreter holds";
constexpr const char* kNoOperand = "an operand the instruction reads is missing";
constexpr const char* kReturn = "a return whose result is not a value";
constexpr const char* kPiles = "a loop leaves a string or value on the stack each turn";

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

Slot Num4() { return Slot{SK_NUM4, false, 0}; }
Slot Num4(int32_t v) { return Slot{SK_NUM4, true, v}; }
Slot Of(SlotKind kind) { return Slot{kind, false, 0}; }

// The slot kind a type code occupies; false for types without a slot.
bool KindOfType(uint32_t type, SlotKind* kind)
{
    switch (type) {
    case VT_DOUBLE:
    case VT_LONG: *kind = SK_NUM8; return true;
    case VT_FLOAT:
    case VT_INT:
    case VT_BOOL: *kind = SK_NUM4; return true;
    case VT_VARIABLE: *kind = SK_VALUE; return true;
    case VT_STRING: *kind = SK_STRING; return true;
    default: return false;
    }
}

int32_t Width(const Slot& s)
{
    switch (s.kind) {
    case SK_NUM4:
    case SK_RAW4: return 4;
    case SK_NUM8:
    case SK_STRING: return 8;
    case SK_VALUE: return 16;
    case SK_ENV: return 24;  // its least width
    case SK_ANY: return s.value;
    }
    return 0;
}

int64_t Bytes(const Stack& s)
{
    int64_t n = 0;
    for (const Slot& slot : s) n += Width(slot);
    return n;
}

// One walk of the code from an entry.
class Checker {
public:
    // The code as prepared: words written over it since (the debugger's
    // break words) are not the code's own and change none of its entries.
    Checker(VMBuffer* buffer)
        : m_buffer(buffer),
          m_code(buffer->m_pPreparedCode != nullptr ? buffer->m_pPreparedCode : buffer->m_pBuffer),
          m_size(buffer->m_size)
    {
        const size_t n = static_cast<size_t>(buffer->m_instructionCount) + 1;
        m_isTarget.assign(n, false);
        m_states.resize(n);
        m_needsScopeCheck.assign(n, false);
        for (int32_t at = 0; at < m_size;) {
            const uint32_t word = ReadWord(m_code + at);
            if (Instr_Jumps(word)) m_isTarget[Index(static_cast<int32_t>(Instr_JumpTarget(word, at)))] = true;
            at += Instr_Length(word);
        }
    }

    // Entry -1: the walks already seeded (NoteHeldSlots).
    bool Run(int32_t entry, bool withThrownValue = false)
    {
        if (entry >= 0) {
            Stack start;
            if (withThrownValue) start.push_back(Of(SK_VALUE));
            m_work.push_back({entry, std::move(start)});
        }
        while (!m_work.empty()) {
            auto [at, stack] = std::move(m_work.back());
            m_work.pop_back();
            if (!Walk(at, std::move(stack))) return m_noting ? false : MarkDamaged(m_buffer, m_failAt, m_reason);
        }
        if (m_noting) return true;
        // Accesses whose scope comes from the stack unknown get a handler
        // that refuses, when they run, the two scopes that take values.
        for (size_t i = 0; i < m_needsScopeCheck.size(); ++i)
            if (m_needsScopeCheck[i]) VM_SetHandler(m_buffer, static_cast<int32_t>(i), VM_CheckedScopeAccess);
        return true;
    }

private:
    size_t Index(int32_t at) const
    {
        return at >= m_size ? static_cast<size_t>(m_buffer->m_instructionCount) : m_buffer->m_pOffsetMap[at / 4];
    }

    bool Fail(const char* reason)
    {
        m_reason = reason;
        return false;
    }

    // Follows the code from `at` until it ends, jumps away or meets a stack
    // that was already checked there.
    bool Walk(int32_t at, Stack stack)
    {
        for (;;) {
            m_failAt = at;
            const size_t index = Index(at);
            if (m_isTarget[index]) {
                std::optional<Stack>& seen = m_states[index];
                if (seen.has_value()) {
                    Stack met;
                    const bool collapsed = Meet(*seen, stack, &met);
                    const bool lost = MeetFloors(*seen, stack, &met) && collapsed;
                    if (!NoteMeeting(static_cast<int32_t>(index), *seen, stack, &met) && lost && !m_noting)
                        return Fail(kPiles);
                    if (met == *seen) return true;
                    stack = met;
                }
                seen = stack;
            }
            if (at >= m_size) {
                if (m_noting) return true;
                NoteEndSlots(stack);
                return EndOfCode(stack);
            }

            const uint32_t word = ReadWord(m_code + at);
            const int32_t length = Instr_Length(word);
            m_word = word;
            m_operand = m_code + at + 4;
            m_hasOperand = (word & kOperandFlag) != 0;
            m_index = index;
            bool fallsThrough = true;
            std::optional<Stack> jump;
            Stack before;
            if (m_noting) before = stack;
            m_low = stack.size();
            if (!Step(stack, &fallsThrough, &jump)) return false;
            if (m_noting) NoteHeld(index, before, stack);
            if (stack.size() > kMaxSlots) return Fail(kTooDeep);
            if (jump.has_value()) {
                if (jump->size() > kMaxSlots) return Fail(kTooDeep);
                m_work.push_back({static_cast<int32_t>(Instr_JumpTarget(word, at)), std::move(*jump)});
            }
            if (!fallsThrough) return true;
            at += length;
        }
    }

    // True when the stacks differ past what a meeting keeps: the result is
    // then a region of unknown depth.
    static bool Meet(const Stack& a, const Stack& b, Stack* out)
    {
        bool same = a.size() == b.size();
        out->resize(a.size());
        for (size_t i = 0; same && i < a.size(); ++i) {
            const Slot& x = a[i];
            const Slot& y = b[i];
            if (x.kind == y.kind) {
                (*out)[i] = x;
                if (x.kind == SK_NUM4 && !(x.known && y.known && x.value == y.value)) (*out)[i].known = false;
                if (x.kind == SK_ANY) (*out)[i].value = std::min(x.value, y.value);
            } else if ((x.kind == SK_NUM4 || x.kind == SK_RAW4) && (y.kind == SK_NUM4 || y.kind == SK_RAW4)) {
                (*out)[i] = Of(SK_RAW4);
            } else {
                same = false;
            }
        }
        if (same) return false;
        Slot any = Of(SK_ANY);
        any.value = static_cast<int32_t>(std::min(Bytes(a), Bytes(b)));
        *out = Stack{any};
        return true;
    }

    // The loop ends (at an exit or the code's end); at the outermost level
    // the 16 bytes on top, if any, become the result. Where they may be
    // anything but a value, no result is taken from this buffer's code.
    bool EndOfCode(const Stack& stack)
    {
        if (!stack.empty() && stack.back().kind != SK_VALUE) m_buffer->m_noResult = true;
        return true;
    }

    // Notes what lies on the stack where the code runs off its end
    // (VMBuffer::m_pEndSlots): the slots from the top down to the first
    // whose width is not known, kept as far as every path there agrees.
    void NoteEndSlots(const Stack& stack)
    {
        std::vector<uint8_t> slots;
        for (auto slot = stack.rbegin(); slot != stack.rend(); ++slot) {
            if (slot->kind == SK_NUM4 || slot->kind == SK_RAW4) slots.push_back(kEndSlotNumber4);
            else if (slot->kind == SK_NUM8) slots.push_back(kEndSlotNumber8);
            else if (slot->kind == SK_STRING) slots.push_back(kEndSlotString);
            else if (slot->kind == SK_VALUE) slots.push_back(kEndSlotValue);
            else break;
        }
        VMBuffer* const b = m_buffer;
        if (b->m_endSeen) {
            // The slots that end has shown before were kept down to the
            // deepest owning one; below that they owned nothing.
            size_t same = 0;
            while (same < slots.size() && same < static_cast<size_t>(b->m_endSlotCount) &&
                   slots[same] == b->m_pEndSlots[same])
                ++same;
            slots.resize(same);
        }
        b->m_endSeen = true;
        while (!slots.empty() && (slots.back() == kEndSlotNumber4 || slots.back() == kEndSlotNumber8)) slots.pop_back();
        MemoryManager::Free(b->m_pEndSlots);
        b->m_pEndSlots = nullptr;
        b->m_endSlotCount = static_cast<int32_t>(slots.size());
        if (slots.empty()) return;
        b->m_pEndSlots = static_cast<uint8_t*>(MemoryManager::Alloc(slots.size(), false));
        memcpy(b->m_pEndSlots, slots.data(), slots.size());
    }

    // --- the slots an abandoned level holds ------------------------------------

public:
    // Follows the code from every entry the check passed, noting for each
    // instruction the slots that lie on the stack below its operands, and
    // all of them before it runs (see Preparation_HeldSlots), with no other
    // effect; false when a walk fails.
    bool NoteHeldSlots()
    {
        m_noting = true;
        const size_t n = static_cast<size_t>(m_buffer->m_instructionCount) + 1;
        for (Noted& noted : m_noted) noted.slots.assign(n, std::nullopt);
        const int32_t words = m_buffer->m_size / 4;
        for (int32_t word = 0; word < words; ++word) {
            const uint8_t checked = m_buffer->m_pEntryChecked[word];
            if (checked & 1) m_work.push_back({word * 4, Stack{}});
            if (checked & 2) m_work.push_back({word * 4, Stack{Of(SK_VALUE)}});
        }
        return Run(-1);
    }
    // The codes noted at an instruction (below its operands, or all before
    // it runs): those every stack the walks met there agrees on.
    const std::vector<int32_t>* HeldAt(size_t index, bool beforeInstruction) const
    {
        const Noted& noted = m_noted[beforeInstruction ? 1 : 0];
        if (index >= noted.slots.size() || !noted.slots[index].has_value()) return nullptr;
        return &*noted.slots[index];
    }

private:
    void PopBack(Stack& s)
    {
        s.pop_back();
        m_low = std::min(m_low, s.size());
    }

    // The owning slots of `before` that the instruction left alone (those
    // under the least depth its step reached), and all of them, from the
    // level's base up to the first slot whose width is not known. Over a
    // region of unknown depth, its floor: the step's reads into the region
    // lowered it in `after`. Before the instruction runs the stack top is
    // known too: all the owning slots are also named from there, down to the
    // first slot whose width is not known (the release gives back each slot
    // once). Where a loop grows the stack, the walks meet an instruction with
    // more than one stack: only the codes all of them name are kept.
    void NoteHeld(size_t index, const Stack& before, const Stack& after)
    {
        for (size_t part = 0; part < 2; ++part) {
            std::vector<int32_t> held;
            if (!before.empty() && before[0].kind == SK_ANY) {
                const Slot& region = part == 0 && !after.empty() ? after[0] : before[0];
                if (region.kind == SK_ANY) held = m_floors[region.floor];
            } else {
                held = HeldCodes(before, part == 0 ? std::min(m_low, before.size()) : before.size());
            }
            if (part == 1) {
                int32_t distance = 0;
                for (size_t i = before.size(); i-- > 0;) {
                    const Slot& slot = before[i];
                    if (slot.kind == SK_ENV || slot.kind == SK_ANY) break;
                    if (slot.kind == SK_STRING || slot.kind == SK_VALUE)
                        held.push_back(-(distance * 2 + (slot.kind == SK_VALUE ? 1 : 0)) - 1);
                    distance += Width(slot);
                }
                std::sort(held.begin(), held.end());
            }
            std::optional<std::vector<int32_t>>& noted = m_noted[part].slots[index];
            if (!noted.has_value()) {
                noted = std::move(held);
            } else {
                std::vector<int32_t> both;
                std::set_intersection(noted->begin(), noted->end(), held.begin(), held.end(), std::back_inserter(both));
                *noted = std::move(both);
            }
        }
    }

    // The codes of the owning slots among the `depth` lowest of `s`, up to
    // the first whose width is not known (a region of unknown depth gives
    // its floor): twice the slot's distance from the level's base to its
    // lowest byte, plus one for a value.
    std::vector<int32_t> HeldCodes(const Stack& s, size_t depth) const
    {
        std::vector<int32_t> held;
        int32_t offset = 0;
        for (size_t i = 0; i < depth; ++i) {
            const Slot& slot = s[i];
            if (slot.kind == SK_ANY && i == 0) return m_floors[slot.floor];
            if (slot.kind == SK_ENV || slot.kind == SK_ANY) break;
            offset += Width(slot);
            if (slot.kind == SK_STRING) held.push_back(offset * 2);
            else if (slot.kind == SK_VALUE) held.push_back(offset * 2 + 1);
        }
        return held;
    }

    // Where paths meet with different stacks and the result is a region of
    // unknown depth, the owning slots both stacks hold at the same place
    // below the region's least depth stay known as its floor: the noting
    // then still finds them beneath a loop that grows the stack, and a level
    // stopped there gives them back. An owning slot only one of them holds
    // there (a loop that pushes a string each turn) is known no more: true
    // when either stack held such a slot.
    bool MeetFloors(const Stack& a, const Stack& b, Stack* met)
    {
        if (met->empty() || (*met)[0].kind != SK_ANY) return false;
        const std::vector<int32_t> x = HeldCodes(a, a.size());
        const std::vector<int32_t> y = HeldCodes(b, b.size());
        std::vector<int32_t> both;
        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
        const size_t kept = both.size();
        (*met)[0].floor = FloorId(std::move(both));
        return Owning(a) != kept || Owning(b) != kept;
    }

    // The owning slots a stack holds: a region's floor and every string or
    // value slot.
    size_t Owning(const Stack& s) const
    {
        size_t n = 0;
        for (const Slot& slot : s) {
            if (slot.kind == SK_ANY) n += m_floors[slot.floor].size();
            else if (slot.kind == SK_STRING || slot.kind == SK_VALUE) ++n;
        }
        return n;
    }

    // A region made where paths meet at `index` (or kept there) comes from
    // that meeting and from those of the regions it was made of. False when
    // the arriving stack's region already came from this meeting: the paths
    // to here go round a loop.
    bool NoteMeeting(int32_t index, const Stack& seen, const Stack& arriving, Stack* met)
    {
        if (met->empty() || (*met)[0].kind != SK_ANY) return true;
        std::vector<int32_t> from{index};
        for (const Stack* s : {&seen, &arriving})
            if (!s->empty() && (*s)[0].kind == SK_ANY) {
                const std::vector<int32_t>& more = m_meetings[(*s)[0].meetings];
                from.insert(from.end(), more.begin(), more.end());
            }
        std::sort(from.begin(), from.end());
        from.erase(std::unique(from.begin(), from.end()), from.end());
        (*met)[0].meetings = SetId(m_meetings, m_meetingIds, std::move(from));
        if (arriving.empty() || arriving[0].kind != SK_ANY) return true;
        const std::vector<int32_t>& came = m_meetings[arriving[0].meetings];
        return !std::binary_search(came.begin(), came.end(), index);
    }

    int32_t FloorId(std::vector<int32_t> codes) { return SetId(m_floors, m_floorIds, std::move(codes)); }

    // The id of a sorted set in its table (0: the empty set).
    static int32_t SetId(std::vector<std::vector<int32_t>>& table, std::map<std::vector<int32_t>, int32_t>& ids,
                         std::vector<int32_t> members)
    {
        if (members.empty()) return 0;
        auto [it, added] = ids.try_emplace(std::move(members), static_cast<int32_t>(table.size()));
        if (added) table.push_back(it->first);
        return it->second;
    }

    // A region of unknown depth read or moved into: only the slots of its
    // floor that lie wholly under its new least depth stay known.
    void Lower(Slot& region, int32_t value)
    {
        region.value = value;
        if (region.floor == 0) return;
        std::vector<int32_t> kept = m_floors[region.floor];
        while (!kept.empty() && (kept.back() >> 1) > value) kept.pop_back();
        region.floor = FloorId(std::move(kept));
    }

    // --- reading and writing slots -------------------------------------------

    bool Pop(Stack& s, SlotKind kind, Slot* taken = nullptr)
    {
        if (s.empty()) return Fail(kUnderflow);
        const Slot top = s.back();
        if (top.kind == SK_ENV) return Fail(kEnvRead);
        switch (kind) {
        case SK_VALUE:
            if (top.kind != SK_VALUE) return Fail(kNotValue);
            break;
        case SK_STRING:
            if (top.kind != SK_STRING) return Fail(kNotString);
            break;
        case SK_NUM4:
        case SK_NUM8: return PopNumber(s, kind == SK_NUM8 ? 8 : 4, taken);
        default: return Fail(kNotNumber);
        }
        if (taken != nullptr) *taken = s.back();
        PopBack(s);
        return true;
    }

    // Takes a number of `width` bytes: one number slot of that width, or
    // unknown bytes.
    bool PopNumber(Stack& s, int32_t width, Slot* taken)
    {
        if (taken != nullptr) *taken = width == 8 ? Of(SK_NUM8) : Of(SK_RAW4);
        if (s.back().kind == SK_NUM4 && width == 4) {
            if (taken != nullptr) *taken = s.back();
            PopBack(s);
            return true;
        }
        if (s.back().kind == SK_NUM8 && width == 8) {
            PopBack(s);
            return true;
        }
        for (int32_t need = width; need > 0;) {
            if (s.empty()) return Fail(kUnderflow);
            Slot& top = s.back();
            if (top.kind == SK_ANY) {
                if (top.value >= need) {
                    Lower(top, top.value - need);
                } else {
                    // The read may reach past the level's base: only a
                    // handler that tests for that before it writes may.
                    if (!m_checksDepth) return Fail(kDepth);
                    Lower(top, 0);
                }
                return true;
            }
            if (top.kind != SK_RAW4) return Fail(top.kind == SK_ENV ? kEnvRead : kNotNumber);
            PopBack(s);
            need -= 4;
        }
        return true;
    }

    // Pops a slot of a type code; types without a slot take nothing.
    bool PopType(Stack& s, uint32_t type)
    {
        SlotKind kind;
        return !KindOfType(type, &kind) || Pop(s, kind);
    }

    static void PushType(Stack& s, uint32_t type)
    {
        SlotKind kind;
        if (KindOfType(type, &kind)) s.push_back(Of(kind));
    }

    bool PopValues(Stack& s, int64_t n)
    {
        if (n > static_cast<int64_t>(s.size())) return Fail(s.empty() || s[0].kind != SK_ANY ? kUnderflow : kNotValue);
        for (int64_t i = 0; i < n; ++i)
            if (!Pop(s, SK_VALUE)) return false;
        return true;
    }

    // The index, scope and object values a variable access takes off the
    // stack. A scope that comes from the stack and is not known here is
    // checked when the instruction runs.
    bool Access(Stack& s)
    {
        int32_t scope = Instr_Low(m_word);
        bool known = true;
        if (m_hasOperand) {
            uint32_t ref;
            memcpy(&ref, m_operand, 4);
            if (!(ref & kRefNoIndex) && !Pop(s, SK_NUM4)) return false;
            if (!(ref & kRefScopeInWord)) {
                Slot slot;
                if (!Pop(s, SK_NUM4, &slot)) return false;
                known = slot.known;
                scope = slot.value;
            }
            if (ref & kRefInstanceScope) scope = static_cast<int32_t>(static_cast<uint32_t>(scope) + kScopeOffset);
        }
        if (!known) {
            m_needsScopeCheck[m_index] = true;
            return true;
        }
        if (scope == kScopeObjectValue) return Pop(s, SK_VALUE);
        if (scope == kScopeContainer) return Pop(s, SK_VALUE) && Pop(s, SK_VALUE);
        return true;
    }

    // --- the instructions, by the handler that runs them ------------------------
    //
    // The script-object forms of conv, the computing instructions and set
    // take their operands as full values and leave a value, or a 4-byte
    // bool slot (logical not, the relations, the truth conversion).

    bool Step(Stack& s, bool* fallsThrough, std::optional<Stack>* jump)
    {
        const uint32_t word = m_word;
        // The handlers that test the level's base before they write; the
        // branches and popz only move the top, which the loop then tests.
        switch (Instr_HandlerIndex(word)) {
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 23:
        case 24:
        case 30:
        case 31: m_checksDepth = true; break;
        case 7: m_checksDepth = VM_ChooseHandler(word, m_operand) != DoConvIntToVar; break;
        default: m_checksDepth = false; break;
        }
        const uint32_t first = Instr_FirstType(word);
        const uint32_t second = Instr_SecondType(word);
        switch (Instr_HandlerIndex(word)) {
        case 0: return StepPush(s, first);
        case 1:
        case 2:
        case 3:
            // Locals, globals, built-ins: always a 4-byte operand.
            if (!m_hasOperand || first > VT_DEBUG_STRING) return Fail(kNoOperand);
            s.push_back(Of(SK_VALUE));
            return true;
        case 4: s.push_back(Num4(Instr_Low(word))); return true;
        case 5: return StepPop(s, first, second);
        case 6: return StepDup(s);
        case 7: return StepConv(s, first, second);
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 19:
        case 20: return StepBinary(s, first, second);
        case 17:
        case 18: {
            const uint32_t variant = (word >> 8) & 0xFu;
            if (variant == 1 || variant == 2) {  // script-object form
                if (!PopType(s, first)) return false;
                s.push_back(Instr_HandlerIndex(word) == 18 && variant == 1 ? Num4() : Of(SK_VALUE));
                return true;
            }
            if (first > VT_STRING) return true;
            if (!PopType(s, first)) return false;
            PushType(s, first);
            return true;
        }
        case 21:
            if (((word >> 8) & 0xFu) >= 7) {  // script-object relation
                if (!PopType(s, first) || !PopType(s, second)) return false;
                s.push_back(Num4());
                return true;
            }
            if (!PopType(s, first) || !PopType(s, second)) return false;
            s.push_back(Num4());
            return true;
        case 22:
            *jump = s;
            *fallsThrough = false;
            return true;
        case 23:
        case 24:
            if (!Pop(s, SK_NUM4)) return false;
            *jump = s;
            return true;
        case 25: return StepCall(s, first);
        case 26: {
            if (word & 0x00800000u) {
                if (!Pop(s, SK_VALUE)) return false;
            } else if (!Pop(s, SK_NUM4)) {
                return false;
            }
            s.push_back(Of(SK_ENV));
            *jump = s;  // no instance: on to the block's popenv
            return true;
        }
        case 27:
            if (s.empty() || s.back().kind != SK_ENV) return Fail(kNotEnv);
            if (((word >> 16) & 0xFFu) != 0xF0u) *jump = s;  // back to the block's start
            PopBack(s);
            return true;
        case 28: {
            // Whatever the level, the caller takes 16 bytes as a value.
            const uint32_t typeByte = (word >> 16) & 0xFFu;
            if (typeByte == VT_IMMEDIATE) s.push_back(Of(SK_VALUE));
            else if (typeByte != VT_VARIABLE) return Fail(kReturn);
            if (!Pop(s, SK_VALUE)) return false;
            *fallsThrough = false;
            return true;
        }
        case 29:
            *fallsThrough = false;
            return m_noting || EndOfCode(s);
        default:  // 30, 31
            if (word >= 0xFF000000u) {
                // break: the array index check reads the int32 on top.
                if (Instr_Low(word) == -1) {
                    if (s.empty()) return Fail(kUnderflow);
                    if (s.back().kind != SK_NUM4 && s.back().kind != SK_RAW4 && s.back().kind != SK_ANY)
                        return Fail(s.back().kind == SK_ENV ? kEnvRead : kNotNumber);
                }
                return true;
            }
            return PopType(s, first);
        }
    }

    bool StepPush(Stack& s, uint32_t type)
    {
        switch (type) {
        case VT_DOUBLE:
        case VT_LONG:
            if (!m_hasOperand) return Fail(kNoOperand);
            s.push_back(Of(SK_NUM8));
            return true;
        case VT_FLOAT:
            if (!m_hasOperand) return Fail(kNoOperand);
            s.push_back(Num4());
            return true;
        case VT_INT:
        case VT_BOOL: {
            if (!m_hasOperand) return Fail(kNoOperand);
            int32_t v;
            memcpy(&v, m_operand, 4);
            s.push_back(Num4(v));
            return true;
        }
        case VT_IMMEDIATE: s.push_back(Num4(Instr_Low(m_word))); return true;
        case VT_VARIABLE:
            if (!Access(s)) return false;
            s.push_back(Of(SK_VALUE));
            return true;
        case VT_STRING:
        case VT_DEBUG_STRING:  // the debugger's code: a text of its own table
            if (!m_hasOperand) return Fail(kNoOperand);
            s.push_back(Of(SK_STRING));
            return true;
        default: return true;  // 8-14 push nothing
        }
    }

    // The value a store takes, by the second type (types it cannot store
    // take nothing).
    bool TakeValue(Stack& s, uint32_t type)
    {
        switch (type) {
        case VT_DOUBLE:
        case VT_INT:
        case VT_LONG:
        case VT_BOOL:
        case VT_VARIABLE:
        case VT_STRING: return PopType(s, type);
        default: return true;
        }
    }

    bool StepPop(Stack& s, uint32_t first, uint32_t second)
    {
        if (VM_ChooseHandler(m_word, m_operand) == DoPopLocal) {
            // The fast path skips the scope without reading it.
            uint32_t ref;
            memcpy(&ref, m_operand, 4);
            if (!(ref & kRefNoIndex) && !Pop(s, SK_NUM4)) return false;
            if (!(ref & kRefScopeInWord) && !Pop(s, SK_NUM4)) return false;
            return Pop(s, SK_VALUE);
        }
        if (first == VT_IMMEDIATE) return StepExchange(s, second);
        if (first != VT_INT && first != VT_VARIABLE) return true;  // reported as malformed
        const bool deleteForm = second == VT_NONE;
        if (first == VT_INT) {
            if (!deleteForm && !TakeValue(s, second)) return false;
            if (!Access(s)) return false;
        } else {
            if (!Access(s)) return false;
            if (!deleteForm && !TakeValue(s, second)) return false;
        }
        if (deleteForm) s.push_back(Of(SK_VALUE));
        return true;
    }

    // pop.e: exchanges the top slot with the one below when the distance is
    // the slot's width, then moves the stack top.
    bool StepExchange(Stack& s, uint32_t second)
    {
        const int32_t width = Instr_SlotSize(second);
        const int32_t distance = 4 * static_cast<int8_t>(m_word & 0xFFu);
        if (width > 0 && distance == width) {
            Slot a, b;
            if (!PopSlotOfWidth(s, width, &a) || !PopSlotOfWidth(s, width, &b)) return false;
            s.push_back(a);
            s.push_back(b);
        }
        int32_t move = 4 * static_cast<int8_t>((m_word >> 8) & 0xFFu);
        // Moving the top only drops what it passes (the loop's stack test
        // catches a top past the level's base).
        while (move > 0) {
            if (s.empty()) return Fail(kUnderflow);
            Slot& top = s.back();
            if (top.kind == SK_ANY) {
                Lower(top, std::max(0, top.value - move));
                break;
            }
            if (Width(top) > move) return Fail(kNotNumber);
            move -= Width(top);
            PopBack(s);
        }
        for (; move < 0; move += 4) s.push_back(Of(SK_RAW4));
        return true;
    }

    // The exchange moves whole slots of one width: a number, a string or a
    // value slot, or unknown bytes within the stack's least depth.
    bool PopSlotOfWidth(Stack& s, int32_t width, Slot* taken)
    {
        if (s.empty()) return Fail(kUnderflow);
        const Slot top = s.back();
        if (top.kind == SK_VALUE || top.kind == SK_STRING) {
            if (Width(top) != width) return Fail(kNotNumber);
            *taken = top;
            PopBack(s);
            return true;
        }
        if (width == 16) return Fail(kNotValue);
        return PopNumber(s, width, taken);
    }

    bool StepDup(Stack& s)
    {
        const uint32_t type = (m_word >> 16) & 0xFFu;
        if (type > VT_STRING) return true;
        if (m_word & 0xFF00u) {
            if (type != VT_VARIABLE) return true;  // refused as fatal
            const int64_t n = ((m_word >> 4) & 0xFu) + (m_word & 0xFu);
            if (n > static_cast<int64_t>(s.size()))
                return Fail(s.empty() || s[0].kind != SK_ANY ? kUnderflow : kNotValue);
            for (int64_t i = 0; i < n; ++i)
                if (s[s.size() - 1 - i].kind != SK_VALUE) return Fail(kNotValue);
            return true;  // values change places: the layout stays
        }
        SlotKind kind;
        KindOfType(type, &kind);
        const size_t count = (m_word & 0xFFu) + 1;
        Stack copied;
        for (size_t i = 0; i < count; ++i) {
            Slot slot;
            if (!Pop(s, kind, &slot)) return false;
            copied.push_back(slot);
        }
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = copied.size(); i-- > 0;) s.push_back(copied[i]);
        return true;
    }

    bool StepConv(Stack& s, uint32_t from, uint32_t to)
    {
        if (VM_ChooseHandler(m_word, m_operand) == DoConvIntToVar) {
            if (!Pop(s, SK_NUM4)) return false;
            s.push_back(Of(SK_VALUE));
            return true;
        }
        if (m_word & 0x0300u) {  // script-object form
            if (!PopType(s, from)) return false;
            s.push_back((m_word & 0x0100u) ? Num4() : Of(SK_VALUE));
            return true;
        }
        if (from > VT_STRING || to > VT_STRING) return true;  // reported
        if (!PopType(s, from)) return false;
        PushType(s, to);
        return true;
    }

    // Effective operand type of a typed slot, as the computing handlers see
    // it; strings count only where the operator takes them.
    enum Eff : uint8_t { E_N, E_F, E_I, E_L, E_B, E_S, E_BAD };

    static Eff EffOf(uint32_t type, bool takesStrings)
    {
        switch (type) {
        case VT_DOUBLE: return E_N;
        case VT_FLOAT: return E_F;
        case VT_INT: return E_I;
        case VT_LONG: return E_L;
        case VT_BOOL: return E_B;
        case VT_STRING: return takesStrings ? E_S : E_BAD;
        default: return E_BAD;
        }
    }

    enum Pair { PC_NONE, PC_DOUBLE, PC_INT, PC_LONG };

    static Pair NumericPair(Eff a, Eff b)
    {
        if ((a == E_N && (b == E_N || b == E_I || b == E_L)) || (b == E_N && (a == E_I || a == E_L))) return PC_DOUBLE;
        if (a == E_I && b == E_I) return PC_INT;
        if ((a == E_I || a == E_L) && (b == E_I || b == E_L)) return PC_LONG;
        return PC_NONE;
    }

    // The slot a two-operand handler leaves for typed operands (left a,
    // right b); an unsupported pair leaves 4 bytes.
    static SlotKind TypedResult(uint32_t h, Eff a, Eff b)
    {
        const Pair pc = NumericPair(a, b);
        switch (h) {
        case 8:   // mul
        case 9:   // div
        case 12:  // add
        case 13:  // sub
            if (pc == PC_DOUBLE || pc == PC_LONG) return SK_NUM8;
            if (pc == PC_INT) return SK_NUM4;
            if (h == 12 && a == E_S && b == E_S) return SK_STRING;
            if (h == 8 && (a == E_N || a == E_I) && b == E_S) return SK_STRING;
            return SK_NUM4;
        case 10:  // rem
            if (pc == PC_NONE || pc == PC_INT) return SK_NUM4;
            return SK_NUM8;
        case 11:  // mod
            return pc == PC_DOUBLE || pc == PC_LONG ? SK_NUM8 : SK_NUM4;
        case 14:  // and
        case 15:  // or
        case 16:  // xor
            if (pc == PC_DOUBLE || pc == PC_LONG) return SK_NUM8;
            if (pc == PC_INT) return SK_NUM4;
            if (h != 16 && ((a == E_N && b == E_B) || (a == E_B && b == E_N))) return SK_NUM8;
            return SK_NUM4;
        default:  // shl, shr
            if (pc == PC_NONE || pc == PC_INT) return SK_NUM4;
            return SK_NUM8;
        }
    }

    bool StepBinary(Stack& s, uint32_t first, uint32_t second)
    {
        const uint32_t h = Instr_HandlerIndex(m_word);
        const uint32_t variant = (m_word >> 8) & 0xFu;
        // Script-object forms.
        if ((h == 12 && (variant == 1 || variant == 2)) || ((h == 8 || h == 9 || h == 11 || h == 13) && variant == 1) ||
            (h >= 14 && variant != 0)) {
            if (!PopType(s, first) || !PopType(s, second)) return false;
            s.push_back(Of(SK_VALUE));
            return true;
        }

        if (!PopType(s, first) || !PopType(s, second)) return false;
        if (first == VT_VARIABLE || second == VT_VARIABLE) {
            s.push_back(Of(SK_VALUE));
            return true;
        }
        const bool takesStrings = h == 8 || h == 12;
        s.push_back(Of(TypedResult(h, EffOf(second, takesStrings), EffOf(first, takesStrings))));
        return true;
    }

    bool StepCall(Stack& s, uint32_t first)
    {
        const int64_t argc = m_word & 0xFFFFu;
        if (first == VT_VARIABLE) {
            // The function value and its receiver above the arguments.
            if (!PopValues(s, argc + 2)) return false;
        } else if (first == VT_INT && m_hasOperand) {
            uint32_t id;
            memcpy(&id, m_operand, 4);
            if (id == kScriptIdOnStack && argc < 1) return true;  // reported
            if (!PopValues(s, argc)) return false;
        } else {
            return true;  // reported as a type error
        }
        s.push_back(Of(SK_VALUE));
        return true;
    }

    VMBuffer* m_buffer;
    const uint8_t* m_code;
    int32_t m_size;
    std::vector<bool> m_isTarget;
    std::vector<std::optional<Stack>> m_states;
    std::vector<bool> m_needsScopeCheck;
    std::vector<std::pair<int32_t, Stack>> m_work;

    uint32_t m_word = 0;
    const uint8_t* m_operand = nullptr;
    bool m_hasOperand = false;
    bool m_checksDepth = false;
    size_t m_index = 0;
    int32_t m_failAt = 0;
    const char* m_reason = "";
    // Whether the walk notes held slots (and nothing else), the least depth
    // the step being followed reached, and per instruction what was noted:
    // the slots below its operands, and all the slots before it runs.
    bool m_noting = false;
    size_t m_low = 0;
    struct Noted {
        std::vector<std::optional<std::vector<int32_t>>> slots;
    };
    Noted m_noted[2];
    // The floors of regions of unknown depth, each once; 0 is none.
    std::vector<std::vector<int32_t>> m_floors{1};
    std::map<std::vector<int32_t>, int32_t> m_floorIds;
    std::vector<std::vector<int32_t>> m_meetings{1};
    std::map<std::vector<int32_t>, int32_t> m_meetingIds;
};

} // namespace

namespace {

// The held slots found so far followed the entries checked then: a new
// entry's paths may reach the same instructions with other slots.
void ForgetHeldSlots(VMBuffer* buffer)
{
    MemoryManager::Free(buffer->m_pHeldSlots);
    buffer->m_pHeldSlots = nullptr;
}

} // namespace

bool Preparation_PrepareEntry(VMBuffer* buffer, int64_t offset)
{
    if (!VM_Prepare(buffer) || buffer->m_damaged) return false;
    if (!VM_IsInstructionStart(buffer, offset)) return false;
    if (buffer->m_pEntryChecked[offset / 4] & 1) return true;
    Checker checker(buffer);
    if (!checker.Run(static_cast<int32_t>(offset))) return false;
    buffer->m_pEntryChecked[offset / 4] |= 1;
    ForgetHeldSlots(buffer);
    return true;
}

// A try statement's catch and finally targets resume at the level's base
// with the thrown value pushed: they are checked from that stack.
bool Preparation_PrepareCatchEntry(VMBuffer* buffer, int64_t offset)
{
    if (!VM_Prepare(buffer) || buffer->m_damaged) return false;
    if (!VM_IsInstructionStart(buffer, offset)) return false;
    if (buffer->m_pEntryChecked[offset / 4] & 2) return true;
    Checker checker(buffer);
    if (!checker.Run(static_cast<int32_t>(offset), true)) return false;
    buffer->m_pEntryChecked[offset / 4] |= 2;
    ForgetHeldSlots(buffer);
    return true;
}

const int32_t* Preparation_HeldSlots(VMBuffer* buffer, int32_t index, bool beforeInstruction, int32_t* count)
{
    *count = 0;
    if (buffer == nullptr || buffer->m_pEntryChecked == nullptr || buffer->m_damaged || index < 0 ||
        index >= buffer->m_instructionCount)
        return nullptr;
    // Found for every instruction at once, the first time a level of the code
    // is left by an exception (or cut short), and kept: two parts, the slots
    // below the operands and all the slots before the instruction, each
    // giving per instruction where its codes start (then where the last
    // one's end); then the codes.
    const size_t n = static_cast<size_t>(buffer->m_instructionCount);
    if (buffer->m_pHeldSlots == nullptr) {
        Checker checker(buffer);
        const bool walked = checker.NoteHeldSlots();
        std::vector<int32_t> table(2 * (n + 1), 0);
        for (size_t part = 0; part < 2; ++part) {
            const size_t starts = part * (n + 1);
            for (size_t i = 0; i < n; ++i) {
                table[starts + i] = static_cast<int32_t>(table.size());
                const std::vector<int32_t>* held = walked ? checker.HeldAt(i, part == 1) : nullptr;
                if (held != nullptr) table.insert(table.end(), held->begin(), held->end());
            }
            table[starts + n] = static_cast<int32_t>(table.size());
        }
        buffer->m_pHeldSlots = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * table.size(), false));
        std::copy(table.begin(), table.end(), buffer->m_pHeldSlots);
    }
    const int32_t* table = buffer->m_pHeldSlots;
    const int32_t* starts = table + (beforeInstruction ? n + 1 : 0);
    *count = starts[index + 1] - starts[index];
    return table + starts[index];
}

// A variable access whose scope the code takes from the stack and the check
// could not know: scopes -9 and -10 would take values off the stack that the
// check did not see pushed, so they are refused before the access runs. The
// access then runs over "noone", which reads or writes nothing, so that the
// stack changes as the check expects.
uint8_t* VM_CheckedScopeAccess(uint32_t word, uint8_t* sp, uint8_t* operand, VMExec* frame)
{
    uint32_t ref;
    memcpy(&ref, operand, 4);
    int32_t at = 0;
    if (Instr_HandlerIndex(word) == 5 && Instr_FirstType(word) == VT_INT) {
        switch (Instr_SecondType(word)) {
        case VT_DOUBLE:
        case VT_INT:
        case VT_LONG:
        case VT_BOOL:
        case VT_VARIABLE:
        case VT_STRING: at = Instr_SlotSize(Instr_SecondType(word)); break;
        default: break;
        }
    }
    if (!(ref & kRefNoIndex)) at += 4;
    int32_t scope;
    memcpy(&scope, sp + at, 4);
    const int32_t added = (ref & kRefInstanceScope) ? kScopeOffset : 0;
    const int32_t effective = static_cast<int32_t>(static_cast<uint32_t>(scope) + static_cast<uint32_t>(added));
    if (effective == kScopeObjectValue || effective == kScopeContainer) {
        VMError(frame, "VM::Exec :: damaged bytecode in %s at offset %d: %s", VM_FrameName(frame), frame->curInstrOffset,
                "a scope from the stack that takes values the code did not push");
        const int32_t noone = static_cast<int32_t>(static_cast<uint32_t>(-4) - static_cast<uint32_t>(added));
        memcpy(sp + at, &noone, 4);
    }
    return VM_ChooseHandler(word, operand)(word, sp, operand, frame);
}
