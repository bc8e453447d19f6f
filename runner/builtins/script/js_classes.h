#pragma once
// The Object and Array classes of the script object runtime: Object.prototype
// and the Object constructor with its static functions, the Array
// constructor, Array.prototype and its methods, and the two support builtins
// through which compiled code builds array literals.

#include <cstdint>

class CInstance;
struct RValue;

// Build the classes when a game with script objects starts (Object first:
// Array.prototype's prototype is Object.prototype). "Object" and "Array" go
// on the global object.
void JS_Object_Init();
void JS_Array_Init();

// Object.prototype.toString: "[object " class "]"; with no this object
// (called with an undefined or null this) "[object Undefined]" or
// "[object Null]".
void JS_Object_prototype_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Whether the routine is one of Object.prototype's methods.
bool JS_Object_IsPrototypeMethod(const void* routine);

// The Array constructor (called and constructed alike).
void JS_Array_Construct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@NewArray@@ (e0, ..., en-1): an Array literal, capacity at least 8.
void F_JS_NewArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// @@NewTESLArray@@ (e0, ..., en-1): a runner array of the arguments.
void F_JS_NewTESLArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Array.prototype.push: one value on an Array goes into its element store
// (the interpreter's loop appends it itself where it can); any
// other call goes through "length" and the index properties.
void JS_Array_prototype_push(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Array.prototype's methods, in the order they are added.
struct JSMethodRow {
    const char* name;
    void (*routine)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
    int32_t length;
};
constexpr int kArrayPrototypeMethodCount = 21;
extern const JSMethodRow kArrayPrototypeMethods[kArrayPrototypeMethodCount];

// Whether the routine is a method of String.prototype, Array.prototype or
// Object.prototype: each refuses an undefined or null this.
bool JS_MethodChecksThis(const void* routine);
