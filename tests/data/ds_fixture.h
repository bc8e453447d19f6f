#pragma once
// The ds_map and ds_list builtins as the registry holds them, called with
// values made here; the reported errors are read from the debug console.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runner/gamefile/startup_settings.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_compare.h"
#include "runner/data/ds_list.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/builtin_registry.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "tests/support/console_capture.h"

// The fixture and its values, in a namespace of their own: other fixtures
// name their helpers alike, and test files may be compiled together.
namespace ds_fixture {

// A value that owns its string, for building argument lists.
class Val {
public:
    Val(double d) : m_v(RValue_Real(d)) {}
    Val(int d) : m_v(RValue_Real(d)) {}
    Val(const char* text) : m_v(RValue_Undefined()) { ZVCreateString(&m_v, text); }
    Val(const RValue& v) : m_v(RValue_Unset()) { RValue_Copy(&m_v, &v); }
    Val(const Val& o) : m_v(RValue_Unset()) { RValue_Copy(&m_v, &o.m_v); }
    Val& operator=(const Val&) = delete;
    ~Val() { RValue_Release(&m_v); }
    const RValue& get() const { return m_v; }
    RValue* ptr() { return &m_v; }

private:
    RValue m_v;
};

inline Val Int32(int32_t i) { return Val(RValue_Int32(i)); }
inline Val Int64(int64_t i) { return Val(RValue_Int64(i)); }
inline Val Undefined() { return Val(RValue_Undefined()); }

class DsBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameChangedFlag = true;
        HeadlessFlag = true;
        Error_Reset();
        Code_Function_FreeAll();
        InitDSFunctions();
    }
    void TearDown() override
    {
        GameChangedFlag = false;
        HeadlessFlag = false;
        Error_Reset();
        ErrorFlag = false;
    }

    // Calls the builtin as the interpreter does: the result preset to the
    // number 0, the arguments the caller's.
    Val Call(const char* name, std::initializer_list<Val> args)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<RValue> values;
        for (const Val& a : args) {
            RValue v = RValue_Unset();
            RValue_Copy(&v, &a.get());
            values.push_back(v);
        }
        RValue result = RValue_Real(0);
        EXPECT_TRUE(Builtin_Call(id, result, nullptr, nullptr, static_cast<int>(values.size()), values.data()))
            << name;
        for (RValue& v : values) RValue_Release(&v);
        Val out(result);
        RValue_Release(&result);
        return out;
    }
    double Real(const char* name, std::initializer_list<Val> args)
    {
        Val v = Call(name, args);
        EXPECT_EQ(RValue_Kind(&v.get()), static_cast<uint32_t>(VALUE_REAL)) << name;
        return v.get().val;
    }
    std::string Text(const char* name, std::initializer_list<Val> args)
    {
        Val v = Call(name, args);
        EXPECT_EQ(v.get().kind, static_cast<uint32_t>(VALUE_STRING)) << name;
        const RefString* r = v.get().pRefString;
        return r != nullptr && r->m_thing != nullptr ? r->m_thing : "";
    }

    int32_t NewList() { return static_cast<int32_t>(Real("ds_list_create", {})); }
    int32_t NewMap() { return static_cast<int32_t>(Real("ds_map_create", {})); }

    bool Reported(const std::string& text) const { return console.Text().find(text) != std::string::npos; }
    size_t ReportCount(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& l : console.Lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

    ConsoleCapture console;
};

inline bool IsUndefined(const Val& v) { return v.get().kind == VALUE_UNDEFINED; }
inline bool IsText(const Val& v, const char* text)
{
    return v.get().kind == VALUE_STRING && v.get().pRefString != nullptr &&
           std::strcmp(v.get().pRefString->m_thing, text) == 0;
}
inline bool IsNumber(const Val& v, double d) { return v.get().kind == VALUE_REAL && v.get().val == d; }

} // namespace ds_fixture
