// The one-row array results that builtins of every subsystem give, and the
// text that drawing makes of any value.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/foundation/array_results.h"
#include "runner/foundation/text_from_value.h"
#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/foundation/rvalue_array.h"

namespace array_results_test {

namespace {

// The count of 1 shows that the result is the array's sole owner. The row returned lies inside
// that array, so it must be read before the value is released.
const RValueArrayRow& OnlyRow(const RValue& v)
{
    EXPECT_EQ(RValue_Kind(&v), VALUE_ARRAY);
    EXPECT_EQ(v.pArray->m_rowCount, 1);
    EXPECT_EQ(v.pArray->m_refCount, 1);
    return v.pArray->m_rows[0];
}

TEST(ArrayResults, NumbersMakeOneRow)
{
    RValue empty = RValue_Real(0);
    // No numbers still make an array with one row, of length 0.
    Array_CreateFromReals(&empty, std::span<const double>());
    EXPECT_EQ(OnlyRow(empty).m_length, 0);
    RValue_Release(&empty);

    std::vector<double> sixteen;
    // Runs from -2 to 5.5 in halves, which a double holds exactly, so the values can be compared
    // with EXPECT_EQ.
    for (int i = 0; i < 16; ++i) sixteen.push_back(i * 0.5 - 2);
    // A result that held a string lets it go.
    RValue result = RValue_Undefined();
    ZVCreateString(&result, "before");
    Array_CreateFromReals(&result, sixteen);
    const RValueArrayRow& row = OnlyRow(result);
    ASSERT_EQ(row.m_length, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(RValue_Kind(&row.m_values[i]), VALUE_REAL);
        EXPECT_EQ(row.m_values[i].val, sixteen[size_t(i)]);
    }
    // The array grows and is read as any script array is.
    const RValue extra = RValue_Real(7);
    // The last index is 15, so writing at 20 makes the row grow; reading 15 * 0.5 - 2 = 5.5
    // afterwards shows that the old values survived.
    Array_SetElement(&result, &extra, 20);
    RValue read = RValue_Undefined();
    EXPECT_TRUE(Array_GetElement(&read, &result, 15));
    EXPECT_EQ(read.val, 5.5);
    EXPECT_TRUE(Array_GetElement(&read, &result, 20));
    EXPECT_EQ(read.val, 7);
    RValue_Release(&result);
}

TEST(ArrayResults, TextsAreCopiesTheArrayOwns)
{
    char* text = ZVStrDup("left");
    // A text pointer that is not null makes the element a string; the 0 beside "left" does not
    // appear in the result.
    const RealOrText values[] = {{1.5, nullptr}, {0, text}, {-3, nullptr}};
    RValue result = RValue_Real(0);
    Array_CreateFromRealsOrTexts(&result, values);
    // Freed before the checks, so the array must hold its own copy rather than the caller's
    // pointer.
    MemoryManager::Free(text);
    const RValueArrayRow& row = OnlyRow(result);
    ASSERT_EQ(row.m_length, 3);
    EXPECT_EQ(RValue_Kind(&row.m_values[0]), VALUE_REAL);
    EXPECT_EQ(row.m_values[0].val, 1.5);
    ASSERT_EQ(RValue_Kind(&row.m_values[1]), VALUE_STRING);
    EXPECT_STREQ(row.m_values[1].pRefString->Text(), "left");
    EXPECT_EQ(row.m_values[1].pRefString->m_refCount, 1);
    // The size leaves out the terminating null: "left" is 4.
    EXPECT_EQ(row.m_values[1].pRefString->m_size, 4);
    EXPECT_EQ(row.m_values[2].val, -3);
    RValue_Release(&result);
}

// The caller of Text_FromValue owns the block it returns, so the text is copied out before the
// block goes back to MemoryManager. A null result becomes "(null)" and fails the comparison
// instead of reaching std::string.
std::string TextOf(const RValue& v)
{
    char* text = Text_FromValue(&v);
    std::string out = text != nullptr ? text : "(null)";
    MemoryManager::Free(text);
    return out;
}

TEST(TextFromValue, EveryKindHasATextForm)
{
    // Whole numbers print without decimals, others with two: 3.14159 gives 3.14.
    EXPECT_EQ(TextOf(RValue_Real(12)), "12");
    EXPECT_EQ(TextOf(RValue_Real(0.5)), "0.50");
    EXPECT_EQ(TextOf(RValue_Real(3.14159)), "3.14");
    EXPECT_EQ(TextOf(RValue_Undefined()), "undefined");
    RValue array = RValue_Real(0);
    Array_CreateFromReals(&array, {1, 2});
    // Each row's closing brace is followed by a comma, even the last one's.
    EXPECT_EQ(TextOf(array), "{ { 1,2 },  }");
    RValue_Release(&array);
    // Texts past the first block's size are whole.
    RValue longText = RValue_Undefined();
    const std::string many(3000, 'x');
    ZVCreateString(&longText, many.c_str());
    EXPECT_EQ(TextOf(longText), many);
    RValue_Release(&longText);
}

} // namespace

} // namespace array_results_test
