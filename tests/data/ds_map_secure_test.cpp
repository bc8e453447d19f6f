// The secure ds_map forms called by game code, with the host's switch on and
// off: round trips through a file of the save area and through a buffer, the
// stored form (the device stamp, then the Base64 of the map's JSON text), and
// damaged or foreign input, which gives -1 and no map.

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/foundation/text_encoding.h"
#include "runner/data/buffer.h"
#include "runner/builtins/data/buffer_builtins.h"
#include "runner/builtins/data/ds_builtins.h"
#include "runner/data/ds_map.h"
#include "runner/data/ds_map_secure.h"
#include "runner/data/ds_tables.h"
#include "runner/foundation/error.h"
#include "tests/builtins/general/general_fixture.h"
#include "tests/support/storage_sandbox.h"
#include "tests/support/value_helpers.h"

namespace ds_map_secure_test {

namespace {

using namespace general;

// Runs small script bodies that call the secure ds_map functions, then checks the returned text,
// the map table, the reported errors and the bytes that were stored. The fixture turns the switch
// on and registers the functions, and Run and One evaluate bodies and turn the results into text.
// Free helpers build a sample map, check a loaded copy and encode Base64 independently of the save
// call, so that expected and damaged inputs can be assembled by hand. Tests share the global map
// and buffer tables, where the first map or buffer made by a test has index 0; several bodies rely
// on that literal index.
constexpr int kGrow = 1, kU8 = 1, kText = 13;

// Members are public because free helpers such as ExpectTheMap call Member without a fixture
// object.
class DsMapSecure : public GeneralBuiltinsTest {
public:
    void SetUp() override
    {
        GeneralBuiltinsTest::SetUp();
        // The switch has to be on before InitDSFunctions, because registration is where the real
        // functions or the stubs get chosen; turning it on afterwards would leave the stubs in
        // place.
        DsMap_SetSecureMapsAvailable(true);
        InitDSFunctions();
        InitBufferFunctions();
    }
    void TearDown() override
    {
        Buffer_ResetTable();
        GeneralBuiltinsTest::TearDown();
    }

    // Evaluates the bodies in order and gives one text for each result, so texts[1] belongs to the
    // second body. The error state is reset first, so a later Reported check concerns this run and
    // not an earlier one.
    std::vector<std::string> Run(const std::vector<std::string>& bodies)
    {
        Error_Reset();
        std::vector<std::string> texts;
        for (const RValue& v : Eval(bodies)) texts.push_back(ValueText(v));
        return texts;
    }
    std::string One(const std::string& body) { return Run({body})[0]; }

    // Looks a key up directly in the map table, without going through script. The result points
    // into the map's own element, so it must not be used after the map or entry is gone; a missing
    // map or key gives null.
    static const RValue* Member(int32_t map, const char* key)
    {
        CDS_Map* m = g_DsTables.maps.Get(map);
        if (m == nullptr) return nullptr;
        RValue k = StringValue(key);
        CDS_MapElement* e = m->FindElement(&k);
        // The temporary key can be released before returning, since the result refers to the
        // element's value and not to the key.
        RValue_Release(&k);
        return e != nullptr ? &e->m_value : nullptr;
    }
    // Counts the occupied slots and skips the empty ones, so comparing the count before and after
    // a call shows whether a failed load left a map behind.
    static int32_t LiveMaps()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < g_DsTables.maps.count; ++i) n += g_DsTables.maps.Get(i) != nullptr ? 1 : 0;
        return n;
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so the save and
    // bundle folders exist for the whole test.
    StorageSandbox box;
};

// A map in local `m` with a text, a number above 32 bits and a fraction.
std::string MakeMap()
{
    // 3000000000 is beyond the signed 32-bit maximum of 2147483647, so a trip that squeezed it
    // through an int32 would change the value. The map's index stays in local `m` for whatever
    // code is appended to this body.
    return Call("ds_map_create") + SetLocal("m") + Do("ds_map_add", {Local("m"), Str("name"), Str("ada")}) +
           Do("ds_map_add", {Local("m"), Str("score"), Int64(3000000000)}) +
           Do("ds_map_add", {Local("m"), Str("pi"), Num(1.5)});
}

// A failed ASSERT here leaves only this helper, not the calling test. Both numbers are exactly
// representable as doubles, so they can be compared with plain equality.
void ExpectTheMap(int32_t index)
{
    ASSERT_NE(g_DsTables.maps.Get(index), nullptr);
    EXPECT_EQ(g_DsTables.maps.Get(index)->Size(), 3);
    ASSERT_NE(DsMapSecure::Member(index, "name"), nullptr);
    EXPECT_EQ(ValueText(*DsMapSecure::Member(index, "name")), "ada");
    ASSERT_NE(DsMapSecure::Member(index, "score"), nullptr);
    EXPECT_EQ(DsMapSecure::Member(index, "score")->val, 3000000000.0);
    ASSERT_NE(DsMapSecure::Member(index, "pi"), nullptr);
    EXPECT_EQ(DsMapSecure::Member(index, "pi")->val, 1.5);
}

std::string Base64(const std::string& bytes)
{
    // Every started group of 3 bytes becomes 4 characters, plus one for a terminator: 10 bytes
    // give 4 * (12 / 3) + 1 = 17.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), out.data());
    // Going through c_str() ends the result at the first zero, which drops the spare terminator;
    // otherwise it would end up inside the files built from this text.
    return out.c_str();
}

TEST_F(DsMapSecure, TheDeviceStampIsEightyHexCharactersAndStable)
{
    const std::string stamp = DsMap_DeviceStamp();
    ASSERT_EQ(stamp.size(), 80u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789abcdef"), std::string::npos) << stamp;
    EXPECT_NE(stamp.substr(0, 40), stamp.substr(40)) << "the two halves are two digests";
    // Reset also turns the switch off, but the stamp can still be asked for directly.
    g_DsMapSecure.Reset();
    EXPECT_EQ(DsMap_DeviceStamp(), stamp) << "the device's identity is read again, to the same stamp";
}

TEST_F(DsMapSecure, RoundTripThroughAFileOfTheSaveArea)
{
    // The first map is still alive at index 0 when the second body loads, so a different index
    // proves the load made its own map.
    const auto texts = Run({MakeMap() + Call("ds_map_secure_save", {Local("m"), Str("slot/one.sav")}),
                            Call("ds_map_secure_load", {Str("slot/one.sav")})});
    EXPECT_EQ(texts[0], "0");
    ExpectTheMap(std::stoi(texts[1]));
    EXPECT_NE(std::stoi(texts[1]), 0) << "a new map";

    // The file is the stamp, then Base64 of the JSON text without separator
    // or end of line: anyone with the file reads the map.
    const std::string file = StorageSandbox::Read(box.Save() + "/slot/one.sav");
    ASSERT_GT(file.size(), 80u);
    EXPECT_EQ(file.substr(0, 80), DsMap_DeviceStamp());
    const std::string encoded = file.substr(80);
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Decoding yields at most 3 bytes for every 4 characters, so a buffer of the encoded length
    // has room to spare, and its zero-filled tail ends the JSON text for the parser.
    std::string json(encoded.size(), '\0');
    Base64_Decode(encoded.c_str(), static_cast<int>(json.size()), reinterpret_cast<uint8_t*>(json.data()), true);
    json_object* parsed = json_tokener_parse(json.c_str());
    ASSERT_NE(parsed, nullptr) << json;
    EXPECT_STREQ(json_object_get_string(json_object_object_get(parsed, "name")), "ada");
    EXPECT_EQ(json_object_get_int64(json_object_object_get(parsed, "score")), 3000000000);
    // Drops the only reference held here; the members read above belong to this object and go with
    // it.
    json_object_put(parsed);
}

TEST_F(DsMapSecure, AMissingMapSavesAnEmptyOne)
{
    // No map was ever created, so index 42 is empty; the save still succeeds and writes an empty
    // JSON object.
    const auto texts = Run({Call("ds_map_secure_save", {Num(42), Str("empty.sav")}),
                            Call("ds_map_secure_load", {Str("empty.sav")})});
    EXPECT_EQ(texts[0], "0");
    const int32_t index = std::stoi(texts[1]);
    ASSERT_NE(g_DsTables.maps.Get(index), nullptr);
    EXPECT_EQ(g_DsTables.maps.Get(index)->Size(), 0);
    EXPECT_EQ(StorageSandbox::Read(box.Save() + "/empty.sav"), DsMap_DeviceStamp() + Base64("{ }"));
}

TEST_F(DsMapSecure, RoundTripThroughABufferAtItsPosition)
{
    // A byte before the text: the text goes at the position, without a
    // terminator, and is read back from the position.
    const std::string make = MakeMap() + Call("buffer_create", {Num(16), Num(kGrow), Num(1)}) + SetLocal("b") +
                             Do("buffer_write", {Local("b"), Num(kU8), Num(7)});
    // The save leaves the position after the text, so the third body seeks back to offset 1, just
    // past the leading byte, before loading.
    const auto texts = Run({make + Call("ds_map_secure_save_buffer", {Local("m"), Local("b")}),
                            Call("buffer_tell", {Num(0)}),
                            Do("buffer_seek", {Num(0), Num(0), Num(1)}) + Call("ds_map_secure_load_buffer", {Num(0)})});
    EXPECT_EQ(texts[0], "0");
    const int32_t index = std::stoi(texts[2]);
    ExpectTheMap(index);
    EXPECT_NE(index, 0) << "a new map";
    IBuffer* buffer = Buffer_Get(0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetData()[0], 7);
    const std::string stored(reinterpret_cast<const char*>(buffer->GetData()) + 1,
                             static_cast<size_t>(buffer->GetUsedSize() - 1));
    EXPECT_EQ(stored.substr(0, 80), DsMap_DeviceStamp());
    EXPECT_EQ(std::stoi(texts[1]), 1 + static_cast<int>(stored.size())) << "no terminator is written";
}

TEST_F(DsMapSecure, SavingIntoABufferGivesTheWritesResult)
{
    // Even an empty map needs the 80-character stamp, which cannot fit in 8 fixed bytes. The
    // second body repeats the save by literal index and must fail the same way.
    const auto texts = Run({Call("ds_map_create") + SetLocal("m") +
                                Call("buffer_create", {Num(8), Num(0), Num(1)}) + SetLocal("b") +
                                Call("ds_map_secure_save_buffer", {Local("m"), Local("b")}),
                            Call("ds_map_secure_save_buffer", {Num(0), Num(0)})});
    EXPECT_EQ(texts[0], "-2") << "a fixed buffer without room";
    EXPECT_EQ(texts[1], "-2");
}

TEST_F(DsMapSecure, DamagedOrForeignFilesGiveMinusOne)
{
    const std::string stamp = DsMap_DeviceStamp();
    std::string otherStamp = stamp;
    // Picks a digit that differs from the present one, so the stamp always changes yet remains 80
    // hex characters; only a comparison reaching the last character can tell it apart.
    otherStamp[79] = otherStamp[79] == '0' ? '1' : '0';
    const std::string good = Base64(R"({ "a": 1 })");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each entry departs from the good file in one respect. For the text, `{ "a": 1 }` is 10 bytes
    // and encodes to 16 characters, so cutting one off leaves 15, not a multiple of 4. The entry
    // with a zero byte passes its length of 7 explicitly, because a plain literal would stop at
    // the zero; a reader that also stopped there would see a valid `{ }`.
    const Case cases[] = {
        {"another device's stamp", otherStamp + good},
        {"no stamp", good},
        {"a short stamp", stamp.substr(0, 40)},
        {"the stamp alone", stamp},
        {"an empty file", ""},
        {"a character outside Base64", stamp + good.substr(0, 4) + "!" + good.substr(5)},
        {"Base64 cut short", stamp + good.substr(0, good.size() - 1)},
        {"padding in the middle", stamp + "AA==" + good},
        {"an end of line after the text", stamp + good + "\n"},
        {"text that is not JSON", stamp + Base64("not json at all")},
        {"JSON cut short", stamp + Base64(R"({ "a": [1, 2)")},
        {"a JSON array", stamp + Base64("[1, 2]")},
        {"JSON with more after it", stamp + Base64(R"({ "a": 1 } x)")},
        {"a zero byte inside", stamp + Base64(std::string("{ }\0{ }", 7))},
        {"binary bytes", stamp + Base64(std::string("\xff\xfe\x00\x01", 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StorageSandbox::Write(box.Save() + "/bad.sav", c.bytes);
        const int32_t before = LiveMaps();
        EXPECT_EQ(One(Call("ds_map_secure_load", {Str("bad.sav")})), "-1");
        EXPECT_EQ(LiveMaps(), before) << "no map is made";
    }
    // The same bytes untouched load.
    StorageSandbox::Write(box.Save() + "/bad.sav", stamp + good);
    const int32_t index = std::stoi(One(Call("ds_map_secure_load", {Str("bad.sav")})));
    ASSERT_NE(Member(index, "a"), nullptr);
    EXPECT_EQ(Member(index, "a")->val, 1.0);
}

TEST_F(DsMapSecure, MissingFilesAndRefusedNamesGiveMinusOne)
{
    std::filesystem::create_directories(box.Save() + "/folder");
    // Covers a file that does not exist, an empty name, a directory and an absolute path outside
    // the save area.
    for (const char* name : {"never-saved.sav", "", "folder", "/etc/hostname"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(One(Call("ds_map_secure_load", {Str(name)})), "-1");
    }
    EXPECT_EQ(LiveMaps(), 0);
}

TEST_F(DsMapSecure, AFileShippedWithTheGameLoadsFromTheBundle)
{
    // The file is written only to the bundle, so the load must look there when the save area has
    // no such name.
    StorageSandbox::Write(box.Bundle() + "/shipped.sav", DsMap_DeviceStamp() + Base64(R"({ "level": 3 })"));
    const int32_t index = std::stoi(One(Call("ds_map_secure_load", {Str("shipped.sav")})));
    ASSERT_NE(Member(index, "level"), nullptr);
    EXPECT_EQ(Member(index, "level")->val, 3.0);
}

TEST_F(DsMapSecure, DamagedBufferTextGivesMinusOne)
{
    const std::string stamp = DsMap_DeviceStamp();
    // The last text is one character short of a full stamp, and the third is well-formed apart
    // from holding an array where an object is needed.
    for (const std::string& text : {std::string("plain text"), stamp + "@@@@", stamp + Base64("[]"), stamp.substr(0, 79)}) {
        SCOPED_TRACE(text);
        const std::string body = Call("buffer_create", {Num(256), Num(kGrow), Num(1)}) + SetLocal("b") +
                                 Do("buffer_write", {Local("b"), Num(kText), Str(text)}) +
                                 Do("buffer_seek", {Local("b"), Num(0), Num(0)}) +
                                 Call("ds_map_secure_load_buffer", {Local("b")});
        EXPECT_EQ(One(body), "-1");
        EXPECT_EQ(LiveMaps(), 0);
        // Clears the table so that each round starts without the previous round's buffer.
        Buffer_ResetTable();
    }
    // A buffer with nothing written.
    EXPECT_EQ(One(Call("buffer_create", {Num(1), Num(kGrow), Num(1)}) + SetLocal("b") +
                  Call("ds_map_secure_load_buffer", {Local("b")})),
              "-1");
}

TEST_F(DsMapSecure, AnIllegalBufferEndsTheGame)
{
    for (const char* name : {"ds_map_secure_load_buffer", "ds_map_secure_save_buffer"}) {
        SCOPED_TRACE(name);
        // Saving takes the map first and the buffer second, while loading takes only the buffer.
        // Map 0 does not exist either, but a missing map is no error when saving, so the report
        // must come from buffer 9.
        const std::vector<std::string> args =
            std::string(name) == "ds_map_secure_save_buffer" ? std::vector<std::string>{Num(0), Num(9)}
                                                             : std::vector<std::string>{Num(9)};
        One(Call(name, args));
        EXPECT_TRUE(Reported("Illegal Buffer Index 9"));
    }
}

TEST_F(DsMapSecure, WithTheSwitchOffTheStubsStay)
{
    // The choice between stubs and real functions is made at registration, so the switch goes off
    // first, then the table is emptied and filled again. Only the ds functions are registered
    // anew, so the bodies below call nothing else.
    g_DsMapSecure.Reset();
    Code_Function_FreeAll();
    InitDSFunctions();
    struct Stub {
        std::string call;
        const char* text;
    };
    const Stub stubs[] = {
        {Call("ds_map_secure_save", {Num(0), Str("f")}), "ds_map_secure_save() not currently supported on Windows UAP"},
        {Call("ds_map_secure_load", {Str("f")}), "ds_map_secure_load() not currently supported on Windows UAP"},
        {Call("ds_map_secure_save_buffer", {Num(0), Num(0)}),
         "ds_map_secure_save_buffer() not currently supported on Windows UAP"},
        {Call("ds_map_secure_load_buffer", {Num(0)}),
         "ds_map_secure_load_buffer() not currently supported on Windows UAP"},
    };
    for (const Stub& s : stubs) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(One(s.call), "-1");
        EXPECT_TRUE(Reported(s.text));
    }
    // The stub for saving must report without touching the save area.
    EXPECT_FALSE(std::filesystem::exists(box.Save() + "/f"));
}

TEST_F(DsMapSecure, WithTheSwitchOnNoStubReports)
{
    Run({MakeMap() + Call("ds_map_secure_save", {Local("m"), Str("f")}), Call("ds_map_secure_load", {Str("f")})});
    // This is the part shared by all the stub messages, so it would match a report from any of
    // them.
    EXPECT_FALSE(Reported("not currently supported"));
}

TEST_F(DsMapSecure, TheSwitchIsOffAfterAReset)
{
    EXPECT_TRUE(DsMap_SecureMapsAvailable());
    g_DsMapSecure.Reset();
    EXPECT_FALSE(DsMap_SecureMapsAvailable());
}

} // namespace

} // namespace ds_map_secure_test
