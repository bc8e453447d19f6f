#pragma once
// Bytecode text assembled into a code block the interpreter runs, with the
// words in a buffer as the loader leaves them; a text that does not
// assemble ends the benchmark.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "runner/gamefile/code_entries.h"
#include "runner/foundation/memory_manager.h"
#include "runner/interpreter/code.h"
#include "runner/interpreter/vm.h"
#include "tools/gamedata/assembler.h"

inline std::unique_ptr<CCode> Bench_AssembleCode(const std::string& text, const char* name,
                                                 std::map<std::string, int32_t, std::less<>> variableIds)
{
    gamedata::AssembleOptions options;
    options.variable_ids = std::move(variableIds);
    const gamedata::Assembly assembly = gamedata::Assemble(text, options);
    if (!assembly.ok()) {
        std::fprintf(stderr, "%s: %s\n", name, assembly.ErrorText().c_str());
        std::exit(1);
    }
    auto code = std::make_unique<CCode>(-1);
    code->i_pName = name;
    code->i_pVM = new VMBuffer();
    const size_t bytes = assembly.words.size() * 4;
    code->i_pVM->m_size = static_cast<int32_t>(bytes);
    code->i_pVM->m_pBuffer = static_cast<uint8_t*>(MemoryManager::AllocCleared(bytes + 4, true));
    std::memcpy(code->i_pVM->m_pBuffer, assembly.words.data(), bytes);
    return code;
}
