/*
 * Exercises fixed, grow, wrap and fast byte buffers by writing, seeking and reading, then
 * comparing the stored bytes, the position and the answer codes. Numbers and texts go in through
 * small helpers that build an RValue, and come back through others that turn a result into
 * something comparable. Successive calls on one buffer share its position, so their order matters,
 * and a seek usually stands between writing and reading. On a wrap buffer the phase is shared as
 * well and decides where the next aligned value starts.
 */
#include "runner/data/buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/foundation/memory_manager.h"
#include "runner/foundation/ref_string.h"

namespace buffer_test {

namespace {

// The fast kind has a class of its own whose constructor takes no type, so it is picked here; the
// other types share one class and pass their type on.
std::unique_ptr<IBuffer> Make(int32_t size, int32_t type, int32_t alignment)
{
    if (type == eBuffer_Fast) return std::make_unique<Buffer_Fast>(size, alignment);
    return std::make_unique<Buffer_Standard>(size, type, alignment);
}

// The number travels as a real, so converting it to the stored type is left to the buffer. A real
// holds no reference, so nothing has to be released afterwards.
int32_t Write(IBuffer& b, int32_t type, double number)
{
    RValue v = RValue_Real(number);
    return b.Write(type, &v);
}

// The result is kept before the string is released, so a refused write gives its reference back
// too.
int32_t WriteText(IBuffer& b, int32_t type, const char* text)
{
    RValue v{};
    ZVCreateString(&v, text);
    const int32_t result = b.Write(type, &v);
    RValue_Release(&v);
    return result;
}

// Copies up to m_Size, not m_UsedSize, so the zero tail that growth adds shows up in the
// comparisons.
std::vector<uint8_t> Bytes(const IBuffer& b)
{
    return std::vector<uint8_t>(b.m_pData, b.m_pData + b.m_Size);
}

// Anything but a string with a body gives a marker text, so a wrong kind fails the comparison
// instead of following a null pointer.
std::string Text(const RValue& v)
{
    return RValue_Kind(&v) == VALUE_STRING && v.pRefString != nullptr ? v.pRefString->Text() : "<not a text>";
}

// A value read back: its kind and its number.
struct Got {
    uint32_t kind;
    double number;
};
// The kind is returned beside the number because an int32 44 and a real 44 would otherwise compare
// equal. A 64-bit value is exact as a double only up to 2^53, which the values used here stay
// below.
Got Number(const RValue& v)
{
    switch (RValue_Kind(&v)) {
    case VALUE_INT32: return {VALUE_INT32, static_cast<double>(v.v32)};
    case VALUE_INT64: return {VALUE_INT64, static_cast<double>(v.v64)};
    default: return {RValue_Kind(&v), v.val};
    }
}

TEST(BufferTypes, SizesOfTheDataTypes)
{
    // The index is the type number. Types without a fixed width answer 0, and so do the numbers 0
    // and 14 at the two ends of the loop.
    const int32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
    for (int32_t type = 0; type < 15; ++type) EXPECT_EQ(BufferTypeSize(type), sizes[type]) << type;
}

TEST(BufferTypes, AlignmentsBecomePowersOfTwo)
{
    // Each pair is the alignment asked for and the one kept: 3 rounds up to 4 and 513 to 1024, 0
    // becomes 1, and 5000 is capped at 1024.
    const int32_t cases[][2] = {{0, 1}, {1, 1},     {3, 4},       {100, 128}, {511, 512},
                                {512, 512}, {513, 1024}, {1024, 1024}, {5000, 1024}};
    for (const auto& c : cases) {
        Buffer_Standard b(16, eBuffer_Fixed, c[0]);
        EXPECT_EQ(b.m_Alignment, c[1]) << c[0];
        // The memory itself must start on a multiple of the alignment, otherwise an aligned
        // position would not be an aligned address.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % static_cast<uintptr_t>(c[1]), 0u) << c[0];
    }
}

TEST(BufferTypes, ANewBufferIsZeroedAndAllOfItCountsAsUsed)
{
    // A size of 10 is kept as it is, although it is no multiple of the alignment 4.
    Buffer_Standard b(10, eBuffer_Grow, 4);
    EXPECT_EQ(b.m_UsedSize, 10);
    EXPECT_EQ(b.m_Position, 0);
    EXPECT_EQ(b.m_WrapPhase, 0);
    EXPECT_EQ(Bytes(b), std::vector<uint8_t>(10, 0));
}

TEST(BufferTypedAccess, WritesAtTheEndOfEachBufferType)
{
    // A fixed buffer of 4 takes one u32; the next write of any type fails
    // and leaves the position.
    Buffer_Standard fixed(4, eBuffer_Fixed, 1);
    EXPECT_EQ(Write(fixed, eBuffer_U32, 7), 0);
    for (int32_t type : {eBuffer_U8, eBuffer_U32, eBuffer_F64}) EXPECT_EQ(Write(fixed, type, 1), -2);
    // Even a one-letter text is refused with the same -2 as the numbers.
    EXPECT_EQ(WriteText(fixed, eBuffer_String, "a"), -2);
    EXPECT_EQ(fixed.m_Position, 4);

    // A grow buffer doubles, from one byte when it is empty.
    Buffer_Standard grown(0, eBuffer_Grow, 1);
    // The size runs 0, 1, 2, 4, 8: the fifth byte finds 4 full and doubles it. The used size
    // follows the bytes written and stays at 5.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Write(grown, eBuffer_U8, i + 1), 0);
    EXPECT_EQ(grown.m_Size, 8);
    EXPECT_EQ(grown.m_UsedSize, 5);
    EXPECT_EQ(Bytes(grown), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

    // A fixed value that does not fit writes nothing.
    Buffer_Standard three(3, eBuffer_Fixed, 1);
    // Four bytes are needed and three exist. A typed value is stored whole or not at all, unlike
    // WriteBytes, which clips.
    EXPECT_EQ(Write(three, eBuffer_U32, 0x01020304), -2);
    EXPECT_EQ(Bytes(three), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(three.m_Position, 0);
}

TEST(BufferTypedAccess, AGrowBufferOfFourAndAlignmentOneTakesFiveBytes)
{
    Buffer_Standard b(4, eBuffer_Grow, 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Write(b, eBuffer_U8, 9), 0);
    EXPECT_EQ(b.m_Size, 8);
    EXPECT_EQ(b.m_UsedSize, 5);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{9, 9, 9, 9, 9, 0, 0, 0}));
}

TEST(BufferTypedAccess, AWrapBufferCarriesAValueAcrossItsEndAndKeepsThePhase)
{
    // The second u32 starts at 4, puts 5 and 6 in the last two bytes and 7 and 8 in bytes 0 and 1.
    // Going round once adds the size to the phase, modulo the alignment: 6 mod 4 = 2.
    Buffer_Standard b(6, eBuffer_Wrap, 4);
    ASSERT_EQ(Write(b, eBuffer_U32, 0x04030201), 0);
    ASSERT_EQ(Write(b, eBuffer_U32, 0x08070605), 0);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{7, 8, 3, 4, 5, 6}));
    EXPECT_EQ(b.m_Position, 2);
    EXPECT_EQ(b.m_WrapPhase, 2);
    // Stream offset 8 is aligned: the next value starts at position 2.
    ASSERT_EQ(Write(b, eBuffer_U16, 0x0A09), 0);
    // Position 2 plus phase 2 is 4, a multiple of the alignment, so no padding is added. Without
    // the phase, position 2 would be moved up to 4 and bytes 2 and 3 would stay as they were.
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{7, 8, 9, 10, 5, 6}));
    EXPECT_EQ(b.m_Position, 4);

    // Reading wraps the same way.
    b.Seek(eBuffer_SeekStart, 4);
    // The seek from the start has to drop the old phase of 2. With it, 4 + 2 = 6 would count as
    // unaligned and the read would not begin at byte 4.
    RValue r = RValue_Real(0);
    ASSERT_EQ(b.Read(eBuffer_U32, &r), 0);
    EXPECT_EQ(Number(r).number, 0x08070605);
    EXPECT_EQ(b.m_Position, 2);
    EXPECT_EQ(b.m_WrapPhase, 2);
}

TEST(BufferTypedAccess, ValuesReadBackWithTheirKinds)
{
    struct Case {
        int32_t type;
        double written;
        std::vector<uint8_t> bytes;
        uint32_t kind;
        double read;
    };
    // Numbers are reduced to the width of the type, so 300 as u8 is 300 - 256 = 44, and bytes are
    // stored lowest first, so 258 becomes 2, 1. A bool is not truncated: 0.7 is stored as 1. A u32
    // comes back as int64 because 4294967295 does not fit an int32.
    const Case cases[] = {
        {eBuffer_U8, 300, {44}, VALUE_INT32, 44},
        {eBuffer_S8, -2, {0xFE}, VALUE_INT32, -2},
        {eBuffer_U16, 65535, {0xFF, 0xFF}, VALUE_INT32, 65535},
        {eBuffer_S16, -1, {0xFF, 0xFF}, VALUE_INT32, -1},
        {eBuffer_U32, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}, VALUE_INT64, 4294967295.0},
        {eBuffer_S32, -1, {0xFF, 0xFF, 0xFF, 0xFF}, VALUE_INT32, -1},
        {eBuffer_F32, 1.5, {0, 0, 0xC0, 0x3F}, VALUE_REAL, 1.5},
        {eBuffer_F64, -2, {0, 0, 0, 0, 0, 0, 0, 0xC0}, VALUE_REAL, -2},
        {eBuffer_Bool, 0.7, {1}, VALUE_INT32, 1},
        {eBuffer_U64, 258, {2, 1, 0, 0, 0, 0, 0, 0}, VALUE_INT64, 258},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The buffer is exactly as large as the expected bytes, so a value encoded too wide would
        // fail the write.
        Buffer_Standard b(static_cast<int32_t>(c.bytes.size()), eBuffer_Fixed, 1);
        ASSERT_EQ(Write(b, c.type, c.written), 0);
        EXPECT_EQ(Bytes(b), c.bytes);
        b.Seek(eBuffer_SeekStart, 0);
        // No case reads back 99, so a Read that leaves its result alone is noticed.
        RValue r = RValue_Real(99);
        ASSERT_EQ(b.Read(c.type, &r), 0);
        EXPECT_EQ(Number(r).kind, c.kind);
        EXPECT_EQ(Number(r).number, c.read);
    }
    // The same four bytes FF FF FF FF as u32 and as s32.
    Buffer_Standard b(4, eBuffer_Fixed, 1);
    // The bytes are set directly, so only the reading side decides between 4294967295 and -1.
    std::memset(b.m_pData, 0xFF, 4);
    RValue r = RValue_Real(0);
    ASSERT_EQ(b.Read(eBuffer_U32, &r), 0);
    EXPECT_EQ(RValue_Kind(&r), VALUE_INT64);
    EXPECT_EQ(r.v64, 4294967295);
    b.Seek(eBuffer_SeekStart, 0);
    ASSERT_EQ(b.Read(eBuffer_S32, &r), 0);
    EXPECT_EQ(RValue_Kind(&r), VALUE_INT32);
    EXPECT_EQ(r.v32, -1);
}

TEST(BufferTypedAccess, TextsWithAndWithoutTheirZeroByte)
{
    // The string takes bytes 0 to 2 with its zero, the text only bytes 3 and 4, which gives
    // position 5. The zero behind the second "ab" is merely the untouched rest of the buffer.
    Buffer_Standard b(8, eBuffer_Fixed, 1);
    ASSERT_EQ(WriteText(b, eBuffer_String, "ab"), 0);
    ASSERT_EQ(WriteText(b, eBuffer_Text, "ab"), 0);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 0, 'a', 'b', 0, 0, 0}));
    EXPECT_EQ(b.m_Position, 5);
    for (int32_t type : {eBuffer_String, eBuffer_Text}) {
        // Both types read alike: up to the zero at byte 2 and then past it, to 3. The string read
        // belongs to the caller, hence the release in each round.
        b.Seek(eBuffer_SeekStart, 0);
        RValue r = RValue_Real(0);
        ASSERT_EQ(b.Read(type, &r), 0);
        EXPECT_EQ(Text(r), "ab");
        EXPECT_EQ(b.m_Position, 3);
        RValue_Release(&r);
    }
    // A text runs to the used size when no zero byte ends it, and the
    // position goes one past that end.
    Buffer_Standard full(3, eBuffer_Fixed, 1);
    std::memcpy(full.m_pData, "xyz", 3);
    RValue r = RValue_Real(0);
    ASSERT_EQ(full.Read(eBuffer_String, &r), 0);
    EXPECT_EQ(Text(r), "xyz");
    // The position is now larger than the size of 3, so code that uses it as an index must check
    // it first.
    EXPECT_EQ(full.m_Position, 4);
    RValue_Release(&r);
}

TEST(BufferTypedAccess, FailuresAnswerWithTheirCodes)
{
    // Read past the end of a fixed buffer: the real -3 and -1, position kept
    // at the aligned value.
    Buffer_Standard b(6, eBuffer_Fixed, 4);
    // Alignment moves position 1 up to 4 before the room is checked, and 4 + 4 is more than 6. The
    // padding stays although the read fails.
    b.Seek(eBuffer_SeekStart, 1);
    RValue r = RValue_Real(0);
    EXPECT_EQ(b.Read(eBuffer_U32, &r), -1);
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_EQ(r.val, -3);
    EXPECT_EQ(b.m_Position, 4);
    b.Seek(eBuffer_SeekStart, 6);
    EXPECT_EQ(b.Read(eBuffer_U8, &r), -1);
    EXPECT_EQ(r.val, -3);

    // f16 and unknown types are not supported: nothing is written; an f16
    // read consumes its two bytes.
    Buffer_Standard f(4, eBuffer_Fixed, 1);
    EXPECT_EQ(Write(f, eBuffer_F16, 1), -1);
    EXPECT_EQ(Write(f, 99, 1), -1);
    EXPECT_EQ(f.m_Position, 0);
    EXPECT_EQ(Bytes(f), std::vector<uint8_t>(4, 0));
    // The result still holds -3 from the failed read above, so the 0 shows that an f16 read does
    // set it, to a value other than the one for running out of bytes.
    EXPECT_EQ(f.Read(eBuffer_F16, &r), -1);
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(f.m_Position, 2);

    // A fast buffer takes bytes only.
    Buffer_Fast fast(2, 1);
    // These are the type numbers other than that of u8. The refusal has its own code, -4, so it
    // can be told from a full buffer, which gives -2 below.
    for (int32_t type = 2; type <= 13; ++type) {
        EXPECT_EQ(Write(fast, type, 1), -4) << type;
        EXPECT_EQ(fast.Read(type, &r), -4) << type;
    }
    // Stored modulo 256, so 257 reads back as 1. The value comes back as a real here, while a
    // standard buffer gives an int32 for a u8.
    EXPECT_EQ(Write(fast, eBuffer_U8, 257), 0);
    EXPECT_EQ(Write(fast, eBuffer_U8, 2), 0);
    EXPECT_EQ(Write(fast, eBuffer_U8, 3), -2);
    fast.Seek(eBuffer_SeekStart, 0);
    ASSERT_EQ(fast.Read(eBuffer_U8, &r), 0);
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_EQ(r.val, 1);

    // A text argument that yields no text.
    RValue none{};
    // A value can claim to be a string and have no body, so the kind alone is not enough before
    // its text is used.
    none.kind = VALUE_STRING;
    none.pRefString = nullptr;
    Buffer_Standard t(4, eBuffer_Fixed, 1);
    EXPECT_EQ(t.Write(eBuffer_String, &none), -1);
    EXPECT_EQ(t.WriteString(nullptr), -1);
    EXPECT_EQ(t.m_Position, 0);
}

TEST(BufferTypedAccess, PeekAndPokeLeaveThePosition)
{
    Buffer_Standard b(4, eBuffer_Wrap, 4);
    RValue v = RValue_Real(0x0201);
    // Offset 3 is used as given although the alignment is 4: Poke does not pad.
    b.Poke(3, eBuffer_U16, &v);  // wraps: byte 3, then byte 0
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{2, 0, 0, 1}));
    RValue r = RValue_Real(-7);
    b.Peek(7, eBuffer_U16, &r);  // 7 mod 4 = 3
    EXPECT_EQ(Number(r).number, 0x0201);
    b.Peek(-1, eBuffer_U8, &r);
    EXPECT_EQ(Number(r).number, 0x0201) << "a negative offset leaves the result";
    // Text types cannot be peeked; the result becomes the real 0 instead of keeping its old value.
    b.Peek(0, eBuffer_String, &r);
    EXPECT_EQ(RValue_Kind(&r), VALUE_REAL);
    EXPECT_EQ(r.val, 0);
    EXPECT_EQ(b.m_Position, 0);

    // This one is a grow buffer in spite of its name. A u16 at offset 3 needs bytes 3 and 4, and
    // Poke neither enlarges the buffer nor writes the one byte that would fit.
    Buffer_Standard fixed(4, eBuffer_Grow, 1);
    fixed.Poke(3, eBuffer_U16, &v);  // does not fit, and nothing grows here
    EXPECT_EQ(fixed.m_Size, 4);
    EXPECT_EQ(Bytes(fixed), std::vector<uint8_t>(4, 0));
    r = RValue_Real(5);
    // A peek that runs over the end leaves the 5 in place, where Read would have stored -3.
    fixed.Peek(3, eBuffer_U16, &r);
    EXPECT_EQ(r.val, 5);
}

TEST(BufferSeeks, BasesAndLimits)
{
    Buffer_Standard b(10, eBuffer_Fixed, 1);
    // An offset from the end counts backwards, 10 - 2 = 8, and the result is held between 0 and
    // 10.
    EXPECT_EQ(b.Seek(eBuffer_SeekEnd, 2), 8);
    EXPECT_EQ(b.Seek(eBuffer_SeekEnd, 20), 0);
    EXPECT_EQ(b.Seek(eBuffer_SeekEnd, -3), 10);
    EXPECT_EQ(b.Seek(eBuffer_SeekStart, -5), 0);
    EXPECT_EQ(b.Seek(eBuffer_SeekStart, 50), 50);  // no upper clamp
    EXPECT_EQ(b.Seek(eBuffer_SeekRelative, -60), 0);
    EXPECT_EQ(b.Seek(7, 3), 0);

    // Relative seeks on a wrap buffer go round and keep the phase.
    Buffer_Standard w(6, eBuffer_Wrap, 4);
    // Position 8 in a ring of 6 is 2, with one round of 6 mod 4 = 2 as phase. Going back 8 undoes
    // the round. Going back 1 more from 0 lands on 5, and the phase of -6 mod 4 is again 2, never
    // negative.
    EXPECT_EQ(w.Seek(eBuffer_SeekRelative, 8), 2);
    EXPECT_EQ(w.m_WrapPhase, 2);
    EXPECT_EQ(w.Seek(eBuffer_SeekRelative, -8), 0);
    EXPECT_EQ(w.m_WrapPhase, 0);
    EXPECT_EQ(w.Seek(eBuffer_SeekRelative, -1), 5);
    EXPECT_EQ(w.m_WrapPhase, 2);
}

TEST(BufferSeeks, AGrowBufferFarPastTwoToTheThirtyFirstFailsTheWrite)
{
    // A relative seek near the largest position, then a write: the growth is
    // worked out in 64 bits and a size no buffer can hold fails the write.
    Buffer_Standard b(8, eBuffer_Grow, 1);
    // A relative seek stops at INT32_MAX instead of overflowing. The write would then need
    // INT32_MAX + 4 bytes, which turns negative in 32 bits and could pass for a size that fits.
    b.Seek(eBuffer_SeekStart, INT32_MAX - 2);
    EXPECT_EQ(b.Seek(eBuffer_SeekRelative, 100), INT32_MAX);
    EXPECT_EQ(Write(b, eBuffer_U32, 1), -2);
    EXPECT_EQ(b.m_Size, 8);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // WriteBytes answers with the number of bytes written, so its failure is 0, not a negative
    // code.
    EXPECT_EQ(b.WriteBytes(bytes, 1, 4), 0);
    EXPECT_EQ(b.m_Size, 8);
}

TEST(BufferSizeZero, NothingLoopsOrDividesByZero)
{
    // With size 0 a modulo by the size would divide by zero, and a loop that copies up to the end
    // and starts again would never advance.
    for (int32_t type : {eBuffer_Fixed, eBuffer_Grow, eBuffer_Wrap, eBuffer_Fast}) {
        SCOPED_TRACE(type);
        auto b = Make(0, type, 4);
        RValue r = RValue_Real(0);
        b->Seek(eBuffer_SeekRelative, 5);
        // Brings a grow buffer back to 0, which the check of its size further down depends on.
        b->Seek(eBuffer_SeekRelative, -5);
        b->Peek(3, eBuffer_U8, &r);
        b->Poke(3, eBuffer_U8, &r);
        b->Read(eBuffer_U16, &r);
        uint8_t byte = 7;
        b->ReadBytes(&byte, 1, 1);
        RValue one = RValue_Real(1);
        b->Fill(0, 4, eBuffer_U8, &one, -1, true);
        b->MD5(&r, 1, 5);
        b->SHA1(&r, 1, 5);
        // The result may hold a string by now, so it is released before it goes out of scope.
        RValue_Release(&r);
        if (type == eBuffer_Grow) {
            EXPECT_EQ(Write(*b, eBuffer_U16, 1), 0);
            EXPECT_EQ(b->m_Size, 2) << "doubled from one byte";
        } else {
            // Only "not 0" is asked because the code depends on the kind: a fast buffer answers a
            // u16 with -4, a fixed one without room with -2.
            EXPECT_NE(Write(*b, eBuffer_U16, 1), 0);
            EXPECT_EQ(b->WriteBytes(&byte, 1, 1), 0);
        }
    }
}

TEST(BufferRawBytes, WritesClipGrowOrWrap)
{
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Buffer_Standard fixed(8, eBuffer_Fixed, 1);
    fixed.Seek(eBuffer_SeekStart, 6);
    // Raw bytes are clipped to the room left, 8 - 6 = 2, and the count tells the caller how many
    // went in.
    EXPECT_EQ(fixed.WriteBytes(ten, 1, 10), 2);
    EXPECT_EQ(fixed.m_Position, 8);
    EXPECT_EQ(fixed.WriteBytes(ten, 1, 10), 0);

    Buffer_Standard grow(8, eBuffer_Grow, 1);
    grow.Seek(eBuffer_SeekStart, 6);
    // 6 + 10 = 16 bytes are needed, and doubling 8 once gives exactly that.
    EXPECT_EQ(grow.WriteBytes(ten, 1, 10), 10);
    EXPECT_EQ(grow.m_Size, 16);
    EXPECT_EQ(grow.m_Position, 16);

    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    wrap.Seek(eBuffer_SeekStart, 3);
    // Six bytes into a ring of four overwrite their own start: 1 goes to byte 3, 2 to 5 fill bytes
    // 0 to 3, and 6 replaces the 2 at byte 0.
    EXPECT_EQ(wrap.WriteBytes(ten, 1, 6), 6);
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{6, 3, 4, 5}));
    EXPECT_EQ(wrap.m_Position, 1);

    EXPECT_EQ(grow.WriteBytes(nullptr, 1, 4), 0);
    EXPECT_EQ(grow.WriteBytes(ten, 1, 0), 0);
    EXPECT_EQ(grow.WriteBytes(ten, 2, 2), 4);  // element size x count

    uint8_t out[6] = {};
    wrap.Seek(eBuffer_SeekStart, 2);
    // Asking for more than the ring holds goes round again, so 4 and 5 come twice.
    EXPECT_EQ(wrap.ReadBytes(out, 1, 6), 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{4, 5, 6, 3, 4, 5}));
    fixed.Seek(eBuffer_SeekStart, 5);
    // 24 bytes are asked for and 3 are left after position 5. The answer counts bytes, not
    // elements, and need not be a whole element.
    EXPECT_EQ(fixed.ReadBytes(out, 4, 6), 3);  // up to the size
    EXPECT_EQ(fixed.ReadBytes(nullptr, 1, 1), 0);
}

TEST(BufferResize, KeepsContentAndResetsAPositionPastTheEnd)
{
    Buffer_Standard b(4, eBuffer_Fixed, 8);
    std::memcpy(b.m_pData, "abcd", 4);
    b.Seek(eBuffer_SeekStart, 3);
    // Position 3 lies past the new end of 2 and goes back to 0, not to the end.
    ASSERT_TRUE(b.Resize(2));
    EXPECT_EQ(b.m_Position, 0);
    EXPECT_EQ(b.m_UsedSize, 2);
    // The bytes gained are zero; the "c" and "d" cut off before do not come back. The new memory
    // has to keep the alignment of 8 too.
    ASSERT_TRUE(b.Resize(6));
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.m_pData) % 8, 0u);
}

TEST(BufferCopies, OffsetsCountsAndTheirLimits)
{
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // Into a fixed buffer at offset 6 of 8: only the two bytes that fit.
    Buffer_Standard fixed(8, eBuffer_Fixed, 1);
    // The answer is the offset just after the last byte written, 6 + 2 = 8. An offset equal to the
    // size leaves no room and gives -1, as do a null source and a source of size 0.
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&fixed, five, 5, 0, 5, 6, false, false, false), 8);
    EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&fixed, five, 5, 0, 5, 8, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&fixed, nullptr, 5, 0, 5, 0, false, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&fixed, five, 0, 0, 5, 0, false, false, false), -1);

    // Copy into an empty fixed buffer makes room for the bytes.
    Buffer_Standard source(5, eBuffer_Fixed, 1);
    std::memcpy(source.m_pData, five, 5);
    Buffer_Standard empty(0, eBuffer_Fixed, 1);
    // Even a fixed buffer is enlarged here, because its size is 0.
    source.Copy(0, 5, &empty, 0);
    EXPECT_EQ(Bytes(empty), std::vector<uint8_t>(five, five + 5));

    // Wrapping on both sides.
    Buffer_Standard wrap(4, eBuffer_Wrap, 1);
    // The source is read from offset 3 and goes round: 4, 5, 1, 2. Target offset 6 becomes 6 mod 4
    // = 2, so they land on bytes 2, 3, 0 and 1, and the end offset goes round to 2 as well.
    EXPECT_EQ(Buffer_CopyMemoryToBuffer(&wrap, five, 5, 3, 4, 6, false, true, true), 2);
    EXPECT_EQ(Bytes(wrap), (std::vector<uint8_t>{1, 2, 4, 5}));

    // A grow buffer copied into itself past its end.
    Buffer_Standard self(4, eBuffer_Grow, 1);
    std::memcpy(self.m_pData, "wxyz", 4);
    // The buffer grows to 2 + 4 = 6 bytes. Growth may move the memory, so a source address taken
    // before it would be stale. The ranges also overlap: a plain forward copy would overwrite "y"
    // and "z" before reading them.
    self.Copy(0, 4, &self, 2);
    EXPECT_EQ(Bytes(self), (std::vector<uint8_t>{'w', 'x', 'w', 'x', 'y', 'z'}));

    uint8_t block[3] = {};
    // The count of 5 is cut to the 3 bytes of the block, and the source goes round after its last
    // byte.
    EXPECT_EQ(Buffer_CopyToMemory(block, 3, five, 5, 4, 5, true), 3);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 3), (std::vector<uint8_t>{5, 1, 2}));
    EXPECT_EQ(Buffer_CopyToMemory(nullptr, 3, five, 5, 0, 1, false), -1);
}

TEST(BufferForeignMemory, IsNotFreedUnlessOwned)
{
    uint8_t bytes[4] = {1, 2, 3, 4};
    {
        // The array lives on the stack and must outlast the buffer; the false flag keeps the
        // destructor from freeing it.
        Buffer_Standard b(bytes, 4, eBuffer_Fixed, false);
        EXPECT_EQ(b.m_pData, bytes);
        EXPECT_EQ(b.m_UsedSize, 4);
        EXPECT_EQ(b.m_Alignment, 1);
        RValue r = RValue_Real(0);
        ASSERT_EQ(b.Read(eBuffer_U16, &r), 0);
        EXPECT_EQ(r.v32, 0x0201);
    }
    // Ownership passes to the buffer, so the block comes from the MemoryManager and must not be
    // freed here as well.
    auto* owned = static_cast<uint8_t*>(MemoryManager::Alloc(4, true));
    Buffer_Standard b(owned, 4, eBuffer_Fixed, true);  // freed by the buffer
}

TEST(BufferStrings, WriteStringAndReadStringRoundTrip)
{
    Buffer_Standard b(0, eBuffer_Grow, 1);
    EXPECT_EQ(b.WriteString("hello"), 0);
    EXPECT_EQ(b.WriteString(""), 0);
    b.Seek(eBuffer_SeekStart, 0);
    // Each call allocates a copy that the caller frees. An empty string is still an allocated "",
    // so null can stand for nothing left to read.
    char* one = b.ReadString();
    char* two = b.ReadString();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one, "hello");
    EXPECT_STREQ(two, "");
    MemoryManager::Free(one);
    MemoryManager::Free(two);
    b.Seek(eBuffer_SeekEnd, 0);
    EXPECT_EQ(b.ReadString(), nullptr) << "nothing left";
}

} // namespace

} // namespace buffer_test
