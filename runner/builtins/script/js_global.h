#pragma once
// The global object of the script object runtime (its value properties and
// global functions, and the ql object behind it in the global scope, which
// shows the builtin functions, the global variables and the global built-in
// variables as properties), and the small support builtins that compiled
// code calls for this, other, the global scope, null and the test hooks.
// The for-in support builtins are the interpreter's (js_for_in.h).

#include <cstddef>
#include <cstdint>
#include <vector>

class CInstance;
class CPropertyIterator;
struct CStrBuffer;
struct RValue;

// Sets up the global object and the ql object (the second step of the
// object system's start, after Function and before Object).
void JS_GlobalObject_Init();

// The global functions.
void JS_Global_isNaN(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_isFinite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_parseInt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Global_parseFloat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The support builtins: self, null, other and the head of the global scope
// as values.
void F_JS_This(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Null(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_Other(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JS_GlobalScope(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// $PRINT (text): the text on the debug console.
void F_JS_Print(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// $FAIL, $ERROR, ERROR and testFailed (text): the text as a fatal error.
void F_JS_Fail(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Appends the value's text to the builder; returns the builder.
CStrBuffer* JS_TextBuilder_AppendValue(CStrBuffer* builder, const RValue* value);
