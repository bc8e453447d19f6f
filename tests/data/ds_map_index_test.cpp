// ds_map through its builtins against a plain map kept here: entries in one
// list ordered by bucket (hash & (buckets - 1)) then insertion, every search
// a walk of that list. Random adds, sets, replaces, deletes, finds, exists,
// first, last, next and previous over keys of every kind that compares as a
// number (reals near one another within the precision, 32- and 64-bit
// integers, booleans, one whose truncation leaves 32 bits), texts and
// undefined, with the precision changed on the way and legacy texts (which
// keep repeated keys) read in, must give the same results and the same
// iteration order, small maps and large, at any bucket count. Texts made
// to share one hash (and legacy texts that repeat them) take the search by
// bytes that a long run of one hash switches on, and must give the same;
// numbers made to share one hash take the search by value, and must too.

#include <array>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runner/foundation/digest.h"
#include "tests/data/ds_fixture.h"
#include "tests/support/crc_forge.h"

namespace ds_map_index_test {

using namespace ds_fixture;

namespace {

struct PlainEntry {
    std::shared_ptr<Val> key;
    std::shared_ptr<Val> value;
    uint32_t hash;
};

// The plain map: what the iteration order and every search must give.
class PlainMap {
public:
    explicit PlainMap(uint32_t buckets) : m_mask(buckets - 1) {}

    int Match(const RValue& key) const  // the search of add, set, find, delete
    {
        const uint32_t hash = HashRValue(&key);
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].hash == hash && ZVCompareVal(&m_entries[i].key->get(), &key, DS_Precision) == 0)
                return static_cast<int>(i);
        return -1;
    }
    int FirstEqual(const RValue& key) const  // the search of next and previous
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (ZVCompareVal(&key, &m_entries[i].key->get(), DS_Precision) == 0) return static_cast<int>(i);
        return -1;
    }
    void Append(const Val& key, const Val& value)
    {
        const uint32_t hash = HashRValue(&key.get());
        size_t at = m_entries.size();
        while (at > 0 && (m_entries[at - 1].hash & m_mask) > (hash & m_mask)) --at;
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at), PlainEntry{std::make_shared<Val>(key), std::make_shared<Val>(value), hash});
    }
    void Erase(int i) { m_entries.erase(m_entries.begin() + i); }
    void Clear() { m_entries.clear(); }
    std::vector<PlainEntry>& Entries() { return m_entries; }

private:
    uint32_t m_mask;
    std::vector<PlainEntry> m_entries;
};

// Same kind and same number or text.
bool Same(const RValue& a, const RValue& b)
{
    if (a.kind != b.kind) return false;
    switch (a.kind & KIND_MASK) {
    case VALUE_STRING: return std::strcmp(a.pRefString->m_thing, b.pRefString->m_thing) == 0;
    case VALUE_INT32: return a.v32 == b.v32;
    case VALUE_INT64: return a.v64 == b.v64;
    case VALUE_UNDEFINED: return true;
    default: return std::memcmp(&a.val, &b.val, sizeof a.val) == 0;
    }
}

std::string Describe(const RValue& v)
{
    char text[64];
    switch (v.kind & KIND_MASK) {
    case VALUE_STRING: return std::string("\"") + v.pRefString->m_thing + "\"";
    case VALUE_INT32: std::snprintf(text, sizeof text, "int32 %d", v.v32); break;
    case VALUE_INT64: std::snprintf(text, sizeof text, "int64 %lld", static_cast<long long>(v.v64)); break;
    case VALUE_BOOL: std::snprintf(text, sizeof text, "bool %.17g", v.val); break;
    case VALUE_UNDEFINED: return "undefined";
    default: std::snprintf(text, sizeof text, "%.17g", v.val); break;
    }
    return text;
}

Val Bool(double d)
{
    RValue v = RValue_Bool(false);
    v.val = d;
    return Val(v);
}

// Keys that collide in many ways: numbers a little apart (less and more
// than the precisions used), the same numbers as other kinds, texts; with
// `odd`, a boolean whose truncation leaves 32 bits; with `far` too, more
// keys that compare equal from any distance (32-bit zeros, booleans beyond
// 32 bits either side, infinite and NaN ones) and reals that are not finite.
Val RandomKey(std::mt19937& random, bool odd, bool far = false)
{
    const int base = std::uniform_int_distribution<int>(0, 300)(random);
    switch (std::uniform_int_distribution<int>(0, far ? 16 : odd ? 10 : 9)(random)) {
    case 0:
    case 1: return Val(base * 0.5);
    case 2: return Val(base * 0.5 + 3e-9);
    case 3: return Val(base * 0.5 + 4e-7);
    case 4: return Int32(base);
    case 5: return Int64(base);
    case 6: return Bool(base % 3 == 0 ? 1.0 : 0.0);
    case 7: return Val(1e6 + base + (base % 2 == 0 ? 0.0 : 0.01));
    case 8: return base == 0 ? Undefined() : Val(("k" + std::to_string(base)).c_str());
    case 9: return Val(("k" + std::to_string(base % 40)).c_str());
    case 10: return Bool(3e9);  // truncates to no 32-bit number: compares as 0
    case 11:
    case 12: return Int32(0);
    case 13: return Bool(-3e9 - base);
    case 14: return Bool(std::array<double, 3>{HUGE_VAL, -HUGE_VAL, NAN}[static_cast<size_t>(base % 3)]);
    case 15: return Val(std::array<double, 3>{HUGE_VAL, -HUGE_VAL, NAN}[static_cast<size_t>(base % 3)]);
    default: return Bool(2147483648.0 + base * 0.5);
    }
}

// Texts that all hash as `hash`: a numbered prefix and four forged bytes
// (prefixes whose bytes would hold a zero are passed over).
std::vector<std::string> TextsOfOneHash(size_t count, uint32_t hash)
{
    std::vector<std::string> texts;
    for (int i = 0; texts.size() < count; ++i) {
        const std::string prefix = "f" + std::to_string(i);
        CRC32_InitTable();
        const std::string text = prefix + ForgeCrcBytes(CRC32_Update(0xFFFFFFFFu, prefix.data(), prefix.size()), hash);
        if (text.find('\0') == std::string::npos) texts.push_back(text);
    }
    return texts;
}

// A legacy text of a few number keys, some repeated.
std::string LegacyText(std::mt19937& random, std::vector<double>& keys)
{
    std::string text;
    const int n = std::uniform_int_distribution<int>(1, 30)(random);
    for (int i = 0; i < n; ++i) {
        const double k = std::uniform_int_distribution<int>(0, 12)(random) * 0.25;
        keys.push_back(k);
        uint64_t bits;
        std::memcpy(&bits, &k, sizeof bits);
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s0:%016llX:%016llX", i == 0 ? "" : ",",
                      static_cast<unsigned long long>(bits), static_cast<unsigned long long>(bits));
        text += entry;
    }
    return text;
}

// The map's whole order, entry by entry.
void ExpectOrder(int32_t m, PlainMap& plain)
{
    std::vector<const RValue*> keys, values;
    DsMap_Get(m)->ForEach([&](const CDS_MapElement* e) {
        keys.push_back(&e->m_key);
        values.push_back(&e->m_value);
    });
    ASSERT_EQ(keys.size(), plain.Entries().size());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(Same(*keys[i], plain.Entries()[i].key->get())) << i;
        ASSERT_TRUE(Same(*values[i], plain.Entries()[i].value->get())) << i;
    }
}

// A legacy text of text keys (each written as its bytes in hexadecimal)
// with number values, some keys repeated.
std::string LegacyTextOfTexts(std::mt19937& random, const std::vector<std::string>& pool,
                              std::vector<std::string>& keys)
{
    std::string text;
    const int n = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < n; ++i) {
        const std::string& k = pool[std::uniform_int_distribution<size_t>(0, pool.size() / 2)(random)];
        keys.push_back(k);
        text += i == 0 ? "1:" : ",1:";
        for (unsigned char c : k) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", c);
            text += hex;
        }
        text += ":3FF0000000000000";  // the value 1
    }
    return text;
}

// Numbers that all hash as `hash`, forged in groups: close together near 1
// (2^-20 apart, so that some pairs lie within the precisions used and some
// not), near 3 a little further apart, tiny ones within 1e-8 of 0 and of each
// other, spread ones from 2^20 up, integers from 2^53 up (also keys of
// 64-bit integers and booleans), negatives, and NaNs (which compare equal
// to nothing, so each add adds). Then the numbers of the high words just
// below and above that of `near`.
std::vector<double> NumbersOfOneHash(uint32_t hash, double near = 1.0)
{
    std::vector<double> numbers;
    uint64_t bits;
    std::memcpy(&bits, &near, sizeof bits);
    for (uint32_t high : {static_cast<uint32_t>(bits >> 32) - 1, static_cast<uint32_t>(bits >> 32) + 1})
        numbers.push_back(ForgeCrcDouble(high, hash));
    for (uint32_t j = 0; j < 24; ++j) numbers.push_back(ForgeCrcDouble(0x3FF00000u + j, hash));
    for (uint32_t j = 0; j < 12; ++j) numbers.push_back(ForgeCrcDouble(0x40080000u + j * 3, hash));
    for (uint32_t j = 0; j < 8; ++j) numbers.push_back(ForgeCrcDouble(0x3E000000u + (j << 12), hash));
    for (uint32_t j = 0; j < 16; ++j) numbers.push_back(ForgeCrcDouble((1043u + j) << 20 | (j * 4099u & 0xFFFF0u), hash));
    for (uint32_t j = 0; j < 8; ++j) numbers.push_back(ForgeCrcDouble((1077u + j) << 20 | j << 8, hash));
    for (uint32_t j = 0; j < 8; ++j) numbers.push_back(ForgeCrcDouble(0xBFF00000u + j * 5, hash));
    for (uint32_t j = 0; j < 2; ++j) numbers.push_back(ForgeCrcDouble(0x7FF80000u + j, hash));
    return numbers;
}

using KeyMaker = std::function<Val(std::mt19937&)>;
// Reads a legacy text into the map and appends its entries to the model.
using LegacyMaker = std::function<std::string(std::mt19937&, PlainMap&)>;

class DsMapIndex : public DsBuiltins {
protected:
    // Random operations on one map through the builtins against the plain
    // map (eachStep sees the map before each); the precision is back at its
    // start value at the end.
    void RunAgainstThePlainWalk(uint32_t seed, uint32_t buckets, const KeyMaker& randomKey,
                                const LegacyMaker& legacy, const std::function<void(int32_t)>& eachStep = nullptr,
                                const std::vector<double>& precisions = {1e-8, 1e-6, 0.3, 1e-8});
};

void DsMapIndex::RunAgainstThePlainWalk(uint32_t seed, uint32_t buckets, const KeyMaker& randomKey,
                                        const LegacyMaker& legacy, const std::function<void(int32_t)>& eachStep,
                                        const std::vector<double>& precisions)
{
    std::mt19937 random(seed);
    const int32_t m = static_cast<int32_t>(Real("ds_map_create", {static_cast<double>(buckets)}));
    PlainMap plain(buckets);
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        if (eachStep) eachStep(m);
        const Val key = randomKey(random);
        const Val value(static_cast<double>(step));
        const int op = std::uniform_int_distribution<int>(0, 99)(random);
        if (op < 30) {
            const bool added = plain.Match(key.get()) < 0;
            if (added) plain.Append(key, value);
            ASSERT_EQ(Real("ds_map_add", {m, key, value}), added ? 1.0 : 0.0) << Describe(key.get());
        } else if (op < 38) {
            const int i = plain.Match(key.get());
            if (i >= 0) {
                PlainEntry& e = plain.Entries()[static_cast<size_t>(i)];
                e.key = std::make_shared<Val>(key);
                e.value = std::make_shared<Val>(value);
            } else {
                plain.Append(key, value);
            }
            Call("ds_map_set", {m, key, value});
        } else if (op < 44) {
            const int i = plain.Match(key.get());
            if (i >= 0) plain.Entries()[static_cast<size_t>(i)].value = std::make_shared<Val>(value);
            else plain.Append(key, value);
            ASSERT_EQ(Real("ds_map_replace", {m, key, value}), i >= 0 ? 1.0 : 0.0);
        } else if (op < 60) {
            const int i = plain.Match(key.get());
            if (i >= 0) plain.Erase(i);
            Call("ds_map_delete", {m, key});
        } else if (op < 68) {
            const int i = plain.Match(key.get());
            const Val found = Call("ds_map_find_value", {m, key});
            if (i < 0) ASSERT_TRUE(IsUndefined(found));
            else ASSERT_TRUE(Same(found.get(), plain.Entries()[static_cast<size_t>(i)].value->get()));
            ASSERT_EQ(Real("ds_map_exists", {m, key}), i >= 0 ? 1.0 : 0.0);
        } else if (op < 94) {
            // Next and previous, mostly of keys the map holds.
            const bool held = op < 90 && !plain.Entries().empty();
            const Val asked = held ? *plain.Entries()[std::uniform_int_distribution<size_t>(
                                         0, plain.Entries().size() - 1)(random)].key
                                   : key;
            const int i = plain.FirstEqual(asked.get());
            const auto& entries = plain.Entries();
            const Val next = Call("ds_map_find_next", {m, asked});
            const Val previous = Call("ds_map_find_previous", {m, asked});
            if (i < 0 || static_cast<size_t>(i) + 1 == entries.size()) ASSERT_TRUE(IsUndefined(next)) << Describe(asked.get());
            else ASSERT_TRUE(Same(next.get(), entries[static_cast<size_t>(i) + 1].key->get())) << Describe(asked.get());
            if (i <= 0) ASSERT_TRUE(IsUndefined(previous)) << Describe(asked.get());
            else ASSERT_TRUE(Same(previous.get(), entries[static_cast<size_t>(i) - 1].key->get())) << Describe(asked.get());
        } else if (op < 97) {
            const double precision = precisions[static_cast<size_t>(step) % precisions.size()];
            Call("ds_set_precision", {precision});
        } else if (op < 98) {
            plain.Clear();
            const std::string text = legacy(random, plain);
            Call("ds_map_read", {m, text.c_str()});
        } else {
            // The whole order, first to last and back.
            const auto& entries = plain.Entries();
            ASSERT_EQ(Real("ds_map_size", {m}), static_cast<double>(entries.size()));
            if (entries.empty()) continue;
            ASSERT_TRUE(Same(Call("ds_map_find_first", {m}).get(), entries.front().key->get()));
            ASSERT_TRUE(Same(Call("ds_map_find_last", {m}).get(), entries.back().key->get()));
            ExpectOrder(m, plain);
        }
    }
    ExpectOrder(m, plain);
    Call("ds_map_destroy", {m});
    Call("ds_set_precision", {1e-8});
}

std::string LegacyNumbers(std::mt19937& random, PlainMap& plain)
{
    std::vector<double> keys;
    const std::string text = LegacyText(random, keys);
    for (double k : keys) plain.Append(Val(k), Val(k));
    return text;
}

} // namespace

// The last rows change to coarse precisions on the way, under which many
// number keys (of many hashes) lie within reach of one another, and next
// and previous must start from the first of them that compares equal.
TEST_F(DsMapIndex, EverySearchAndTheOrderMatchThePlainWalk)
{
    const std::vector<double> fine = {1e-8, 1e-6, 0.3, 1e-8};
    const std::vector<double> coarse = {1e-8, 2.0, 0.3, 40.0, 1e-8, 1e6};
    struct Row {
        uint32_t seed, buckets;
        bool odd;
        const std::vector<double>& precisions;
    };
    for (const Row& row : {Row{11u, 256u, false, fine}, Row{12u, 8u, false, fine}, Row{13u, 1u, false, fine},
                           Row{14u, 256u, true, fine}, Row{15u, 256u, false, coarse}, Row{16u, 8u, false, coarse}}) {
        SCOPED_TRACE(row.seed);
        const bool oddKeys = row.odd;
        RunAgainstThePlainWalk(row.seed, row.buckets, [oddKeys](std::mt19937& r) { return RandomKey(r, oddKeys); },
                               LegacyNumbers, nullptr, row.precisions);
        if (HasFatalFailure()) return;
    }
}

// Keys that compare equal from any distance (32-bit zeros, booleans beyond
// 32 bits, infinite and NaN ones) among the others, under precisions that
// include NaN and negative ones (under which no two reals compare equal)
// and an infinite one (under which nearly all do): next and previous start
// from the first key in iteration order that compares equal, near or far.
TEST_F(DsMapIndex, KeysEqualFromAnyDistanceMatchThePlainWalk)
{
    const std::vector<double> precisions = {1e-8, NAN, 0.3, -1.0, 1e-8, 2.0, HUGE_VAL, NAN, 1e-8, -HUGE_VAL};
    for (const auto& [seed, buckets] : {std::tuple{17u, 256u}, std::tuple{18u, 8u}, std::tuple{19u, 1u}}) {
        SCOPED_TRACE(seed);
        RunAgainstThePlainWalk(seed, buckets, [](std::mt19937& r) { return RandomKey(r, true, true); },
                               LegacyNumbers, nullptr, precisions);
        if (HasFatalFailure()) return;
    }
}

// Sixty texts of one hash beside ordinary keys: the run of that hash passes
// the length at which its texts are found by their bytes, through adds,
// replaces that swap a key's text for an equal one, deletes in any order,
// and legacy reads that repeat keys.
TEST_F(DsMapIndex, TextsOfOneHashMatchThePlainWalk)
{
    const std::vector<std::string> pool = TextsOfOneHash(60, 0x5EED1234u);
    for (const std::string& text : pool) {
        const Val key(text.c_str());
        ASSERT_EQ(HashRValue(&key.get()), 0x5EED1234u);
    }
    const KeyMaker key = [&pool](std::mt19937& r) {
        if (std::uniform_int_distribution<int>(0, 3)(r) == 0) return RandomKey(r, false);
        return Val(pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(r)].c_str());
    };
    const LegacyMaker legacy = [&pool](std::mt19937& r, PlainMap& plain) {
        std::vector<std::string> keys;
        const std::string text = LegacyTextOfTexts(r, pool, keys);
        for (const std::string& k : keys) plain.Append(Val(k.c_str()), Val(1.0));
        return text;
    };
    for (const auto& [seed, buckets] : {std::tuple{21u, 256u}, std::tuple{22u, 4u}}) {
        SCOPED_TRACE(seed);
        bool byBytes = false;
        RunAgainstThePlainWalk(seed, buckets, key, legacy, [&byBytes](int32_t m) {
            byBytes = byBytes || DsMap_Get(m)->TextsFoundByBytes() > 0;
        });
        if (HasFatalFailure()) return;
        EXPECT_TRUE(byBytes) << "the run of one hash was never long enough";
    }
}

// An integer whose hash a real so close to it is forged for that the two
// compare equal in single precision (as an integer and a real compare)
// though not within the precision.
double IntegerWithANearForgedReal()
{
    for (int n = 3;; ++n) {
        const Val key(static_cast<double>(n));
        const double forged = NumbersOfOneHash(HashRValue(&key.get()), n)[0];
        if (static_cast<float>(forged) == static_cast<float>(n) && std::fabs(forged - n) > 1e-8)
            return n;
    }
}

// Numbers of one hash (as 0, 3, infinity and an integer with a real near it
// hash, so that the 32-bit, 64-bit and boolean keys of those numbers share
// it) beside ordinary keys and a few
// texts of the same hash: the run passes the length at which its numbers
// are found by value, through adds, sets and replaces that swap a key for
// one within the precision, deletes, precision changes that bring keys
// within reach of each other, and legacy reads that repeat keys. The last
// rows add coarse precisions, under which tens of the hash's numbers lie
// within reach of each key (the run of numbers near the first, then the
// spread ones, then whole groups), and the first of them in chain order
// that compares equal is the match.
TEST_F(DsMapIndex, NumbersOfOneHashMatchThePlainWalk)
{
    // Now and then a precision that makes every number equal to every
    // other, or none to any.
    const std::vector<double> fine = {1e-8, 1e-6, 0.3, 1e-8, 1e-8, 1e-6, 0.3, HUGE_VAL,
                                      1e-8, 1e-6, 0.3, 1e-8, 1e-8, 1e-6, 0.3, NAN};
    const std::vector<double> coarse = {1e-8, 1e-4, 3e-6, 1e-8, 0.3, 1e7, 1e-8, 2.0, 1e12, 1e-8, 1e18, HUGE_VAL};
    struct Row {
        uint32_t seed;
        double number;
        const std::vector<double>& precisions;
    };
    // Keys that match from any distance are most of the hash of 0 (its
    // booleans beyond 32 bits and its 32-bit 0) and of a NaN's: rows under
    // NaN and negative precisions too.
    const std::vector<double> far = {1e-8, NAN, 1e-6, -1.0, 0.3, NAN, 1e-8, HUGE_VAL, 2.0, -1e-8};
    for (const Row& row : {Row{31u, 0.0, fine}, Row{32u, 3.0, fine}, Row{33u, HUGE_VAL, fine},
                           Row{34u, IntegerWithANearForgedReal(), fine}, Row{35u, 0.0, coarse},
                           Row{36u, 1.0, coarse}, Row{37u, IntegerWithANearForgedReal(), coarse},
                           Row{38u, 0.0, far}, Row{39u, NAN, far}, Row{40u, -HUGE_VAL, far}}) {
        SCOPED_TRACE(row.seed);
        const uint32_t seed = row.seed;
        const double number = row.number;
        const Val base(number);
        const uint32_t hash = HashRValue(&base.get());
        const std::vector<double> pool = NumbersOfOneHash(hash, number);
        for (double d : pool) {
            const Val key(d);
            ASSERT_EQ(HashRValue(&key.get()), hash) << d;
        }
        const std::vector<std::string> texts = TextsOfOneHash(3, hash);
        const KeyMaker key = [&](std::mt19937& r) {
            const int pick = std::uniform_int_distribution<int>(0, 19)(r);
            if (pick < 3) return RandomKey(r, pick == 0);
            if (pick == 3) return Val(texts[std::uniform_int_distribution<size_t>(0, texts.size() - 1)(r)].c_str());
            if (pick == 4) {  // the number itself as each kind
                if (!std::isfinite(number) && &row.precisions == &far && r() % 2 == 0) return Bool(number);
                switch (std::isfinite(number) ? std::uniform_int_distribution<int>(0, 3)(r) : 0) {
                case 0: return Val(number);
                case 1: return Int32(static_cast<int32_t>(number));
                case 2: return Int64(static_cast<int64_t>(number));
                default: return Bool(number);
                }
            }
            const double d = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(r)];
            switch (std::uniform_int_distribution<int>(0, 5)(r)) {
            case 0: return Bool(d);  // beyond 32 bits: compares with a 32-bit 0 as 0
            case 1:
                if (std::fabs(d) >= 9007199254740992.0 && std::fabs(d) < 9.2e18) return Int64(static_cast<int64_t>(d));
                return Val(d);
            case 2: return Val(d + std::array<double, 3>{1e-9, -4e-7, 0.1}[std::uniform_int_distribution<size_t>(0, 2)(r)]);
            default: return Val(d);
            }
        };
        const LegacyMaker legacy = [&pool](std::mt19937& r, PlainMap& plain) {
            std::string text;
            const int n = std::uniform_int_distribution<int>(1, 40)(r);
            for (int i = 0; i < n; ++i) {
                const double k = pool[std::uniform_int_distribution<size_t>(0, pool.size() / 3)(r)];
                plain.Append(Val(k), Val(1.0));
                uint64_t bits;
                std::memcpy(&bits, &k, sizeof bits);
                char entry[64];
                std::snprintf(entry, sizeof entry, "%s0:%016llX:3FF0000000000000", i == 0 ? "" : ",",
                              static_cast<unsigned long long>(bits));
                text += entry;
            }
            return text;
        };
        bool byValue = false;
        RunAgainstThePlainWalk(
            seed, 256, key, legacy,
            [&byValue](int32_t m) { byValue = byValue || DsMap_Get(m)->NumbersFoundByValue() > 0; },
            row.precisions);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(byValue) << "the run of one hash was never long enough";
    }
}

// Under an infinite precision two reals (or booleans) compare equal unless
// one is a NaN or both are the same infinity, and a real equals every
// 32-bit integer, while integers still compare exactly: with an infinity
// first in the chain of its hash (numbers forged for it after) and first
// in iteration order (one bucket), every search, next and previous match
// the plain walk, before and after the numbers are sorted.
TEST_F(DsMapIndex, UnderAnInfinitePrecisionTheFirstMatchOfEachClassAnswers)
{
    const Val inf(HUGE_VAL);
    const uint32_t hash = HashRValue(&inf.get());
    const std::vector<double> pool = NumbersOfOneHash(hash, HUGE_VAL);
    for (const uint32_t buckets : {1u, 256u}) {
        SCOPED_TRACE(buckets);
        const int32_t m = static_cast<int32_t>(Real("ds_map_create", {static_cast<double>(buckets)}));
        PlainMap plain(buckets);
        std::vector<Val> keys = {Val(HUGE_VAL), Val(-HUGE_VAL), Val(NAN), Bool(HUGE_VAL), Bool(-HUGE_VAL), Bool(3e9),
                                 Int64(5)};
        for (double d : pool) keys.emplace_back(d);
        for (const Val& k : {Int32(7), Bool(0.5), Val(2.5), Val("a"), Val(-1e300), Int32(0)}) keys.push_back(k);
        for (const Val& k : keys) {
            const bool added = plain.Match(k.get()) < 0;
            if (added) plain.Append(k, k);
            ASSERT_EQ(Real("ds_map_add", {m, k, k}), added ? 1.0 : 0.0) << Describe(k.get());
        }
        ASSERT_GT(DsMap_Get(m)->NumbersFoundByValue(), 16);
        Call("ds_set_precision", {HUGE_VAL});
        std::vector<Val> asked = keys;
        for (const Val& k : {Int32(2), Val(1e300), Bool(-HUGE_VAL), Bool(NAN), Int64(-3), Val(5.0)}) asked.push_back(k);
        for (int round = 0; round < 3; ++round) {
            for (const Val& k : asked) {
                SCOPED_TRACE(Describe(k.get()));
                const int i = plain.Match(k.get());
                ASSERT_EQ(Real("ds_map_exists", {m, k}), i >= 0 ? 1.0 : 0.0);
                const int at = plain.FirstEqual(k.get());
                const auto& entries = plain.Entries();
                const Val next = Call("ds_map_find_next", {m, k});
                const Val previous = Call("ds_map_find_previous", {m, k});
                if (at < 0 || static_cast<size_t>(at) + 1 == entries.size()) ASSERT_TRUE(IsUndefined(next));
                else ASSERT_TRUE(Same(next.get(), entries[static_cast<size_t>(at) + 1].key->get()));
                if (at <= 0) ASSERT_TRUE(IsUndefined(previous));
                else ASSERT_TRUE(Same(previous.get(), entries[static_cast<size_t>(at) - 1].key->get()));
            }
            // A key set or deleted between the rounds: the numbers are
            // sorted again, the classes noted again.
            const Val& changed = asked[static_cast<size_t>(round) * 5 % asked.size()];
            const int i = plain.Match(changed.get());
            if (i >= 0) plain.Erase(i);
            Call("ds_map_delete", {m, changed});
        }
        Call("ds_set_precision", {1e-8});
        ExpectOrder(m, plain);
        Call("ds_map_destroy", {m});
    }
}

// A hash flooded by numbers alone has no table of texts: a text of that hash
// is searched for, added and found as any other.
TEST_F(DsMapIndex, ATextOfAHashFloodedByNumbers)
{
    const Val base(3.0);
    const uint32_t hash = HashRValue(&base.get());
    const std::vector<double> pool = NumbersOfOneHash(hash);
    const std::string text = TextsOfOneHash(1, hash)[0];
    const int32_t m = static_cast<int32_t>(Real("ds_map_create", {}));
    for (double d : pool) Call("ds_map_add", {m, d, d});
    ASSERT_GT(DsMap_Get(m)->NumbersFoundByValue(), 16);
    EXPECT_EQ(Real("ds_map_exists", {m, text.c_str()}), 0.0);
    EXPECT_EQ(Real("ds_map_add", {m, text.c_str(), 5.0}), 1.0);
    EXPECT_EQ(Real("ds_map_find_value", {m, text.c_str()}), 5.0);
    EXPECT_EQ(Real("ds_map_find_value", {m, pool[30]}), pool[30]);
    Call("ds_map_destroy", {m});
}

// A boolean NaN compares equal to a 32-bit 0 (its truncation reads as 0):
// made to share the hash of 0 with many texts, it is replaced by that 0,
// which is then found by value.
TEST_F(DsMapIndex, AKeyMadeFiniteInAHashFloodedByTexts)
{
    const Val zero(0.0);
    const uint32_t hash = HashRValue(&zero.get());
    const int32_t m = static_cast<int32_t>(Real("ds_map_create", {}));
    for (const std::string& text : TextsOfOneHash(20, hash)) Call("ds_map_add", {m, text.c_str(), 1.0});
    const double nan = ForgeCrcDouble(0x7FF80000u, hash);
    ASSERT_TRUE(std::isnan(nan));
    Call("ds_map_add", {m, Bool(nan), 2.0});
    Call("ds_map_set", {m, Int32(0), 3.0});
    EXPECT_EQ(Real("ds_map_size", {m}), 21.0);
    EXPECT_EQ(Real("ds_map_exists", {m, Int32(0)}), 1.0);
    EXPECT_EQ(Real("ds_map_find_value", {m, Int32(0)}), 3.0);
    EXPECT_EQ(Real("ds_map_find_value", {m, 0.0}), 3.0);
    Call("ds_map_destroy", {m});
}

// The same boolean NaN before numbers near 0 in the chain of their hash
// (after many texts of it, which the search does not reach), all within
// the precision of one another: once replaced by a 32-bit 0 it is filed
// among them, and as the first of them in the chain it is the match of
// each (and next and previous start from it).
TEST_F(DsMapIndex, AKeyMadeFiniteKeepsItsPlaceInTheChain)
{
    const Val zero(0.0);
    const uint32_t hash = HashRValue(&zero.get());
    const double nan = ForgeCrcDouble(0x7FF80000u, hash);
    std::vector<double> tiny;  // from about 5e-10 up, 2^-43 apart
    for (uint32_t j = 0; j < 20; ++j) tiny.push_back(ForgeCrcDouble(0x3E000000u + (j << 8), hash));
    ASSERT_LT(tiny.back(), 1e-9);
    const int32_t m = static_cast<int32_t>(Real("ds_map_create", {}));
    for (const std::string& text : TextsOfOneHash(40, hash)) Call("ds_map_add", {m, text.c_str(), 1.0});
    Call("ds_map_add", {m, Bool(nan), 2.0});
    Call("ds_set_precision", {1e-30});  // apart while they go in
    for (double d : tiny) Call("ds_map_add", {m, d, d});
    Call("ds_set_precision", {1e-8});
    ASSERT_EQ(Real("ds_map_size", {m}), 61.0);
    Call("ds_map_set", {m, Int32(0), 3.0});
    ASSERT_EQ(DsMap_Get(m)->NumbersFoundByValue(), 21);
    const Val after = Call("ds_map_find_next", {m, Int32(0)});
    ASSERT_TRUE(Same(after.get(), Val(tiny[0]).get()));
    for (double d : {tiny[0], tiny[7], tiny[19]}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Real("ds_map_find_value", {m, d}), 3.0);
        for (int ask = 0; ask < 3; ++ask)  // the third sorts the numbers
            EXPECT_TRUE(Same(Call("ds_map_find_next", {m, d}).get(), after.get()));
    }
    Call("ds_map_destroy", {m});
}

// A 32-bit integer and a real compare in single precision: a real of the
// integer's hash that lies further from it than the precision but rounds
// to it is its match, among many numbers of that hash (found by value) and
// for next and previous (which sort the numbers from the third question);
// and the integer is the match of that real.
TEST_F(DsMapIndex, AnIntegerFindsTheRealItEqualsInSinglePrecision)
{
    const double n = IntegerWithANearForgedReal();
    const Val base(n);
    const std::vector<double> pool = NumbersOfOneHash(HashRValue(&base.get()), n);
    const int32_t m = static_cast<int32_t>(Real("ds_map_create", {}));
    for (size_t i = 0; i < pool.size(); ++i) Call("ds_map_add", {m, pool[i], static_cast<double>(i)});
    ASSERT_GT(DsMap_Get(m)->NumbersFoundByValue(), 16);
    const Val integer = Int32(static_cast<int32_t>(n));
    EXPECT_EQ(Real("ds_map_exists", {m, integer}), 1.0);
    EXPECT_EQ(Real("ds_map_find_value", {m, integer}), 0.0);
    EXPECT_EQ(Real("ds_map_add", {m, integer, 1.0}), 0.0);
    const Val next = Call("ds_map_find_next", {m, pool[0]});
    for (int ask = 0; ask < 4; ++ask) EXPECT_TRUE(Same(Call("ds_map_find_next", {m, integer}).get(), next.get())) << ask;
    Call("ds_map_destroy", {m});
    // And the other way round: the integer in the map, the real its match.
    const int32_t other = static_cast<int32_t>(Real("ds_map_create", {}));
    Call("ds_map_add", {other, integer, -1.0});
    for (size_t i = 1; i < pool.size(); ++i) Call("ds_map_add", {other, pool[i], static_cast<double>(i)});
    ASSERT_GT(DsMap_Get(other)->NumbersFoundByValue(), 16);
    EXPECT_EQ(Real("ds_map_find_value", {other, pool[0]}), -1.0);
    EXPECT_EQ(Real("ds_map_add", {other, pool[0], 1.0}), 0.0);
    const Val after = Call("ds_map_find_next", {other, integer});
    for (int ask = 0; ask < 4; ++ask) EXPECT_TRUE(Same(Call("ds_map_find_next", {other, pool[0]}).get(), after.get())) << ask;
    Call("ds_map_destroy", {other});
}

namespace {

// The keys before and after the first key of a kind in the map's iteration
// order (undefined past either end).
std::pair<Val, Val> NeighboursOfTheFirst(int32_t m, uint32_t kind)
{
    std::vector<Val> keys;
    DsMap_Get(m)->ForEach([&keys](const CDS_MapElement* e) { keys.emplace_back(e->m_key); });
    size_t at = 0;
    while ((keys[at].get().kind & KIND_MASK) != kind) ++at;
    return {at > 0 ? keys[at - 1] : Undefined(), at + 1 < keys.size() ? keys[at + 1] : Undefined()};
}

} // namespace

// A boolean compares with a 32-bit integer through its truncation, so 0.5
// (which a read text can hold) equals the integer 0, and so does one whose
// truncation leaves 32 bits (3e9, a NaN), from any distance: next and
// previous of that integer start from it however often they are asked (the
// map sorts its numbers for them from the third question on), while other
// numbers are still found among those near them; and next and previous of
// such a boolean start from the integer 0.
TEST_F(DsMapIndex, NextAndPreviousOfAnIntegerFindATruncatedBoolean)
{
    for (const double truncated : {0.5, 3e9, std::nan("")}) {
        SCOPED_TRACE(truncated);
        const int32_t m = static_cast<int32_t>(Real("ds_map_create", {}));
        for (int i = 10; i < 30; ++i) Call("ds_map_add", {m, static_cast<double>(i), 1.0});
        Call("ds_map_add", {m, Bool(truncated), 1.0});
        const Val first = Call("ds_map_find_first", {m});
        const Val second = Call("ds_map_find_next", {m, first});
        const Val after = Call("ds_map_find_next", {m, second});
        // The boolean, the only key the integer equals, and its neighbours.
        const auto [previous, next] = NeighboursOfTheFirst(m, VALUE_BOOL);
        for (int ask = 0; ask < 4; ++ask) {
            SCOPED_TRACE(ask);
            EXPECT_TRUE(Same(Call("ds_map_find_next", {m, Int32(0)}).get(), next.get()));
            EXPECT_TRUE(Same(Call("ds_map_find_previous", {m, Int32(0)}).get(), previous.get()));
            EXPECT_TRUE(Same(Call("ds_map_find_next", {m, second}).get(), after.get()));
        }
        Call("ds_map_destroy", {m});
    }
    // And the other way round: such a boolean (3e9, an infinity, a NaN),
    // not in the map, equals the integer 0 that is.
    const int32_t m = static_cast<int32_t>(Real("ds_map_create", {}));
    for (int i = 10; i < 30; ++i) Call("ds_map_add", {m, static_cast<double>(i), 1.0});
    Call("ds_map_add", {m, Int32(0), 1.0});
    Call("ds_map_add", {m, Bool(5e9), 1.0});  // the map holds one such boolean
    const auto [previous, next] = NeighboursOfTheFirst(m, VALUE_INT32);
    for (const double truncated : {3e9, HUGE_VAL, std::nan("")}) {
        SCOPED_TRACE(truncated);
        for (int ask = 0; ask < 4; ++ask) {
            SCOPED_TRACE(ask);
            EXPECT_TRUE(Same(Call("ds_map_find_next", {m, Bool(truncated)}).get(), next.get()));
            EXPECT_TRUE(Same(Call("ds_map_find_previous", {m, Bool(truncated)}).get(), previous.get()));
        }
    }
    Call("ds_map_destroy", {m});
}

// The key hash reads eight bytes a step; it must give the byte-at-a-time
// CRC-32 for texts of every length and for numbers.
TEST(DsMapHash, EightByteStepsGiveTheByteAtATimeCrc)
{
    CRC32_InitTable();
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) {
        std::string text(std::uniform_int_distribution<size_t>(0, 40)(random), 'x');
        for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
        const Val key(text.c_str());
        ASSERT_EQ(HashRValue(&key.get()), CRC32_Update(0xFFFFFFFFu, text.data(), text.size())) << i;
        const double number = std::uniform_real_distribution<double>(-1e9, 1e9)(random);
        const Val real(number);
        ASSERT_EQ(HashRValue(&real.get()), CRC32_Update(0xFFFFFFFFu, &number, sizeof number)) << number;
    }
}

} // namespace ds_map_index_test
