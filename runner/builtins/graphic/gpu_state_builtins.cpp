// The scripts' face of the render-state cache: one setter and getter per
// state or group, sampler states for all eight stages or one, the GPU state
// stack, and the whole cache to and from a ds_map. Every change goes to the
// pending block by the cache's own rule; nothing reaches the device here.

#include "runner/builtins/graphic/gpu_state_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/data/ds_lock.h"
#include "runner/data/ds_map.h"
#include "runner/foundation/array_results.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/console.h"
#include "runner/foundation/error.h"
#include "runner/foundation/rvalue.h"
#include "runner/graphics/render_states.h"
#include "runner/objects/js_to_number.h"

namespace {

// Render states.
constexpr int32_t kZTestEnable = 1, kZWriteEnable = 4, kAlphaTestEnable = 5, kSrcBlend = 6, kDestBlend = 7,
                  kCullMode = 8, kZFunc = 9, kAlphaTestRef = 10, kAlphaTestFunc = 11, kBlendEnable = 12,
                  kFogEnable = 13, kFogColour = 15, kFogStart = 17, kFogEnd = 18, kColourWriteEnable = 24,
                  kSepAlphaEnable = 33, kSrcBlendAlpha = 34, kDestBlendAlpha = 35;
// Sampler states.
constexpr int32_t kMagFilter = 0, kMinFilter = 1, kAddressU = 2, kAddressV = 3, kMipFilter = 4, kMinMip = 5,
                  kMaxMip = 6, kMipBias = 7, kMaxAniso = 8, kMipEnable = 9;

// The cache holds each state as a 32-bit word, so a float state is stored by its bit pattern, not
// its rounded value: 1.0f becomes 0x3F800000, where a cast would give 1. Copying the bytes with
// memcpy is the defined way to do this; a pointer cast would break the aliasing rules.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The reverse of Bits, for reading float states back: 0x3F800000 gives 1.0f. Use it just for
// states written through Bits, since an integer word such as 1 would come out as a tiny fraction.
float Float(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Callers return straight after this, leaving the result they set on entry and no state changed.
void Report(const char* message) { Error_Report(message, false); }

// The arguments of a setter that takes n values or one array of them
// (exactly n, or at least n when atLeast): the values to read, or null
// after the setter's report.
RValue* ValuesOrArray(int argc, RValue* args, int32_t n, bool atLeast, const char* arrayMessage,
                      const char* countMessage)
{
    // A single argument is taken as the array form, so a lone argument that gives no usable row
    // gets the array message and not the count message.
    if (argc == 1) {
        const ArrayFirstRow row = Array_FirstRow(&args[0]);
        // With n = 2 and atLeast set, a row of 3 values passes and the third is ignored; with n =
        // 4 and an exact match, a row of 5 is refused.
        if (row.values == nullptr || (atLeast ? row.length < n : row.length != n)) {
            Report(arrayMessage);
            return nullptr;
        }
        // This points at the array's own row, not at a copy, so the caller must read the values at
        // once and not keep the pointer.
        return row.values;
    }
    // The leniency of atLeast covers arrays alone: separate arguments must number exactly n.
    if (argc != n) {
        Report(countMessage);
        return nullptr;
    }
    // Handing back args itself is what lets F_SetFog tell separate arguments from an array.
    return args;
}

// A number for a float state: numbers and bools narrowed, int32 and int64
// converted; other kinds end the game naming the builtin and argument.
float NumberAsFloat(const RValue* v, const char* builtin, int argument)
{
    // Bools share the val field with numbers, while the two integer kinds have fields of their
    // own, so the kind must be known before the value is read.
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return static_cast<float>(v->val);
    case VALUE_INT32: return static_cast<float>(v->v32);
    // A float holds 24 significant bits, so large integers are rounded: 16777217 becomes 16777216.
    case VALUE_INT64: return static_cast<float>(v->v64);
    default:
        ZVError("%s argument %d incorrect type (%s) expecting a Number (ZVKF)", builtin, argument,
                RValue_KindName(v));
        return 0.0f;
    }
}

// ---- Setters of one render state -------------------------------------

struct OneState {
    // The number of the render state in the cache, one of the constants at the top.
    int32_t state;
    bool asBool;  // read as a bool (0 or 1), else as an int
    const char* countMessage;
};

// The description is a template argument, so each constant below yields its own plain function
// with the builtin signature, which the row table can point to without extra data. The constant
// must have static storage, as these namespace-scope ones do.
template <const OneState& S>
void SetOne(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This -1 is the result on success as well as on a wrong count, so a script can't tell the two
    // apart by it.
    result = RValue_Real(-1.0);
    if (argc != 1) {
        Report(S.countMessage);
        return;
    }
    // In the int case the cast keeps the bit pattern, so -1 is passed on as 4294967295. No range
    // is checked here for any of these states.
    const uint32_t value = S.asBool ? (Arg_GetBool(args, 0) ? 1u : 0u) : static_cast<uint32_t>(Arg_GetInt32(args, 0));
    Graphics_SetRenderState(S.state, value);
}

// The name, then " - wrong number of parameters (takes a single true", a
// form feed and "alse parameter)": one text, byte for byte.
#define TRUE_FALSE_COUNT(name) name " - wrong number of parameters (takes a single true\f" "alse parameter)"
// Read as an int, so a script's 2 is stored as 2 and not as 1. The matching getter tests for
// nonzero and still gives 1.
constexpr OneState kSetBlendEnable{kBlendEnable, false, TRUE_FALSE_COUNT("gpu_set_blendenable()")};
constexpr OneState kSetZTestEnable{kZTestEnable, false, TRUE_FALSE_COUNT("gpu_set_ztestenable()")};
// Read as a bool, so the stored word is 0 or 1 whatever number the script gives.
constexpr OneState kSetZWriteEnable{kZWriteEnable, true, TRUE_FALSE_COUNT("gpu_set_zwriteenable()")};
constexpr OneState kSetAlphaTestEnable{kAlphaTestEnable, true, TRUE_FALSE_COUNT("gpu_set_alphatestenable()")};
#undef TRUE_FALSE_COUNT
// The reference value is passed on unclamped: 300 goes to the cache as 300.
constexpr OneState kSetAlphaTestRef{kAlphaTestRef, false, "gpu_set_alphatestref() - should be passed a single parameter"};
constexpr OneState kSetZFunc{kZFunc, false, "gpu_set_zfunc() - should be passed a single parameter"};
constexpr OneState kSetCullMode{kCullMode, false, "gpu_set_cullmode() - should be passed a single parameter"};
constexpr OneState kSetAlphaTestFunc{kAlphaTestFunc, false,
                                     "gpu_set_alphatestfunc() - should be passed a single parameter"};

// ---- Blending, colour writes, fog ------------------------------------

void SetBlend(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, uint32_t separate)
{
    // Colour and alpha factors are written together even when the alpha pair merely repeats the
    // colour pair. Otherwise alpha factors from an earlier separate blend would remain, and
    // F_GetBlendMode, which compares the pairs, would no longer recognise a plain mode.
    Graphics_SetRenderState(kSrcBlend, src);
    Graphics_SetRenderState(kDestBlend, dest);
    Graphics_SetRenderState(kSrcBlendAlpha, srcAlpha);
    Graphics_SetRenderState(kDestBlendAlpha, destAlpha);
    // The flag is 0 for setters that take one pair for both, and 1 for the four-factor setter.
    Graphics_SetRenderState(kSepAlphaEnable, separate);
}

// Turns a mode number into a factor pair and writes it for colour and alpha alike. F_GetBlendMode
// holds the same pairs in reverse, so a change to one must be made in the other.
void F_SetBlendMode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    if (argc != 1) {
        Report("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // These are the factors of mode 0 and also of numbers without a case: mode 9 sets 5 and 6, and
    // is read back as mode 0.
    uint32_t src = 5, dest = 6;
    switch (Arg_GetInt32(args, 0)) {
    case 1: dest = 2; break;
    case 2: dest = 4; break;
    // The one mode that replaces the source factor too; modes 1 and 2 keep 5 and change the
    // destination alone.
    case 3: src = 1, dest = 4; break;
    default: break;
    }
    // Mode 1 thus arrives as 5, 2, 5, 2 with the separate flag 0.
    SetBlend(src, dest, src, dest, 0);
}

void F_SetBlendModeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    // The array may be longer than two values here, unlike in the four-factor setter.
    RValue* v = ValuesOrArray(argc, args, 2, true, "gpu_set_blendmode_ext() - invalid array (must be 2 values)",
                              "gpu_set_blendmode_ext() - should be passed two parameters");
    if (v == nullptr) return;
    const auto src = static_cast<uint32_t>(Arg_GetInt32(v, 0)), dest = static_cast<uint32_t>(Arg_GetInt32(v, 1));
    // The factors go through as given, without a range check, and serve for alpha as well.
    SetBlend(src, dest, src, dest, 0);
}

void F_SetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    RValue* v = ValuesOrArray(argc, args, 4, false,
                              "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)",
                              "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters");
    if (v == nullptr) return;
    uint32_t f[4];
    // The four factors are read before the first is written, so the blend state isn't half changed
    // while arguments are still being converted.
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint32_t>(Arg_GetInt32(v, i));
    // The flag is set to 1 even when both pairs are equal. F_GetBlendMode doesn't look at the
    // flag, so 5, 6, 5, 6 set here still reads as mode 0.
    SetBlend(f[0], f[1], f[2], f[3], 1);
}

void F_SetColourWriteEnable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    RValue* v = ValuesOrArray(argc, args, 4, false, "gpu_set_colourwriteenable() - invalid array (must be 4 values)",
                              "gpu_set_colourwriteenable() - should be passed four parameters");
    if (v == nullptr) return;
    // Argument i sets bit i, so the values 1, 0, 1, 1 give 1 + 4 + 8 = 13. Starting from 0 means
    // the new mask replaces the old one and isn't merged with it.
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (Arg_GetInt32(v, i) != 0) mask |= 1u << i;
    Graphics_SetRenderState(kColourWriteEnable, mask);
}

void F_SetFog(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    RValue* v = ValuesOrArray(argc, args, 4, false, "gpu_set_fog() - invalid array (must be 4 values)",
                              "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
    if (v == nullptr) return;
    // The four values are read before any state is written, even when fog is being switched off,
    // so a start or end of the wrong type is met in that case too.
    const int32_t enable = Arg_GetInt32(v, 0);
    const auto colour = static_cast<uint32_t>(Arg_GetInt32(v, 1));
    // ValuesOrArray returns args unchanged for four separate arguments, so a different pointer
    // means the values came from an array.
    const bool fromArray = v != args;
    // Array elements go through NumberAsFloat, whose error counts from 1, so element 2 is named as
    // argument 3.
    const float start = fromArray ? NumberAsFloat(&v[2], "gpu_set_fog", 3) : Arg_GetFloat(v, 2);
    const float end = fromArray ? NumberAsFloat(&v[3], "gpu_set_fog", 4) : Arg_GetFloat(v, 3);
    Graphics_SetRenderState(kFogEnable, static_cast<uint32_t>(enable));
    // Switching fog off leaves the colour and range as they were, so the getter still gives the
    // earlier values.
    if (enable == 0) return;
    // The top byte is forced to 255 whatever the script passed: 0x0000FF becomes 0xFF0000FF, and
    // F_GetFog reads that word back as 4278190335.
    Graphics_SetRenderState(kFogColour, colour | 0xFF000000u);
    // Start and end are float states and must go in as bit patterns, which F_GetFog undoes with
    // Float.
    Graphics_SetRenderState(kFogStart, Bits(start));
    Graphics_SetRenderState(kFogEnd, Bits(end));
}

// ---- Sampler setters --------------------------------------------------

enum class SamplerValue { Filter, Repeat, Int, Float, Aniso };
// Describes one sampler setting for both of its setters, the one for every stage and the one for a
// given stage, so that the two convert and write alike.
struct SamplerSetter {
    SamplerValue kind;
    // For filter and repeat this is the first state of a pair; WriteSampler finds the second from
    // the kind.
    int32_t state;
    const char* plainMessage;
    const char* extMessage;
};

// The sampler words a setter writes for its value: filter sets states 0
// and 1, repeat states 2 and 3 (0 is repeat), the others their one state.
// False when the value is refused (anisotropy outside 1 to 16).
bool SamplerWords(const SamplerSetter& s, RValue* args, int i, uint32_t* value)
{
    switch (s.kind) {
    case SamplerValue::Filter: *value = Arg_GetBool(args, i) ? 1u : 0u; return true;
    // The sense is turned round: true is stored as 0 and false as 1, and ReadSampler turns it
    // back.
    case SamplerValue::Repeat: *value = Arg_GetBool(args, i) ? 0u : 1u; return true;
    case SamplerValue::Float: *value = Bits(Arg_GetFloat(args, i)); return true;
    case SamplerValue::Int: *value = static_cast<uint32_t>(Arg_GetInt32(args, i)); return true;
    case SamplerValue::Aniso: {
        const int32_t n = Arg_GetInt32(args, i);
        // The test is on the signed number, so -1 is refused here and doesn't become a huge
        // unsigned value. The message goes to the console and not through Report.
        if (n < 1 || n > 16) {
            DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
            return false;
        }
        *value = static_cast<uint32_t>(n);
        return true;
    }
    }
    // The switch returns for each kind it lists; a kind added without a case would end here and be
    // treated as refused.
    return false;
}

// Writes the converted word to one stage. Both setters come through here, so the paired states get
// the same value whichever setter is called.
void WriteSampler(const SamplerSetter& s, int32_t sampler, uint32_t value)
{
    // The value -1 marks kinds with a single state. It works as a marker because state numbers
    // start at 0, which is itself a real state.
    const int32_t second = s.kind == SamplerValue::Filter ? kMinFilter : s.kind == SamplerValue::Repeat ? kAddressV : -1;
    Graphics_SetSamplerState(sampler, s.state, value);
    if (second >= 0) Graphics_SetSamplerState(sampler, second, value);
}

template <const SamplerSetter& S>
void SetSamplerAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    if (argc != 1) {
        Report(S.plainMessage);
        return;
    }
    uint32_t value;
    // The word has no initial value and stays unset when SamplerWords refuses, so this return must
    // come before any write.
    if (!SamplerWords(S, args, 0, &value)) return;
    // The argument was converted once above, so the stages get the same word.
    for (int32_t sampler = 0; sampler < kSamplerCount; ++sampler) WriteSampler(S, sampler, value);
}

// The counterpart for one stage: the stage is argument 0 and the value argument 1.
template <const SamplerSetter& S>
void SetSamplerOne(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue_Real(-1.0);
    if (argc != 2) {
        Report(S.extMessage);
        return;
    }
    // The value is checked before the stage.
    uint32_t value;
    if (!SamplerWords(S, args, 1, &value)) return;
    const int32_t stage = Arg_GetInt32(args, 0);
    // A stage outside the range is dropped without a report and leaves the result at -1, the same
    // as a successful call.
    if (stage < 0 || stage >= kSamplerCount) return;
    WriteSampler(S, stage, value);
}

// Naming the first filter state is enough, as the Filter kind adds the second.
constexpr SamplerSetter kTexFilter{SamplerValue::Filter, kMagFilter, "gpu_set_texfilter() - should be passed a single parameter",
                                   "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"};
constexpr SamplerSetter kTexRepeat{SamplerValue::Repeat, kAddressU, "gpu_set_texrepeat() - should be passed a single parameter",
                                   "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"};
constexpr SamplerSetter kTexMipFilter{SamplerValue::Int, kMipFilter,
                                      "gpu_set_texmipfilter() - should be passed a single parameter",
                                      "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"};
// The bias and the two mip limits are fractional, so they use the Float kind and are stored as bit
// patterns; their getters must use the Float read.
constexpr SamplerSetter kTexMipBias{SamplerValue::Float, kMipBias, "gpu_set_texmipbias() - should be passed a single parameter",
                                    "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"};
constexpr SamplerSetter kTexMinMip{SamplerValue::Float, kMinMip, "gpu_set_texminmip() - should be passed a single parameter",
                                   "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"};
constexpr SamplerSetter kTexMaxMip{SamplerValue::Float, kMaxMip, "gpu_set_texmaxmip() - should be passed a single parameter",
                                   "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"};
constexpr SamplerSetter kTexMaxAniso{SamplerValue::Aniso, kMaxAniso,
                                     "gpu_set_texmaxaniso() - should be passed a single parameter",
                                     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"};
// An Int and not a bool: the number is stored as given, and the getter returns it without reducing
// it to 0 or 1.
constexpr SamplerSetter kTexMipEnable{SamplerValue::Int, kMipEnable,
                                      "gpu_set_texmipenable() - should be passed a single parameter",
                                      "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"};

// ---- Getters ---------------------------------------------------------

enum class Read { NonZero, Unsigned };
struct StateGetter {
    int32_t state;
    // NonZero gives 0 or 1 for switches, whatever word is stored; Unsigned gives the word itself.
    Read read;
    const char* countMessage;
};

// Works like SetOne in reverse: each constant below makes one getter that the row table can point
// to.
template <const StateGetter& G>
void GetState(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // This 0 is what a call with a wrong count returns, so it looks the same as a state that is
    // off.
    result = RValue_Real(0.0);
    if (argc != 0) {
        Report(G.countMessage);
        return;
    }
    const uint32_t word = Graphics_GetRenderState(G.state);
    // Going from unsigned to double is exact for 32 bits, but a word stored from -1 comes out as
    // 4294967295.
    result = RValue_Real(G.read == Read::NonZero ? (word != 0 ? 1.0 : 0.0) : static_cast<double>(word));
}

constexpr StateGetter kGetBlendEnable{kBlendEnable, Read::NonZero, "gpu_get_blendenable() - shouldn't take any arguments"};
constexpr StateGetter kGetZTestEnable{kZTestEnable, Read::NonZero, "gpu_get_ztestenable() - shouldn't take any arguments"};
constexpr StateGetter kGetZWriteEnable{kZWriteEnable, Read::NonZero,
                                       "gpu_get_zwriteenable() - shouldn't take any arguments"};
constexpr StateGetter kGetAlphaTestEnable{kAlphaTestEnable, Read::NonZero,
                                          "gpu_get_alphatestenable() - shouldn't take any arguments"};
constexpr StateGetter kGetZFunc{kZFunc, Read::Unsigned, "gpu_get_zfunc() - shouldn't take any arguments"};
constexpr StateGetter kGetCullMode{kCullMode, Read::Unsigned, "gpu_get_cullmode() - shouldn't take any arguments"};
constexpr StateGetter kGetAlphaTestRef{kAlphaTestRef, Read::Unsigned,
                                       "gpu_get_alphatestref() - shouldn't take any arguments"};
constexpr StateGetter kGetAlphaTestFunc{kAlphaTestFunc, Read::Unsigned,
                                        "gpu_get_alphatestfunc() - shouldn't take any arguments"};
// The four factor getters return raw factors, so they still tell something when F_GetBlendMode
// gives -1 for a pair it doesn't know.
constexpr StateGetter kGetSrc{kSrcBlend, Read::Unsigned, "gpu_get_blendmode_src() - shouldn't take any arguments"};
constexpr StateGetter kGetDest{kDestBlend, Read::Unsigned, "gpu_get_blendmode_dest() - shouldn't take any arguments"};
constexpr StateGetter kGetSrcAlpha{kSrcBlendAlpha, Read::Unsigned,
                                   "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"};
constexpr StateGetter kGetDestAlpha{kDestBlendAlpha, Read::Unsigned,
                                    "gpu_get_blendmode_destalpha() - shouldn't take any arguments"};

// Works the mode number out from the factors, as the mode itself isn't stored. Factors set by
// other builtins therefore count as a mode when they happen to match one.
void F_GetBlendMode(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // Besides a wrong count, -1 means that the current factors match none of the four modes.
    result = RValue_Real(-1.0);
    if (argc != 0) {
        Report("gpu_get_blendmode() - shouldn't take any arguments");
        return;
    }
    const uint32_t s = Graphics_GetRenderState(kSrcBlend), d = Graphics_GetRenderState(kDestBlend);
    // A mode describes one pair for colour and alpha, so colour 5, 6 with alpha 1, 4 is no mode
    // and gives -1.
    if (s != Graphics_GetRenderState(kSrcBlendAlpha) || d != Graphics_GetRenderState(kDestBlendAlpha)) return;
    if (s == 5 && d == 6) result = RValue_Real(0.0);
    else if (s == 5 && d == 2) result = RValue_Real(1.0);
    else if (s == 5 && d == 4) result = RValue_Real(2.0);
    else if (s == 1 && d == 4) result = RValue_Real(3.0);
}

void F_GetBlendModeExt(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_Real(-1.0);
    if (argc != 0) {
        Report("gpu_get_blendmode_ext() - shouldn't take any arguments");
        return;
    }
    // The order is source then destination, so the array can be given back to
    // gpu_set_blendmode_ext as it is.
    Array_CreateFromReals(&result, {double(Graphics_GetRenderState(kSrcBlend)), double(Graphics_GetRenderState(kDestBlend))});
}

void F_GetBlendModeExtSepAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_Real(-1.0);
    if (argc != 0) {
        Report("gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments");
        return;
    }
    // This is the order the four-factor setter reads, so the array restores the factors. The
    // separate flag isn't in it, and giving the array back sets that flag to 1.
    Array_CreateFromReals(&result, {double(Graphics_GetRenderState(kSrcBlend)), double(Graphics_GetRenderState(kDestBlend)),
                                    double(Graphics_GetRenderState(kSrcBlendAlpha)),
                                    double(Graphics_GetRenderState(kDestBlendAlpha))});
}

void F_GetColourWriteEnable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_Real(0.0);
    if (argc != 0) {
        Report("gpu_get_colorwriteenable_r() - shouldn't take any arguments");
        return;
    }
    // Undoes the packing of the setter: a mask of 13 gives 1, 0, 1, 1 in argument order.
    const uint32_t m = Graphics_GetRenderState(kColourWriteEnable);
    Array_CreateFromReals(&result, {double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double((m >> 3) & 1)});
}

// Takes no count check.
void F_GetFog(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The values stand in the order F_SetFog takes them. The range is turned from bits to numbers
    // first; the raw word for 1.0 would read as 1065353216.
    Array_CreateFromReals(&result, {Graphics_GetRenderState(kFogEnable) != 0 ? 1.0 : 0.0,
                                    double(Graphics_GetRenderState(kFogColour)),
                                    double(Float(Graphics_GetRenderState(kFogStart))),
                                    double(Float(Graphics_GetRenderState(kFogEnd)))});
}

enum class SamplerRead { Filter, Repeat, Unsigned, Float };
// The reading side of SamplerSetter. Its read kind must match how the setter stored the word, or
// the value comes back in the wrong form.
struct SamplerGetter {
    int32_t state;
    SamplerRead read;
    double fallback;  // the result before anything is read
    const char* plainMessage;
    const char* extMessage;
};

// Reads one state per setting. For filter and repeat that is the first of the pair, so a second
// state that differs, as gpu_set_state can make it, doesn't show.
double ReadSampler(const SamplerGetter& g, int32_t sampler)
{
    const uint32_t word = Graphics_GetSamplerState(sampler, g.state);
    switch (g.read) {
    // Just the word 1 counts as filtered; a 2 stored through gpu_set_state would read as 0.
    case SamplerRead::Filter: return word == 1 ? 1.0 : 0.0;
    // The setter stores 0 for repeat, so 0 reads as true and other words as false.
    case SamplerRead::Repeat: return word == 0 ? 1.0 : 0.0;
    case SamplerRead::Float: return Float(word);
    case SamplerRead::Unsigned: break;
    }
    return word;
}

// Answers for stage 0 alone. After one of the per-stage setters, the other stages may hold
// something else.
template <const SamplerGetter& G>
void GetSampler0(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result = RValue_Real(G.fallback);
    if (argc != 0) {
        Report(G.plainMessage);
        return;
    }
    result = RValue_Real(ReadSampler(G, 0));
}

// gpu_get_tex_max_aniso is registered with one argument more than it takes;
// the count it checks is what the call passed.
template <const SamplerGetter& G>
void GetSamplerExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The fallback is also the answer for a stage out of range, as nothing is reported for that.
    result = RValue_Real(G.fallback);
    if (argc != 1) {
        Report(G.extMessage);
        return;
    }
    const int32_t stage = Arg_GetInt32(args, 0);
    // Stage 8 or -1 thus gives 0 for the filter and -1 for the mip bias, although both are also
    // values a real stage can give.
    if (stage < 0 || stage >= kSamplerCount) return;
    result = RValue_Real(ReadSampler(G, stage));
}

// Filter and repeat fall back to 0, which reads as off; the other sampler getters fall back to -1.
constexpr SamplerGetter kGetTexFilter{kMagFilter, SamplerRead::Filter, 0.0,
                                      "gpu_get_texfilter() - shouldn't take any arguments",
                                      "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"};
constexpr SamplerGetter kGetTexRepeat{kAddressU, SamplerRead::Repeat, 0.0,
                                      "gpu_get_texrepeat() - shouldn't take any arguments",
                                      "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"};
constexpr SamplerGetter kGetTexMipFilter{kMipFilter, SamplerRead::Unsigned, -1.0,
                                         "gpu_get_texmipfilter() - shouldn't take any arguments",
                                         "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"};
// A bias may really be -1, so for this getter the fallback can't be told from a stored value.
constexpr SamplerGetter kGetTexMipBias{kMipBias, SamplerRead::Float, -1.0,
                                       "gpu_get_texmipbias() - shouldn't take any parameters",
                                       "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetter kGetTexMinMip{kMinMip, SamplerRead::Float, -1.0,
                                      "gpu_get_texminmip() - shouldn't take any parameters",
                                      "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetter kGetTexMaxMip{kMaxMip, SamplerRead::Float, -1.0,
                                      "gpu_get_texmaxmip() - shouldn't take any parameters",
                                      "gpu_get_texmaxmip_ext() - should take stage index"};
constexpr SamplerGetter kGetTexMaxAniso{kMaxAniso, SamplerRead::Unsigned, -1.0,
                                        "gpu_get_texmaxaniso() - shouldn't take any parameters",
                                        "gpu_get_texmaxaniso_ext() - should take stage index"};
constexpr SamplerGetter kGetTexMipEnable{kMipEnable, SamplerRead::Unsigned, -1.0,
                                         "gpu_get_texmipenable() - shouldn't take any parameters",
                                         "gpu_get_texmipenable_ext() - should take stage index"};

// ---- The state stack and maps ----------------------------------------

void F_PushState(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The argument count isn't checked and the result is 0 whatever happens. The stack belongs to
    // the cache, not to this code.
    Graphics_PushState();
    result = RValue_Real(0.0);
}

void F_PopState(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Graphics_PopState();
    result = RValue_Real(0.0);
}

// Gives the number a map holds for a state. ApplyEntry makes the reverse change by the same
// isFloat flag, so a saved map gives back the same words.
double StateValue(uint32_t word, bool isFloat) { return isFloat ? double(Float(word)) : double(word); }

void F_GetState(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Held from creating the map to the last entry, so that no other user of this lock sees the
    // map half filled.
    DS_AutoMutex lock;
    const int32_t index = DsMap_CreateFromPairs(0, nullptr);
    CDS_Map* map = DsMap_Get(index);
    if (map != nullptr) {
        // The key tables decide what is saved, and ApplyEntry walks the same tables, so a state
        // added there is both saved and restored.
        for (const Graphics_StateKey& k : Graphics_RenderStateKeys)
            map->AddText(k.key, StateValue(Graphics_GetRenderState(k.id), k.isFloat), nullptr);
        char key[255];
        for (const Graphics_StateKey& k : Graphics_SamplerStateKeys)
            for (int32_t s = 0; s < kSamplerCount; ++s) {
                // Each sampler state becomes one entry per stage, its key text followed directly
                // by the stage number; ApplyEntry relies on this form. The one buffer is used
                // again for each key.
                std::snprintf(key, sizeof key, "%s%d", k.key, s);
                map->AddText(key, StateValue(Graphics_GetSamplerState(s, k.id), k.isFloat), nullptr);
            }
    }
    // The index goes to the script and nothing here destroys the map, so the script must do so
    // when it is done.
    result = RValue_Real(index);
}

// A map value for an int sampler state: numbers and bools truncated,
// strings and objects converted to a number first, int32 and int64 by
// their low 32 bits; other kinds end the game.
uint32_t SamplerInt(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        // A bool's value is put into a fresh number first, so numbers and bools take the same
        // conversion.
        RValue copy = RValue_Real(v->val);
        return static_cast<uint32_t>(Arg_GetInt32(&copy, 0));
    }
    case VALUE_INT32: return static_cast<uint32_t>(v->v32);
    // The narrowing drops the high half: 4294967297 becomes 1.
    case VALUE_INT64: return static_cast<uint32_t>(v->v64);
    case VALUE_STRING:
    case VALUE_OBJECT: {
        RValue number = RValue_Real(0.0);
        // A conversion that fails counts as 0, so such an entry still writes its state.
        if (F_JS_ToNumber(&number, v) != 0) number = RValue_Real(0.0);
        return static_cast<uint32_t>(Arg_GetInt32(&number, 0));
    }
    default:
        ZVError("%s argument %d incorrect type (%s) expecting a Number (ZVKI32)", "gpu_set_state", 1,
                RValue_KindName(v));
        return 0;
    }
}

// Applies one map entry: the key picks the state, first among the render states and then among the
// sampler states. Keys that match neither are passed over in silence, so a map may hold other data
// as well.
void ApplyEntry(const CDS_MapElement& e)
{
    // Keys that are not text name nothing.
    if (RValue_Kind(&e.m_key) != VALUE_STRING || e.m_key.pRefString == nullptr) return;
    const char* key = e.m_key.pRefString->Text();
    if (key == nullptr) return;
    const RValue* value = &e.m_value;
    for (const Graphics_StateKey& k : Graphics_RenderStateKeys) {
        // Render state keys must match in full, unlike the sampler keys below, which carry a stage
        // number at the end.
        if (std::strcmp(key, k.key) != 0) continue;
        if (k.isFloat) {
            Graphics_SetRenderState(k.id, Bits(NumberAsFloat(value, "gpu_set_state", 1)));
        } else {
            // The entry is const and Arg_GetInt32 takes a changeable argument list, so it is given
            // a copy.
            RValue copy = *value;
            Graphics_SetRenderState(k.id, static_cast<uint32_t>(Arg_GetInt32(&copy, 0)));
        }
        return;
    }
    for (const Graphics_StateKey& k : Graphics_SamplerStateKeys) {
        // The length serves twice: to compare the start of the key and to find where the stage
        // number begins. The first table key that matches the start wins, so no sampler key may be
        // the beginning of a later one.
        const size_t n = std::strlen(k.key);
        if (std::strncmp(key, k.key, n) != 0) continue;
        // A sampler number outside the eight stages names nothing.
        const long sampler = std::strtol(key + n, nullptr, 10);
        if (sampler < 0 || sampler >= kSamplerCount) return;
        // The value is converted after the stage check, so a value of the wrong kind under an
        // unknown stage is skipped and doesn't end the game.
        const uint32_t word = k.isFloat ? Bits(NumberAsFloat(value, "gpu_set_state", 1)) : SamplerInt(value);
        Graphics_SetSamplerState(static_cast<int32_t>(sampler), k.id, word);
        return;
    }
}

// Restores states from a map such as gpu_get_state makes. States without an entry keep their
// present value, so a map with one key changes one state.
void F_SetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This stays -1 on success too; a bad count or index shows through the report.
    result = RValue_Real(-1.0);
    if (argc != 1) {
        Report("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    // Taken before the lookup and held through the walk, so that the map isn't changed or
    // destroyed under the pointer by another holder of this lock.
    DS_AutoMutex lock;
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) {
        Report("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Entries are applied one by one in the map's own order, with no undo: when a bad value ends
    // the walk, the entries before it have taken effect.
    map->ForEach([](const CDS_MapElement* e) { ApplyEntry(*e); });
}

} // namespace

// A count of -1 marks the setters that accept either separate values or one array; they check the
// count themselves through ValuesOrArray. Names with two spellings share a function, so their
// reports show a single spelling. The array size comes from the header's constant, which must
// change with the rows: too small won't compile, and too large leaves empty rows at the end.
const BuiltinRow kGpuStateRows[kGpuStateRowCount] = {
    {"gpu_set_blendenable", SetOne<kSetBlendEnable>, 1},
    {"gpu_set_ztestenable", SetOne<kSetZTestEnable>, 1},
    {"gpu_set_zfunc", SetOne<kSetZFunc>, 1},
    {"gpu_set_zwriteenable", SetOne<kSetZWriteEnable>, 1},
    {"gpu_set_fog", F_SetFog, -1},
    {"gpu_set_cullmode", SetOne<kSetCullMode>, 1},
    {"gpu_set_blendmode", F_SetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_SetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, -1},
    {"gpu_set_colorwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_SetColourWriteEnable, -1},
    {"gpu_set_alphatestenable", SetOne<kSetAlphaTestEnable>, 1},
    {"gpu_set_alphatestref", SetOne<kSetAlphaTestRef>, 1},
    {"gpu_set_alphatestfunc", SetOne<kSetAlphaTestFunc>, 1},
    {"gpu_set_texfilter", SetSamplerAll<kTexFilter>, 1},
    {"gpu_set_texfilter_ext", SetSamplerOne<kTexFilter>, 2},
    {"gpu_set_texrepeat", SetSamplerAll<kTexRepeat>, 1},
    {"gpu_set_texrepeat_ext", SetSamplerOne<kTexRepeat>, 2},
    {"gpu_set_tex_filter", SetSamplerAll<kTexFilter>, 1},
    {"gpu_set_tex_filter_ext", SetSamplerOne<kTexFilter>, 2},
    {"gpu_set_tex_repeat", SetSamplerAll<kTexRepeat>, 1},
    {"gpu_set_tex_repeat_ext", SetSamplerOne<kTexRepeat>, 2},
    {"gpu_set_tex_mip_filter", SetSamplerAll<kTexMipFilter>, 1},
    {"gpu_set_tex_mip_filter_ext", SetSamplerOne<kTexMipFilter>, 2},
    {"gpu_set_tex_mip_bias", SetSamplerAll<kTexMipBias>, 1},
    {"gpu_set_tex_mip_bias_ext", SetSamplerOne<kTexMipBias>, 2},
    {"gpu_set_tex_min_mip", SetSamplerAll<kTexMinMip>, 1},
    {"gpu_set_tex_min_mip_ext", SetSamplerOne<kTexMinMip>, 2},
    {"gpu_set_tex_max_mip", SetSamplerAll<kTexMaxMip>, 1},
    {"gpu_set_tex_max_mip_ext", SetSamplerOne<kTexMaxMip>, 2},
    {"gpu_set_tex_max_aniso", SetSamplerAll<kTexMaxAniso>, 1},
    {"gpu_set_tex_max_aniso_ext", SetSamplerOne<kTexMaxAniso>, 2},
    {"gpu_set_tex_mip_enable", SetSamplerAll<kTexMipEnable>, 1},
    {"gpu_set_tex_mip_enable_ext", SetSamplerOne<kTexMipEnable>, 2},
    {"gpu_get_blendenable", GetState<kGetBlendEnable>, 0},
    {"gpu_get_ztestenable", GetState<kGetZTestEnable>, 0},
    {"gpu_get_zfunc", GetState<kGetZFunc>, 0},
    {"gpu_get_zwriteenable", GetState<kGetZWriteEnable>, 0},
    {"gpu_get_fog", F_GetFog, 0},
    {"gpu_get_cullmode", GetState<kGetCullMode>, 0},
    {"gpu_get_blendmode", F_GetBlendMode, 0},
    {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0},
    {"gpu_get_blendmode_src", GetState<kGetSrc>, 0},
    {"gpu_get_blendmode_dest", GetState<kGetDest>, 0},
    {"gpu_get_blendmode_srcalpha", GetState<kGetSrcAlpha>, 0},
    {"gpu_get_blendmode_destalpha", GetState<kGetDestAlpha>, 0},
    {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0},
    {"gpu_get_alphatestenable", GetState<kGetAlphaTestEnable>, 0},
    {"gpu_get_alphatestref", GetState<kGetAlphaTestRef>, 0},
    {"gpu_get_alphatestfunc", GetState<kGetAlphaTestFunc>, 0},
    {"gpu_get_texfilter", GetSampler0<kGetTexFilter>, 0},
    {"gpu_get_texfilter_ext", GetSamplerExt<kGetTexFilter>, 1},
    {"gpu_get_texrepeat", GetSampler0<kGetTexRepeat>, 0},
    {"gpu_get_texrepeat_ext", GetSamplerExt<kGetTexRepeat>, 1},
    {"gpu_get_tex_filter", GetSampler0<kGetTexFilter>, 0},
    {"gpu_get_tex_filter_ext", GetSamplerExt<kGetTexFilter>, 1},
    {"gpu_get_tex_repeat", GetSampler0<kGetTexRepeat>, 0},
    {"gpu_get_tex_repeat_ext", GetSamplerExt<kGetTexRepeat>, 1},
    {"gpu_get_tex_mip_filter", GetSampler0<kGetTexMipFilter>, 0},
    {"gpu_get_tex_mip_filter_ext", GetSamplerExt<kGetTexMipFilter>, 1},
    {"gpu_get_tex_mip_bias", GetSampler0<kGetTexMipBias>, 0},
    {"gpu_get_tex_mip_bias_ext", GetSamplerExt<kGetTexMipBias>, 1},
    {"gpu_get_tex_min_mip", GetSampler0<kGetTexMinMip>, 0},
    {"gpu_get_tex_min_mip_ext", GetSamplerExt<kGetTexMinMip>, 1},
    {"gpu_get_tex_max_mip", GetSampler0<kGetTexMaxMip>, 0},
    {"gpu_get_tex_max_mip_ext", GetSamplerExt<kGetTexMaxMip>, 1},
    {"gpu_get_tex_max_aniso", GetSampler0<kGetTexMaxAniso>, 1},
    {"gpu_get_tex_max_aniso_ext", GetSamplerExt<kGetTexMaxAniso>, 2},
    {"gpu_get_tex_mip_enable", GetSampler0<kGetTexMipEnable>, 0},
    {"gpu_get_tex_mip_enable_ext", GetSamplerExt<kGetTexMipEnable>, 1},
    {"gpu_push_state", F_PushState, 0},
    {"gpu_pop_state", F_PopState, 0},
    {"gpu_get_state", F_GetState, 0},
    {"gpu_set_state", F_SetState, 1},
};
