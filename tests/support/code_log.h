#pragma once
// Compiled-function stand-ins for tests that follow what a game runs: every
// code object bound to `code_log::Handler` logs "<code name>@<instance id>"
// and runs the action registered under its name. A fixture clears both.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runner/objects/instance.h"
#include "runner/interpreter/code.h"

namespace code_log {

using Action = std::function<void(CInstance*)>;
inline std::map<std::string, Action> g_actions;
inline std::vector<std::string> g_log;

inline void Handler(CInstance* self, CInstance*, CCode* code, RValue*)
{
    g_log.push_back(std::string(code->i_pName) + "@" + std::to_string(self != nullptr ? self->m_ID : -1));
    auto it = g_actions.find(code->i_pName);
    if (it != g_actions.end()) it->second(self);
}

} // namespace code_log
