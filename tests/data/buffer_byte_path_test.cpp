// One-byte writes and reads at alignment 1 take a short path; a boolean
// takes the typed path of the other types (or the general one over the ends)
// and stores the same byte for 0 and 1. Twin buffers,
// one written and read as u8 and the other as bool, through random seeks
// over the ends of fixed, wrap and grow buffers, must answer alike and end
// alike. The typed paths of every other type are checked the same way
// against the general forms themselves.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "runner/data/buffer.h"
#include "runner/foundation/ref_string.h"

namespace buffer_byte_path_test {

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

namespace {

// Every data type at every alignment through the typed fast paths against
// the general forms: twin buffers, one through Write and Read and the other
// through WritePlain and ReadPlain, must answer alike, read alike and end
// alike through random writes, reads and seeks over the ends of fixed, wrap
// and grow buffers.
RValue RandomValue(std::mt19937& random)
{
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0: return RValue_Real(std::uniform_real_distribution<double>(-70000, 70000)(random));
    case 1: return RValue_Int32(static_cast<int32_t>(random()));
    case 2: return RValue_Int64((static_cast<int64_t>(random()) << 32) | random());
    case 3: return RValue_Bool(std::uniform_int_distribution<int>(0, 1)(random));
    default: return RValue_Real(std::uniform_int_distribution<int>(-300, 300)(random));
    }
}

void ExpectSameValue(const RValue& a, const RValue& b)
{
    ASSERT_EQ(a.kind, b.kind);
    if (RValue_Kind(&a) == VALUE_STRING) {
        ASSERT_STREQ(a.pRefString->Text(), b.pRefString->Text());
    } else {
        ASSERT_EQ(0, std::memcmp(&a.v64, &b.v64, 8));
    }
}

TEST(BufferTypedPath, FastPathsAnswerAsTheGeneralOnesForEveryTypeAndAlignment)
{
    for (int32_t kind : {eBuffer_Fixed, eBuffer_Wrap, eBuffer_Grow}) {
        for (int32_t alignment : {1, 2, 4, 8, 16}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " alignment " << alignment);
            std::mt19937 random(static_cast<uint32_t>(kind * 100 + alignment));
            Buffer_Standard fast(37, kind, alignment), plain(37, kind, alignment);
            for (int step = 0; step < 4000; ++step) {
                SCOPED_TRACE(step);
                const int op = std::uniform_int_distribution<int>(0, 9)(random);
                // Every type the scripts name, f16 and one unknown type.
                const int32_t type = std::uniform_int_distribution<int32_t>(1, 14)(random);
                if (op < 4) {
                    RValue value = RandomValue(random);
                    if (type == eBuffer_String || type == eBuffer_Text) ZVSetString(&value, "ab");
                    ASSERT_EQ(fast.Write(type, &value), plain.WritePlain(type, &value));
                    RValue_Release(&value);
                } else if (op < 8) {
                    RValue a = RValue_Real(9), b = RValue_Real(9);
                    ASSERT_EQ(fast.Read(type, &a), plain.ReadPlain(type, &b));
                    ExpectSameValue(a, b);
                    RValue_Release(&a);
                    RValue_Release(&b);
                } else {
                    // A grow buffer seeks from its start only (seeks from the
                    // end would go on doubling it).
                    const int32_t base =
                        kind == eBuffer_Grow ? eBuffer_SeekStart : std::uniform_int_distribution<int32_t>(0, 2)(random);
                    const int32_t offset = std::uniform_int_distribution<int32_t>(-9, 45)(random);
                    ASSERT_EQ(fast.Seek(base, offset), plain.Seek(base, offset));
                }
                ASSERT_EQ(fast.m_Size, plain.m_Size);
                ASSERT_EQ(fast.m_WrapPhase, plain.m_WrapPhase);
                ASSERT_EQ(fast.GetUsedSize(), plain.GetUsedSize());
                ASSERT_EQ(fast.m_Position, plain.m_Position);
                ASSERT_EQ(0, std::memcmp(fast.GetData(), plain.GetData(), static_cast<size_t>(fast.m_Size)));
            }
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace

} // namespace buffer_byte_path_test
