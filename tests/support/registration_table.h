#pragma once
// Checks a builtin family's registration against its table: rows of
// "name argument-count flag", in registration order.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "runner/foundation/builtin_registry.h"

// The registry holds exactly the table's rows, in order, and the table has
// `rows` of them.
inline void ExpectRegisteredInOrder(const char* table, int32_t rows)
{
    std::istringstream in(table);
    std::string name;
    int32_t count = 0, flag = 0, i = 0;
    while (in >> name >> count >> flag) {
        SCOPED_TRACE(name);
        ASSERT_LT(i, Builtin_Count);
        EXPECT_STREQ(Builtin_Table[i].Name(), name.c_str());
        EXPECT_EQ(Builtin_Table[i].argumentCount, count);
        EXPECT_EQ(Builtin_Table[i].flag, flag != 0);
        ++i;
    }
    EXPECT_EQ(i, rows);
    EXPECT_EQ(Builtin_Count, rows);
}

// The function registered under a name (null when none is).
inline TRoutine RegisteredFunction(const char* name)
{
    int32_t id = -1;
    return Code_Function_Find(name, &id) ? Builtin_Table[id].function : nullptr;
}
