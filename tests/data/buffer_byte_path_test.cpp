// One-byte writes and reads at alignment 1 take a short path; a boolean
// takes the general one and stores the same byte for 0 and 1. Twin buffers,
// one written and read as u8 and the other as bool, through random seeks
// over the ends of fixed, wrap and grow buffers, must answer alike and end
// alike.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "runner/data/buffer.h"

namespace {

TEST(BufferBytePath, ShortPathAnswersAsTheGeneralOne)
{
    for (int32_t type : {eBuffer_Fixed, eBuffer_Wrap, eBuffer_Grow}) {
        for (uint32_t seed : {3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " seed " << seed);
            std::mt19937 random(seed);
            Buffer_Standard fast(7, type, 1), plain(7, type, 1);
            for (int step = 0; step < 3000; ++step) {
                SCOPED_TRACE(step);
                const int op = std::uniform_int_distribution<int>(0, 9)(random);
                if (op < 4) {
                    RValue value = RValue_Real(std::uniform_int_distribution<int>(0, 1)(random));
                    ASSERT_EQ(fast.Write(eBuffer_U8, &value), plain.Write(eBuffer_Bool, &value));
                } else if (op < 8) {
                    RValue a = RValue_Real(9), b = RValue_Real(9);
                    ASSERT_EQ(fast.Read(eBuffer_U8, &a), plain.Read(eBuffer_Bool, &b));
                    ASSERT_EQ(a.kind, b.kind);
                    if (a.kind == VALUE_INT32) ASSERT_EQ(a.v32, b.v32);
                    else ASSERT_EQ(a.val, b.val);
                } else {
                    // A grow buffer seeks from its start only: a write past
                    // its end doubles it, and seeks from the end would go on
                    // doubling it.
                    const int32_t base =
                        type == eBuffer_Grow ? eBuffer_SeekStart : std::uniform_int_distribution<int32_t>(0, 2)(random);
                    const int32_t offset = std::uniform_int_distribution<int32_t>(-3, 9)(random);
                    ASSERT_EQ(fast.Seek(base, offset), plain.Seek(base, offset));
                }
                ASSERT_EQ(fast.m_Size, plain.m_Size);
                ASSERT_EQ(fast.GetUsedSize(), plain.GetUsedSize());
                ASSERT_EQ(fast.Seek(eBuffer_SeekRelative, 0), plain.Seek(eBuffer_SeekRelative, 0));
                ASSERT_EQ(0, std::memcmp(fast.GetData(), plain.GetData(), static_cast<size_t>(fast.m_Size)));
            }
        }
    }
}

} // namespace
