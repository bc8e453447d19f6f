// interim: the script-object variants come with the script object runtime (its
// conversions, comparisons and the TypeError and ReferenceError throws:
// `F_JS_ToPrimitive`, `JS_RelationalCompare`, `CatchHandlerRecords`); until
// then such a word is reported as an interpreter error and computes nothing.

#include "runner/interpreter/ops_script.h"

#include "runner/interpreter/vm.h"

namespace {

uint8_t* NotAvailable(uint32_t word, uint8_t* sp, VMExec* frame)
{
    VMError(frame, "%s :: Execution Error - script-object variant %u is not available yet",
            Instr_Mnemonic(Instr_Opcode(word)), (word >> 8) & 0xFu);
    return sp;
}

} // namespace

uint8_t* Script_Binary(uint32_t word, uint8_t* sp, VMExec* frame) { return NotAvailable(word, sp, frame); }
uint8_t* Script_Unary(uint32_t word, uint8_t* sp, VMExec* frame) { return NotAvailable(word, sp, frame); }
uint8_t* Script_Set(uint32_t word, uint8_t* sp, VMExec* frame) { return NotAvailable(word, sp, frame); }
uint8_t* Script_Conv(uint32_t word, uint8_t* sp, VMExec* frame) { return NotAvailable(word, sp, frame); }
