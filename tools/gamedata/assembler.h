#pragma once
// Bytecode assembler and disassembler of the game-data builder.
//
// Assemble() turns readable instruction text into the 32-bit instruction
// words the interpreter runs, and records where every symbolic variable,
// function and string operand sits so that the builder can write the
// occurrence chains of the variable and function chunks and the string table.
// Disassemble() turns words back into the same text; for any words,
// Assemble(Disassemble(words)).words == words.
//
// Syntax, one instruction per line:
//
//   ; a comment runs from ';' to the end of the line (outside string literals)
//   loop:                      ; a label names the word offset of what follows
//   top: push.i.e 1            ; a label may share the line of an instruction
//
// An instruction is its mnemonic followed by one type suffix per type field it
// uses, then its operands separated by commas. Type suffixes:
//   .d double  .f float  .i int32  .l int64  .b bool  .v value  .s string
//   .ds debugger string  .~ none  .u undefined  .e 16-bit immediate (type 15)
// Type codes 10 to 14 have no suffix; words that use them disassemble as .word.
// "push.i", "push.l", "push.g" and "push.b" are mnemonics of their own and
// always carry their type: push.i.e 5 is the 4-byte immediate push, whereas
// push.i 5 is "push" of an int32 operand (8 bytes).
//
//   add.i.d  sub mul div rem mod and or xor shl shr conv (first type, second
//            type) [, variant N]    N in bits 8-11; shr also takes [, unsigned]
//   neg.T  not.T [, variant N]
//   set.T.T RELATION             lt le eq ne ge gt, or the relation code 0-15
//   popv.T.T SCOPE               pushv.T SCOPE
//   push.i.T IMMEDIATE           16-bit signed immediate
//   dup.T N [, M]                N in bits 0-7; M in bits 8-15 (nonzero: swap)
//   call.T ARGC                  call of the function value on the stack
//   call.i FUNCTION, ARGC        FUNCTION: a name (support builtins' names
//                                such as @@NewObject@@ and $PRINT too), or the
//                                numeric function id
//   ret.T  exit.T  popz.T
//   b bt bf TARGET               TARGET: a label, or a signed offset in words
//   pushenv TARGET [, object]    object: the form over an object value
//   popenv TARGET  |  popenv leave
//   push.d 1.5  push.f 0.25  push.i -3  push.l 0x100000000  push.b true
//   push.s "text"  (or a string-table index)   push.ds 2   push.e -1
//   push.v VARREF  push.l.v VARREF  push.g.v VARREF  push.b.v VARREF
//   pop.T.T VARREF               pop.e.T D, M: the exchange form (two bytes)
//   break.T SUBCODE [, OPERAND]  break.e -1 has no operand word
//   .word 0x12345678, ...        raw words
//   .line N                      the source line of the instructions that
//                                follow (Assembly::lines), for code compiled
//                                from another text
//
// A variable reference is [stack[:B]|B].NAME[[]] [, noconfig]:
//   B      the scope: self other all noone global local (-1 -2 -3 -4 -5 -7),
//          or a number; numbers of 100000 and above set the +100000 bit
//   stack  the scope is popped from the stack (B, default 0, fills the low
//          field all the same)
//   NAME   a variable name (recorded as a reference) or a numeric id
//   []     an array index is popped from the stack
//   noconfig  the bit that makes pop clear the value's configurable attribute
// Integers are decimal or 0x hexadecimal; a hexadecimal integer may give the
// bit pattern of the operand's width (push.i.e 0xFFFF is -1). Strings take the escapes \" \\ \n \r \t \0
// and \xHH.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gamedata {

enum class ReferenceKind : uint8_t { Variable, Function, String };

// One symbolic operand. Its operand word is words[word + 1].
struct Reference {
    ReferenceKind kind = ReferenceKind::Variable;
    uint32_t word = 0;            // index of the instruction word
    uint8_t opcode = 0;           // the instruction's opcode (top byte)
    std::string name;             // variable or function name, or the string's text
    int32_t scope = 0;            // variables: the scope as written (low field + 100000 bit)
    bool scope_on_stack = false;  // variables: the scope is popped from the stack
    bool array_index = false;     // variables: an array index is popped first
};

struct AssemblyError {
    int line = 0;  // 1-based line of the text
    std::string message;
    std::string Text() const;  // "line N: message"
};

// Ids written for symbolic names; a name absent here is written as 0 and left
// to the builder, which fills every operand from the recorded references.
struct AssembleOptions {
    std::map<std::string, int32_t, std::less<>> variable_ids;
    std::map<std::string, int32_t, std::less<>> function_ids;
};

struct Assembly {
    std::vector<uint32_t> words;
    std::vector<Reference> references;  // in word order
    std::vector<std::string> strings;   // string operands, first use first; the operand is the index
    std::map<std::string, uint32_t, std::less<>> labels;  // each label's word index
    // Where the instructions came from: (word index of an instruction, its
    // source line from 1), an entry wherever the line changes. The line is
    // the text's own, or the last `.line N` given (code compiled from
    // another text names that text's lines).
    std::vector<std::pair<uint32_t, int32_t>> lines;
    std::vector<AssemblyError> errors;  // empty when the text assembled
    bool ok() const { return errors.empty(); }
    std::string ErrorText() const;      // every error's Text(), one a line
};

Assembly Assemble(std::string_view text, const AssembleOptions& options = {});

// Text for the words, one instruction a line, with labels "L<word index>" at
// branch targets. Words that no instruction text would reproduce exactly
// (unused fields set, unknown opcodes, an operand past the end) are written as
// .word lines.
std::string Disassemble(std::span<const uint32_t> words);

}  // namespace gamedata
