#pragma once
// What the loop asks of preparation, which lies above it
// (runner/preparation/): the check and preparation of an entry and of a catch
// or finally target before they run, and a word written over code that may
// have been prepared. Preparation_InstallHooks puts the answers in force
// with the runner's other hooks; until it has, no entry runs (it reads as
// code that must not run) and a word is written over code as it is.

#include <cstdint>

struct VMBuffer;

struct PreparationHooks {
    bool (*prepareEntry)(VMBuffer* buffer, int64_t offset) = nullptr;
    bool (*prepareCatchEntry)(VMBuffer* buffer, int64_t offset) = nullptr;
    void (*writeCodeWord)(uint32_t* address, uint32_t word) = nullptr;
};
extern PreparationHooks g_PreparationHooks;
