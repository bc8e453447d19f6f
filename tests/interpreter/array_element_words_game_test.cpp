// "push.i.e -10" and the element access after it, which the loop runs as one
// step, when a word is written over either of them after preparation (a
// breakpoint, a debugger's edit): the pair runs word by word again and the
// script answers what the words now there say.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/scripts.h"
#include "runner/objects/instance_list.h"
#include "tests/support/script_values_game.h"

namespace array_element_words_game_test {

namespace {

using script_values::Num;

// a = [7, 8]; a[1] = 9; answer a[1].
const std::string kBody = Num(7) + Num(8) + "call.i @@NewArray@@, 2\npop.v.v local.a\n" + Num(9) + Num(1) +
                          "push.l.v local.a\npush.i.e -10\npop.v.v stack.elem\n" + Num(1) +
                          "push.l.v local.a\npush.i.e -10\npush.v stack.elem\nret.v\n";

std::string GameWithScript()
{
    return script_values::Game("") + "script rw rw_code\ncode rw_code locals 2\n" + kBody + "end\n";
}

double RunScript()
{
    RValue result = RValue_Unset();
    EXPECT_TRUE(Script_Perform(0, Room_FirstActive(), Room_FirstActive(), 0, &result, nullptr));
    const double value = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
    RValue_Release(&result);
    return value;
}

// The record of the first instruction of that kind and its word's address.
const VMOp* RecordOf(VMBuffer* buffer, uint8_t kind, uint32_t** word)
{
    const auto* ops = static_cast<const VMOp*>(buffer->m_pOps);
    int32_t offset = 0;
    for (int32_t n = 0; n < buffer->m_instructionCount; offset += ops[n].length, ++n) {
        if (ops[n].kind != kind) continue;
        *word = reinterpret_cast<uint32_t*>(buffer->m_pBuffer + offset);
        return &ops[n];
    }
    return nullptr;
}

TEST(ArrayElementWordsGame, AWordWrittenOverTheScopeOrTheAccessSplitsThePair)
{
    struct Case {
        const char* what;
        uint8_t kind;  // the pair's record
        bool scope;    // the scope word is written (made -9), else the access word is written and restored
        double answer;
    };
    const Case cases[] = {
        {"the write's access word written and restored", VMK_ArrayElementWrite, false, 9},
        {"the read's access word written and restored", VMK_ArrayElementRead, false, 9},
        {"the read's scope made -9", VMK_ArrayElementRead, true, -1},  // a.elem: undefined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script_values::FreshRunner();
        PlayDescribedGame(GameWithScript());
        VMBuffer* const buffer = Script_Data(0)->m_pCode->i_pVM;
        ASSERT_NE(buffer->m_pOps, nullptr);
        EXPECT_EQ(RunScript(), 9);
        uint32_t* scope = nullptr;
        const VMOp* const pair = RecordOf(buffer, c.kind, &scope);
        ASSERT_NE(pair, nullptr) << "the pair runs as one";
        uint32_t* const at = c.scope ? scope : scope + 1;
        const uint32_t old = *at;
        if (c.scope) {
            VM_WriteCodeWord(at, (old & 0xFFFF0000u) | 0xFFF7u);
        } else {
            // Another word there (a breakpoint's) and the word back: the
            // pair's first record pushes the scope again.
            VM_WriteCodeWord(at, 0xFFFF0000u);
            VM_WriteCodeWord(at, old);
        }
        EXPECT_NE(pair->kind, c.kind) << "the pair no longer runs as one";
        EXPECT_EQ(RunScript(), c.answer);
        VM_WriteCodeWord(at, old);
        EXPECT_EQ(RunScript(), 9) << "the word as it was";
    }
}

} // namespace

} // namespace array_element_words_game_test
