// Writes the seeds of the debugger packet fuzzer into the folder given
// (tests/fuzz/corpus/debugger_packet): the packets the debugger tests send,
// a few to a seed, as a debugger sends them one after another. Watch and
// condition code comes from the debugger client's own encoding.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/debugger/debugger_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shifting takes the lowest byte first, so the order is little-endian on any host: 0xBE11C0DE goes
// out as DE C0 11 BE.
void Put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes out;
    for (uint32_t w : words) Put32(out, w);
    return out;
}

// The third word counts the 16 header bytes as well as the payload: a bare command says 16, one
// with two payload words 24. The fuzzer steps to the next packet by this word.
Bytes Packet(uint32_t command, const Bytes& payload = {})
{
    Bytes out = Words({0xBE11C0DEu, 44u, static_cast<uint32_t>(16 + payload.size()), command});
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Watch(const std::string& assembly)
{
    debugger::WatchCode code;
    std::string error;
    if (!debugger::AssembleWatch(assembly, &code, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return debugger::EncodeWatch(code);
}

// The count includes the closing zero byte, so "set" becomes the word 4 followed by four bytes.
Bytes Counted(const std::string& text)
{
    Bytes out;
    Put32(out, static_cast<uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Adds no separators, so it serves both to build a payload from parts and to lay packets end to
// end; only the packets' own length words mark where one stops.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: debugger_packet_fuzz_seeds FOLDER\n");
        return 2;
    }
    const Bytes global = Watch("push.v global.list\nret.v\n");
    // The local exists only in the script's code, not in the create or step code.
    const Bytes local = Watch("push.v local.doubled\nret.v\n");
    // Arguments are pushed last first: the index 0, then the list, so this asks for the first
    // element, the 7 that the fuzzer's create code adds.
    const Bytes call = Watch("push.i 0\nconv.i.v\npush.v global.list\ncall.i ds_list_find_value, 2\nret.v\n");
    const Bytes text = Watch("push.s \"text\"\nconv.s.v\nret.v\n");
    // A branch to itself: the evaluation's budget ends it.
    const Bytes forever = Join({Counted("forever"), Words({8, 0xB6000000u, 0x9D020000u}), Words({0, 0, 0, 0})});
    // Holds once self.count is 3 or more. The fuzzer's game starts it at 0 and adds 1 in each
    // step, so the condition is false at first and turns true at the third step.
    const Bytes condition = Watch("push.v self.count\npush.d 3\nset.d.v ge\nconv.b.v\nret.v\n");

    // Each name becomes a file name, and each value is one whole fuzzer input. In "short", the
    // first length word (12) is below the header size, so the fuzzer hands over all 36 bytes as
    // one packet.
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"status", Join({Packet(1, Words({7, 0})), Packet(1, Words({8, 1})), Packet(1, Words({9, 3}))})},
        {"structure", Join({Packet(2), Packet(21)})},
        {"pause_step_resume", Join({Packet(3), Packet(11, Words({0x7F})), Packet(6, Words({0})),
                                    Packet(11, Words({0x7F})), Packet(6, Words({2})), Packet(4)})},
        {"step_over", Join({Packet(6, Words({1})), Packet(11, Words({0x7F})), Packet(6, Words({1})), Packet(4)})},
        {"breakpoints", Join({Packet(9, Words({0})), Packet(9, Join({Words({2, 0x1000, 0, 1, 0, 0x2000, 0, 1}),
                                                                     Words({static_cast<uint32_t>(condition.size())}),
                                                                     condition}))})},
        {"watches", Packet(10, Join({Words({4, 1}), global, Words({2}), local, Words({3}), call, Words({4}), text}))},
        {"watch_forever", Packet(10, Join({Words({1, 1}), forever}))},
        {"batch", Packet(19, Join({Words({4, 1, 7, 0, 11, 0x7F, 7, 1, 100001, 15})}))},
        {"instances", Packet(7, Words({3, 100001, 100002, 5}))},
        {"objects_arrays", Join({Packet(8, Words({2, 1, 0, 0, 0})), Packet(12, Words({2, 1, 0, 0, 2, 0, 0xFFFFFFFFu}))})},
        {"structures", Packet(13, Words({7, 0, 0, 0xFFFFFFFFu, 1, 0, 0, 5, 0, 0xFFFFFFFFu, 2, 0, 0, 3, 0, 0, 4, 0, 0,
                                         0, 9, 20}))},
        {"buffers", Packet(16, Words({3, 0, 0, 0, 5, 7, 0}))},
        {"surfaces", Packet(18, Words({2, 0, 0, 1, 1}))},
        {"set_elements", Join({Packet(17, Join({Words({0, 0, 0, 0, 1}), Counted("set")})),
                               Packet(17, Words({5, 0, 1, 1, 0, 0, 0x40140000u})),
                               Packet(17, Words({1, 0, 0, 0, 0, 0, 0x40000000u}))})},
        {"restart_ack_quit", Join({Packet(15), Packet(14), Packet(20), Packet(5), Packet(99)})},
        {"short", Join({Words({0xBE11C0DEu, 44u, 12u, 1u}), Words({0xBE11C0DEu, 44u, 4096u, 10u, 1u})})},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open stays failed through the write, so a missing folder is
        // reported here too; seeds already written stay in place.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
