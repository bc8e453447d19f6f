#pragma once
// Builds code objects from instruction words encoded by hand, and runs them
// with interpreter errors made non-fatal (as in a game started by a game
// change), so that a test can read the reported message.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runner/gamefile/code_entries.h"
#include "runner/gamefile/run_state.h"
#include "runner/gamefile/startup_settings.h"
#include "runner/foundation/error.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/instructions.h"
#include "runner/interpreter/vm.h"
#include "tests/support/console_capture.h"

namespace bc {

inline uint32_t Op(uint32_t opcode, uint32_t first = 0, uint32_t second = 0, int32_t low = 0)
{
    return opcode << 24 | (second & 0xFu) << 20 | (first & 0xFu) << 16 | (static_cast<uint32_t>(low) & 0xFFFFu);
}
inline uint32_t Branch(uint32_t opcode, int32_t words)
{
    return opcode << 24 | (static_cast<uint32_t>(words) & 0x7FFFFFu);
}
inline uint32_t PushI(int16_t value) { return Op(OP_PUSHI, 0, 0, value); }
// int32 to value, then return it: the compiler's way of ending with a result.
inline std::vector<uint32_t> ReturnInt() { return {Op(OP_CONV, VT_INT, VT_VARIABLE), Op(OP_RET, VT_VARIABLE)}; }

} // namespace bc

// A code object over its own copy of the words.
inline std::unique_ptr<CCode> MakeCode(const std::vector<uint32_t>& words, const char* name = "tesl_Script_test")
{
    auto code = std::make_unique<CCode>(-1);
    code->i_pName = name;
    code->i_pVM = new VMBuffer();
    code->i_pVM->m_size = static_cast<int32_t>(words.size() * 4);
    code->i_pVM->m_pBuffer = static_cast<uint8_t*>(MemoryManager::AllocCleared(words.size() * 4 + 4, true));
    if (!words.empty()) memcpy(code->i_pVM->m_pBuffer, words.data(), words.size() * 4);
    return code;
}

inline std::vector<uint32_t> Concat(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class BytecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Errors are logged, and a fatal one ends the game, not the process.
        GameChangedFlag = true;
        HeadlessFlag = true;
    }

    // Runs the words; returns the result (unset when nothing was left).
    RValue Run(const std::vector<uint32_t>& words)
    {
        auto code = MakeCode(words);
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        return result;
    }

    bool Reported(const std::string& text) const { return console.Text().find(text) != std::string::npos; }

    ConsoleCapture console;
};
