#pragma once
// The interpreter benchmark's programs as assembled bytecode, shared by the
// benchmarks that run them (the interpreter beside Lua, the debugger link
// beside none).

// Script 0 (function id 100000): fib(argument 0).
inline const char* const kFib = R"(
    push.v -13.0
    push.i.e 2
    set.i.v lt
    bf recurse
    push.v -13.0
    ret.v
recurse:
    push.v -13.0
    push.i.e 1
    sub.i.v
    call.i 100000, 1
    push.v -13.0
    push.i.e 2
    sub.i.v
    call.i 100000, 1
    add.v.v
    ret.v
)";

inline const char* const kLoop = R"(
    push.d 0
    pop.v.d local.s
    push.i.e 0
    pop.v.i local.i
next:
    push.l.v local.s
    push.d 0.5
    add.d.v
    pop.v.v local.s
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 10000000
    set.i.v lt
    bt next
    push.l.v local.s
    ret.v
)";

// Argument 0 is the piece, argument 1 the empty text to start from.
inline const char* const kConcat = R"(
    push.v -13.1
    pop.v.v local.s
    push.i.e 0
    pop.v.i local.i
next:
    push.l.v local.s
    push.v -13.0
    add.v.v
    pop.v.v local.s
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 100000
    set.i.v lt
    bt next
    push.l.v local.s
    ret.v
)";

inline const char* const kArray = R"(
    push.i.e 0
    pop.v.i local.i
fill:
    push.l.v local.i
    push.l.v local.i
    conv.v.i
    pop.v.v local.a[]
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt fill
    push.d 0
    pop.v.d local.s
    push.i.e 0
    pop.v.i local.i
sum:
    push.l.v local.s
    push.l.v local.i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.s
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt sum
    push.l.v local.s
    ret.v
)";

// What a Step event does most: read, change and write variables of self.
inline const char* const kSelf = R"(
    push.d 0
    pop.v.d self.a
    push.d 0
    pop.v.d self.b
    push.i.e 0
    pop.v.i local.i
next:
    push.v self.a
    push.i.e 1
    add.i.v
    pop.v.v self.a
    push.v self.b
    push.v self.a
    push.d 0.5
    mul.d.v
    add.v.v
    pop.v.v self.b
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt next
    push.v self.b
    ret.v
)";

inline const char* const kEvent = R"(
    push.v self.a
    push.i.e 1
    add.i.v
    pop.v.v self.a
)";

// FUNCTION is replaced by the builtin's id.
inline const char* const kBuiltin = R"(
    push.i.e 0
    pop.v.i local.i
next:
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    push.l.v local.i
    call.i FUNCTION, 3
    popz.v
    push.l.v local.i
    push.i.e 1
    add.i.v
    pop.v.v local.i
    push.l.v local.i
    push.i 1000000
    set.i.v lt
    bt next
    push.l.v local.i
    ret.v
)";
