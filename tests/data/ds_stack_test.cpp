// Stacks and queues through their registered builtins, their text forms and
// the queue helpers of the store and script-call code.

#include <string>

#include "runner/data/ds_stack.h"
#include "tests/data/ds_fixture.h"

namespace ds_stack_test {

using namespace ds_fixture;

namespace {

using DsStacks = DsBuiltins;

// Hex of one number record (kind 0, then the double).
std::string NumberRecord(const char* doubleHex) { return std::string("00000000") + doubleHex; }
// Fills the slots a queue has allocated but not used: the text form writes those as the number 0.
const std::string kZeroRecord = NumberRecord("0000000000000000");
// 5.0 is 0x4014000000000000, which reads 0000000000001440 with the low byte first.
const std::string kFiveRecord = NumberRecord("0000000000001440");

TEST_F(DsStacks, PushPopTopAndSize)
{
    const double s = Real("ds_stack_create", {});
    // Arguments are pushed from left to right, so 3 ends on top and the pops give 3, 2, 1.
    Call("ds_stack_push", {s, 1, 2, 3});
    EXPECT_TRUE(IsNumber(Call("ds_stack_top", {s}), 3));
    EXPECT_EQ(Real("ds_stack_size", {s}), 3);
    for (double expected : {3, 2, 1}) EXPECT_TRUE(IsNumber(Call("ds_stack_pop", {s}), expected));
    // An empty stack answers undefined and reports nothing, while a missing stack answers 0 with a
    // report. The size must also stay 0 after this extra pop instead of going negative.
    EXPECT_TRUE(IsUndefined(Call("ds_stack_pop", {s})));
    EXPECT_TRUE(IsUndefined(Call("ds_stack_top", {s})));
    EXPECT_EQ(Real("ds_stack_size", {s}), 0);
    EXPECT_EQ(Real("ds_stack_empty", {s}), 1);
    EXPECT_FALSE(Reported("does not exist"));
}

TEST_F(DsStacks, TextForms)
{
    const double s = Real("ds_stack_create", {});
    // An empty stack is only its header: version 102 (0x66) and a count of 0.
    EXPECT_EQ(Text("ds_stack_write", {s}), "6600000000000000");
    Call("ds_stack_push", {s, 5});
    EXPECT_EQ(Text("ds_stack_write", {s}), "6600000001000000000000000000000000001440");

    const double q = Real("ds_queue_create", {});
    Call("ds_queue_enqueue", {q, 5});
    // A queue's header is the version 202 (0xCA), then tail, head and capacity, here 1, 0 and 16.
    // One record follows for every slot of the capacity, not just for the values waiting, hence
    // the 15 zero records after the 5.
    std::string expected = "CA000000" "01000000" "00000000" "10000000" + kFiveRecord;
    for (int i = 0; i < 15; ++i) expected += kZeroRecord;
    const std::string written = Text("ds_queue_write", {q});
    EXPECT_EQ(written, expected);
    const double back = Real("ds_queue_create", {});
    Call("ds_queue_read", {back, written.c_str()});
    // The fields are read from the table itself because the builtins show only values and sizes,
    // which would not reveal a wrong capacity or a shifted head.
    const CDS_Queue* read = g_DsTables.queues.Get(static_cast<int32_t>(back));
    EXPECT_EQ(read->m_tail, 1);
    EXPECT_EQ(read->m_head, 0);
    EXPECT_EQ(read->m_capacity, 16);
    EXPECT_EQ(Text("ds_queue_write", {back}), expected);
}

// Version 101 reads first-version records (an int32 record has no payload);
// the legacy flag reads legacy records (kind, number, text); version 103 is
// refused.
TEST_F(DsStacks, ReadVersionsAndRecordModes)
{
    const double s = Real("ds_stack_create", {});
    // Version 101 (0x65), two records: a bare kind 7, then the number 5. Reading a payload for the
    // int32 would swallow the next record's kind word and put everything after it out of step. The
    // last record becomes the top, so 5 pops first.
    const std::string first = "65000000" "02000000" "07000000" + kFiveRecord;
    Call("ds_stack_read", {s, first.c_str()});
    EXPECT_EQ(Real("ds_stack_size", {s}), 2);
    EXPECT_TRUE(IsNumber(Call("ds_stack_pop", {s}), 5));
    // Only the kind is checked, since the text supplies no value for this entry.
    EXPECT_EQ(Call("ds_stack_pop", {s}).get().kind, static_cast<uint32_t>(VALUE_INT32));

    // One legacy record: kind 1 (text), the number 0, the text "ab".
    const std::string legacy = "65000000" "01000000" "01000000" "0000000000000000" "02000000" "6162";
    // The third argument selects the legacy layout, where the number is present even for a text
    // and has to be skipped to reach ab.
    Call("ds_stack_read", {s, legacy.c_str(), 1});
    EXPECT_TRUE(IsText(Call("ds_stack_top", {s}), "ab"));

    // 0x67 is 103, and the count behind it is 0. Had the version been accepted, the stack would
    // now be empty and its top undefined.
    Call("ds_stack_read", {s, "6700000000000000"});
    EXPECT_TRUE(IsText(Call("ds_stack_top", {s}), "ab")) << "version 103 changes nothing";
    Call("ds_stack_read", {s, "66"});
    EXPECT_TRUE(IsText(Call("ds_stack_top", {s}), "ab")) << "too short for a version";
}

// Headers that break the containers' rules, or counts that the text cannot
// hold, are refused as a whole: the container keeps what it held.
TEST_F(DsStacks, DamagedHeadersAreRefused)
{
    const double s = Real("ds_stack_create", {});
    const double q = Real("ds_queue_create", {});
    Call("ds_stack_push", {s, "kept"});
    Call("ds_queue_enqueue", {q, "kept"});
    // The queue rows give tail, head and capacity in that order, and a valid header keeps 0 <=
    // head <= tail <= capacity; the second queue row breaks it with a tail of 17 against 16. The
    // last row keeps the order but claims 0x7FFFFFFF slots with a single 12-byte record behind it.
    const struct {
        const char* builtin;
        double id;
        std::string text;
    } cases[] = {
        {"ds_stack_read", s, "66000000" "FFFFFFFF"},                       // count -1
        {"ds_stack_read", s, "66000000" "FFFFFF7F" + kFiveRecord},         // count beyond the bytes
        {"ds_queue_read", q, "CA000000" "01000000" "02000000" "10000000"},  // head past tail
        {"ds_queue_read", q, "CA000000" "11000000" "00000000" "10000000"},  // tail past capacity
        {"ds_queue_read", q, "CA000000" "00000000" "FFFFFFFF" "00000000"},  // negative head
        {"ds_queue_read", q, "CA000000" "01000000" "00000000" "FFFFFF7F" + kFiveRecord},
    };
    // The containers are not rebuilt between cases, so one wrongly accepted text also fails the
    // cases after it; the first text printed is the one to look at.
    for (const auto& c : cases) {
        Call(c.builtin, {c.id, c.text.c_str()});
        EXPECT_TRUE(IsText(Call("ds_stack_top", {s}), "kept")) << c.text;
        EXPECT_TRUE(IsText(Call("ds_queue_head", {q}), "kept")) << c.text;
        EXPECT_EQ(Real("ds_stack_size", {s}), 1) << c.text;
        EXPECT_EQ(Real("ds_queue_size", {q}), 1) << c.text;
    }
    EXPECT_FALSE(Reported("does not exist"));
}

// 40 values in: the 21st dequeue moves the 19 left to the front, the 17th
// after that again; the values come out in order.
TEST_F(DsStacks, QueueCompactsAsTheHeadPassesHalfTheTail)
{
    const double q = Real("ds_queue_create", {});
    for (int i = 0; i < 40; ++i) Call("ds_queue_enqueue", {q, i});
    const CDS_Queue* queue = g_DsTables.queues.Get(static_cast<int32_t>(q));
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(IsNumber(Call("ds_queue_head", {q}), i));
        EXPECT_TRUE(IsNumber(Call("ds_queue_dequeue", {q}), i)) << i;
        // The head may reach exactly half the tail, 20 of 40, without a move; until then a dequeue
        // only advances it.
        if (i < 20) {
            EXPECT_EQ(queue->m_head, i + 1);
            EXPECT_EQ(queue->m_tail, 40);
        } else if (i == 20) {
            // The head would be 21, past half of 40, so the 40 - 21 = 19 values left move to slots
            // 0 to 18 and the tail becomes 19.
            EXPECT_EQ(queue->m_head, 0);
            EXPECT_EQ(queue->m_tail, 19);
        } else if (i == 20 + 17) {
            // 38 values are out, so two remain, in slots 0 and 1. With a tail of 19 the head is
            // past half from 10 on, yet this move comes at 17: passing half is not the only
            // condition.
            EXPECT_EQ(queue->m_head, 0);
            EXPECT_EQ(queue->m_tail, 2);
        }
    }
    EXPECT_TRUE(IsUndefined(Call("ds_queue_dequeue", {q})));
    EXPECT_TRUE(IsUndefined(Call("ds_queue_tail", {q})));
}

TEST_F(DsStacks, HeadTailCopyAndClear)
{
    const double q = Real("ds_queue_create", {});
    Call("ds_queue_enqueue", {q, "old", "new"});
    EXPECT_TRUE(IsText(Call("ds_queue_head", {q}), "old"));
    EXPECT_TRUE(IsText(Call("ds_queue_tail", {q}), "new"));
    const double copy = Real("ds_queue_create", {});
    Call("ds_queue_copy", {copy, q});
    // Equal texts mean equal tail, head, capacity and slots, which is stricter than comparing the
    // values that come out.
    EXPECT_EQ(Text("ds_queue_write", {copy}), Text("ds_queue_write", {q}));
    // A copy onto itself keeps what it copies.
    Call("ds_queue_copy", {q, q});
    EXPECT_TRUE(IsText(Call("ds_queue_tail", {q}), "new"));
    const double s = Real("ds_stack_create", {});
    Call("ds_stack_push", {s, "a", "b"});
    Call("ds_stack_copy", {s, s});
    // Popping both entries shows that the stack's copy onto itself kept the order as well as the
    // top.
    EXPECT_TRUE(IsText(Call("ds_stack_pop", {s}), "b"));
    EXPECT_TRUE(IsText(Call("ds_stack_pop", {s}), "a"));

    Call("ds_queue_clear", {q});
    EXPECT_EQ(Real("ds_queue_empty", {q}), 1);
    // Clearing empties the queue but keeps its id, so it takes values again at once.
    Call("ds_queue_enqueue", {q, 7});
    EXPECT_TRUE(IsNumber(Call("ds_queue_dequeue", {q}), 7));
    EXPECT_FALSE(Reported("does not exist"));
}

TEST_F(DsStacks, MissingContainersAndArgumentlessCalls)
{
    const double s = Real("ds_stack_create", {});
    const double q = Real("ds_queue_create", {});
    // Without values, an enqueue on an existing queue does nothing silently, whereas the push
    // below reports a missing container although stack s exists.
    Call("ds_queue_enqueue", {q});
    EXPECT_FALSE(Reported("Data structure with index does not exist."));
    Call("ds_stack_push", {s});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
    // An index past the table and a negative one behave alike: the number 0 and one report each.
    // Four builtins with two indices add 8 reports to the 1 before, giving 9.
    for (const char* name : {"ds_stack_size", "ds_stack_pop", "ds_queue_size", "ds_queue_dequeue"}) {
        EXPECT_TRUE(IsNumber(Call(name, {5}), 0)) << name;
        EXPECT_TRUE(IsNumber(Call(name, {-1}), 0)) << name;
    }
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 9u);
    // The target exists and only the source is missing, which still counts as one report.
    Call("ds_stack_copy", {s, 9});
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 10u);

    // Slots are reused per kind.
    Call("ds_stack_destroy", {s});
    EXPECT_EQ(Real("ds_stack_create", {}), 0);
    // Queue 0 is still alive, so the next queue gets 1, although stack slot 0 was just given out
    // again.
    EXPECT_EQ(Real("ds_queue_create", {}), 1);
}

TEST_F(DsStacks, TypedExports)
{
    const int s = ZVTESL_ds_stack_create();
    RValue id = RValue_Real(s), value = RValue_Real(4);
    RValue* args[] = {&id, &value};
    ZVTESL_ds_stack_push(2, args);
    // The count of 1 covers the id alone, so nothing is pushed even though the array holds a
    // value. The pops below confirm it: one 4, then nothing.
    ZVTESL_ds_stack_push(1, args);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
    const RValue* popped = ZVTESL_ds_stack_pop(s);
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(popped->val, 4);
    // A null pointer stands for both an empty and a missing stack; only the missing one adds a
    // report, as the call with s + 1 shows.
    EXPECT_EQ(ZVTESL_ds_stack_pop(s), nullptr);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 1u);
    EXPECT_EQ(ZVTESL_ds_stack_pop(s + 1), nullptr);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 2u);
}

// The store and script-call code keep entries in queues through the helpers
// and read them back with the dequeue builtin, kinds kept.
TEST_F(DsStacks, QueueHelpers)
{
    EXPECT_EQ(DsQueue_Size(-1), 0);
    DsQueue_ClearBillingQueue();
    EXPECT_FALSE(Reported("does not exist"));

    const int q = DsQueue_Create();
    int thing = 0;
    // The count is in pairs, not arguments. Each pair is a number and a text and enqueues one
    // entry: the text if it is not null, otherwise the number. This call adds 3 and text.
    DsQueue_EnqueueMany(q, 2, 3.0, static_cast<const char*>(nullptr), 0.0, "text");
    // The same rule with pointers: the first pair stores the address itself and the second, with a
    // null pointer, the number 2. Together the two calls make 4 entries.
    DsQueue_EnqueueManyPtr(q, 2, 1.0, static_cast<void*>(&thing), 2.0, static_cast<void*>(nullptr));
    EXPECT_EQ(DsQueue_Size(q), 4);
    EXPECT_TRUE(IsNumber(Call("ds_queue_dequeue", {q}), 3));
    EXPECT_TRUE(IsText(Call("ds_queue_dequeue", {q}), "text"));
    const Val pointer = Call("ds_queue_dequeue", {q});
    EXPECT_EQ(pointer.get().kind, static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(pointer.get().ptr, &thing);
    EXPECT_TRUE(IsNumber(Call("ds_queue_dequeue", {q}), 2));

    DsQueue_EnqueueMany(q + 1, 2, 1.0, "a", 2.0, "b");
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 2u) << "once per pair";
    // Asking the size of a missing queue gives 0 and a report of its own, the third; the size of
    // -1 at the top gave 0 silently.
    EXPECT_EQ(DsQueue_Size(q + 1), 0);
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 3u);

    DsQueue_EnqueueMany(q, 1, 1.0, "a");
    g_DsTables.billingQueue = q;
    DsQueue_ClearBillingQueue();
    EXPECT_EQ(DsQueue_Size(q), 0);
    // Once the index names a queue that does not exist, clearing reports it, unlike the silent
    // call at the start of the test.
    g_DsTables.billingQueue = q + 1;
    DsQueue_ClearBillingQueue();
    EXPECT_EQ(ReportCount("Data structure with index does not exist."), 4u);
}

} // namespace

} // namespace ds_stack_test
