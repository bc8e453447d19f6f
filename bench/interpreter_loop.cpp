// The dispatch loop on a tight bytecode loop: an int32 counter on the stack
// counts up to a limit (push.i, add, dup, push, set, bt per turn: six
// instructions).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/rvalue.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "runner/run/runner_hooks.h"

namespace {

uint32_t Op(uint32_t opcode, uint32_t first = 0, uint32_t second = 0, int32_t low = 0)
{
    return opcode << 24 | (second & 0xFu) << 20 | (first & 0xFu) << 16 | (static_cast<uint32_t>(low) & 0xFFFFu);
}

std::unique_ptr<CCode> CountingLoop(int32_t limit)
{
    const std::vector<uint32_t> words = {
        Op(OP_PUSHI),                            // 0
        Op(OP_PUSHI, 0, 0, 1),                   // 4: loop
        Op(OP_ADD, VT_INT, VT_INT),              // 8
        Op(OP_DUP, VT_INT),                      // 12
        Op(OP_PUSH, VT_INT), static_cast<uint32_t>(limit),  // 16
        Op(OP_SET, VT_INT, VT_INT, 1 << 8),      // 24: <
        (uint32_t{OP_BT} << 24) | (static_cast<uint32_t>(-6) & 0x7FFFFFu),  // 28: back to 4
        Op(OP_CONV, VT_INT, VT_VARIABLE),
        Op(OP_RET, VT_VARIABLE),
    };
    auto code = std::make_unique<CCode>(-1);
    code->i_pName = "bench_loop";
    code->i_pVM = new VMBuffer();
    code->i_pVM->m_size = static_cast<int32_t>(words.size() * 4);
    code->i_pVM->m_pBuffer = static_cast<uint8_t*>(MemoryManager::AllocCleared(words.size() * 4, true));
    memcpy(code->i_pVM->m_pBuffer, words.data(), words.size() * 4);
    return code;
}

void BM_InterpreterTightLoop(benchmark::State& state)
{
    // The loop reaches preparation through the runner's hooks.
    Runner_InstallHooks();
    const int32_t limit = static_cast<int32_t>(state.range(0));
    auto code = CountingLoop(limit);
    for (auto _ : state) {
        RValue result = RValue_Unset();
        VM::Exec(code.get(), nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(limit) * 6);
}
BENCHMARK(BM_InterpreterTightLoop)->Arg(100000);

} // namespace
