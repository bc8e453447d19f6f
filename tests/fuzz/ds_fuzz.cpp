// Feeds arbitrary text to the readers of the six kinds of data structure
// (ds_list_read, ds_map_read, ds_grid_read, ds_stack_read, ds_queue_read,
// ds_priority_read), called by a running game as its code calls them, then
// round-trips what was read through the kind's writer: the written text read
// into a new structure of the kind must be written again unchanged. A map is
// held to this from its second writing on (a map read from the legacy form
// keeps repeated keys, which the current form reads once), and only in the
// text's length: keys that hash by identity (array references) place their
// entries by address, so the entries may come in another order.
//
// Input: a selector byte (kind = byte % 6, bit 3: the legacy flag), then the
// text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_game.h"

namespace {

using fuzz_game::Do;
using fuzz_game::CallReal;
using fuzz_game::CallText;
using fuzz_game::Real;
using fuzz_game::Text;

struct Kind {
    const char* create;
    const char* read;
    const char* write;
    const char* destroy;
};
constexpr Kind kKinds[] = {
    {"ds_list_create", "ds_list_read", "ds_list_write", "ds_list_destroy"},
    {"ds_map_create", "ds_map_read", "ds_map_write", "ds_map_destroy"},
    {"ds_grid_create", "ds_grid_read", "ds_grid_write", "ds_grid_destroy"},
    {"ds_stack_create", "ds_stack_read", "ds_stack_write", "ds_stack_destroy"},
    {"ds_queue_create", "ds_queue_read", "ds_queue_write", "ds_queue_destroy"},
    {"ds_priority_create", "ds_priority_read", "ds_priority_write", "ds_priority_destroy"},
};

double Create(const Kind& kind)
{
    // A grid's size comes from the text it reads.
    if (kind.create == kKinds[2].create) return CallReal(kind.create, {Real(1), Real(1)});
    return CallReal(kind.create, {});
}

// A new structure of the kind that has read the text; its written text.
std::string ReadAndWrite(const Kind& kind, const std::string& text, bool legacy)
{
    const double id = Create(kind);
    Do(kind.read, {Real(id), Text(text), Real(legacy ? 1 : 0)});
    std::string written = CallText(kind.write, {Real(id)});
    Do(kind.destroy, {Real(id)});
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (fuzz_game::Start("ds-fuzz", "object o\nroom r0 speed 1000\ninstance 0 0 0\nroomorder 0\n"), true);
    (void)once;
    if (size < 1 || size > (1u << 20)) return 0;
    const Kind& kind = kKinds[data[0] % 6];
    const bool legacy = (data[0] & 8) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string first = ReadAndWrite(kind, text, legacy);
    const std::string second = ReadAndWrite(kind, first, false);
    const bool map = kind.read == kKinds[1].read;
    const std::string& before = map ? second : first;
    const std::string after = map ? ReadAndWrite(kind, second, false) : second;
    if (map ? before.size() != after.size() : before != after) {
        std::fprintf(stderr, "%s: the written text reads back as another\n%s\n%s\n", kind.read, before.c_str(),
                     after.c_str());
        abort();
    }
    ErrorFlag = false;
    return 0;
}
