/*
 * Checks appending to a growing buffer described by a start pointer, a cursor and a capacity, all
 * of which the append updates through their addresses.
 */
#include "runner/foundation/str_buf.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/foundation/memory_manager.h"

namespace str_buf_test {

namespace {

TEST(StrBuf, GrowsToTheNeedPlusOneOrTwiceItsCapacity)
{
    char* start = static_cast<char*>(MemoryManager::Alloc(16, true));
    char* cursor = start;
    int capacity = 16;
    const std::string forty(40, 'x');
    EXPECT_EQ(StrBuf_Append(&cursor, &start, &capacity, forty.c_str()), 40);
    // Forty characters and the NUL need 41 bytes; one more makes 42, which beats twice the old
    // capacity, 32.
    EXPECT_EQ(capacity, 42);
    EXPECT_EQ(cursor - start, 40);
    EXPECT_EQ(*cursor, '\0');

    EXPECT_EQ(StrBuf_Append(&cursor, &start, &capacity, "y"), 1);
    EXPECT_EQ(capacity, 42) << "42 bytes hold 41 and the NUL";
    EXPECT_EQ(StrBuf_Append(&cursor, &start, &capacity, "z"), 1);
    EXPECT_EQ(capacity, 84) << "doubling beats the need";
    EXPECT_EQ(std::string(start), forty + "yz");
    EXPECT_EQ(StrBuf_Append(&cursor, &start, &capacity, nullptr), 0);
    // Growth may have moved the buffer, so the current start is freed and not the address first
    // allocated.
    MemoryManager::Free(start);
}

TEST(StrBuf, StartsFromNoBuffer)
{
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    StrBuf_Append(&cursor, &start, &capacity, "ab");
    // An empty append between two others must not disturb the cursor, or "cd" would land in the
    // wrong place.
    StrBuf_Append(&cursor, &start, &capacity, "");
    StrBuf_Append(&cursor, &start, &capacity, "cd");
    EXPECT_STREQ(start, "abcd");
    EXPECT_EQ(cursor, start + 4);
    MemoryManager::Free(start);
}

}  // namespace

} // namespace str_buf_test
