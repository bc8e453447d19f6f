/*
 * Turns a skeleton description into the texts and bytes that a game file or a folder of loose
 * files holds. The JSON and atlas texts are built first, or taken verbatim when the description
 * already carries them, and both outputs start from these same two texts. The payload packs them
 * with the image behind a header, while the loose form writes them out as separate files. Reading
 * loose files back fills in the verbatim texts, then goes through the same packing. File errors
 * leave as exceptions.
 */
#include "tools/gamedata/skeleton_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gamedata {

namespace {

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // The cast to unsigned char matters where char is signed: without it the bytes of
            // UTF-8 text would be negative and be escaped as control characters.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Num(float value)
{
    char buffer[32];
    // Nine significant digits are enough for a float to read back as the same value; 0.1f comes
    // out as 0.100000001.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

template <typename T>
std::string NumArray(const std::vector<T>& values)
{
    std::string out = "[";
    // Every element goes through float, so integer elements stay exact only up to 16777216.
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + Num(static_cast<float>(values[i]));
    return out + "]";
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void WriteWhole(const std::string& path, const void* bytes, size_t size)
{
    // Binary mode keeps newline bytes as they are on Windows, which matters for the image.
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // A file that could not be opened is caught here too, because its stream has already failed.
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::string Timeline(const SkeletonTimelineInfo& t, const char* targetKey)
{
    std::string out = "{\"" + std::string(targetKey) + "\":" + Quote(t.target) + ",\"type\":" + Quote(t.type) +
                      ",\"keys\":[";
    for (size_t k = 0; k < t.keys.size(); ++k) {
        if (k) out += ",";
        if (t.type == "attachment") {
            // A key without a matching name, or with an unset one, is written as null: a key at
            // 0.5 gives [0.5,"hat"] with a name and [0.5,null] without.
            const std::optional<std::string> name = k < t.names.size() ? t.names[k] : std::nullopt;
            out += "[" + Num(t.keys[k].empty() ? 0.0f : t.keys[k][0]) + "," + (name ? Quote(*name) : "null") + "]";
        } else {
            out += NumArray(t.keys[k]);
        }
    }
    return out + "]}";
}

}  // namespace

std::string SkeletonJsonText(const SkeletonInfo& s)
{
    if (s.jsonText) return *s.jsonText;
    std::string out = "{\"bones\":[";
    for (size_t i = 0; i < s.bones.size(); ++i) {
        const SkeletonBoneInfo& b = s.bones[i];
        // The std::string wrapper is needed because two character pointers cannot be added.
        out += (i ? "," : "") + std::string("{\"name\":") + Quote(b.name);
        if (!b.parent.empty()) out += ",\"parent\":" + Quote(b.parent);
        out += ",\"length\":" + Num(b.length) + ",\"x\":" + Num(b.x) + ",\"y\":" + Num(b.y) + ",\"rotation\":" +
               Num(b.rotation) + ",\"scaleX\":" + Num(b.scaleX) + ",\"scaleY\":" + Num(b.scaleY) + "}";
    }
    out += "],\"slots\":[";
    for (size_t i = 0; i < s.slots.size(); ++i) {
        const SkeletonSlotInfo& sl = s.slots[i];
        out += (i ? "," : "") + std::string("{\"name\":") + Quote(sl.name) + ",\"bone\":" + Quote(sl.bone);
        if (!sl.attachment.empty()) out += ",\"attachment\":" + Quote(sl.attachment);
        if (!sl.color.empty()) out += ",\"color\":" + NumArray(sl.color);
        out += "}";
    }
    out += "],\"skins\":[";
    for (size_t i = 0; i < s.skins.size(); ++i) {
        const SkeletonSkinInfo& skin = s.skins[i];
        out += (i ? "," : "") + std::string("{\"name\":") + Quote(skin.name) + ",\"attachments\":[";
        for (size_t k = 0; k < skin.attachments.size(); ++k) {
            const SkeletonAttachmentInfo& a = skin.attachments[k];
            out += (k ? "," : "") + std::string("{\"slot\":") + Quote(a.slot) + ",\"name\":" + Quote(a.name) +
                   ",\"type\":" + Quote(a.type);
            if (!a.path.empty()) out += ",\"path\":" + Quote(a.path);
            if (a.type == "region") {
                out += ",\"x\":" + Num(a.x) + ",\"y\":" + Num(a.y) + ",\"rotation\":" + Num(a.rotation) +
                       ",\"scaleX\":" + Num(a.scaleX) + ",\"scaleY\":" + Num(a.scaleY) + ",\"width\":" +
                       Num(a.width) + ",\"height\":" + Num(a.height);
            } else {
                // Every type other than region takes this branch and gets vertices; only a mesh
                // gets uvs and triangles as well.
                out += ",\"vertices\":" + NumArray(a.vertices);
                if (a.type == "mesh") out += ",\"uvs\":" + NumArray(a.uvs) + ",\"triangles\":" + NumArray(a.triangles);
            }
            out += "}";
        }
        out += "]}";
    }
    out += "],\"events\":[";
    for (size_t i = 0; i < s.events.size(); ++i) {
        const SkeletonEventInfo& e = s.events[i];
        out += (i ? "," : "") + std::string("{\"name\":") + Quote(e.name) + ",\"int\":" + std::to_string(e.intValue) +
               ",\"float\":" + Num(e.floatValue);
        if (e.stringValue) out += ",\"string\":" + Quote(*e.stringValue);
        out += "}";
    }
    out += "],\"animations\":[";
    for (size_t i = 0; i < s.animations.size(); ++i) {
        const SkeletonAnimationInfo& a = s.animations[i];
        out += (i ? "," : "") + std::string("{\"name\":") + Quote(a.name) + ",\"bones\":[";
        for (size_t k = 0; k < a.bones.size(); ++k) out += (k ? "," : "") + Timeline(a.bones[k], "bone");
        out += "],\"slots\":[";
        for (size_t k = 0; k < a.slots.size(); ++k) out += (k ? "," : "") + Timeline(a.slots[k], "slot");
        out += "],\"events\":[";
        for (size_t k = 0; k < a.events.size(); ++k) {
            const SkeletonKeyedEventInfo& e = a.events[k];
            out += (k ? "," : "") + std::string("{\"time\":") + Num(e.time) + ",\"name\":" + Quote(e.name);
            // These three are written only when set, so a key that sets 0 or an empty text differs
            // from one that leaves the value out.
            if (e.intValue) out += ",\"int\":" + std::to_string(*e.intValue);
            if (e.floatValue) out += ",\"float\":" + Num(*e.floatValue);
            if (e.stringValue) out += ",\"string\":" + Quote(*e.stringValue);
            out += "}";
        }
        out += "]}";
    }
    return out + "]}";
}

std::string SkeletonAtlasText(const SkeletonInfo& s)
{
    if (s.atlasText) return *s.atlasText;
    std::ostringstream out;
    for (const SkeletonPageInfo& page : s.pages) {
        // Fields are parted by single spaces and names are written without quotes, so a name ends
        // at its first whitespace when read back by word.
        out << "page " << page.name << ' ' << page.width << ' ' << page.height << '\n';
        for (const SkeletonRegionInfo& r : page.regions)
            out << "region " << r.name << ' ' << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height << '\n';
    }
    return out.str();
}

// The sum is cut to its low byte: index 0 gives 0xA7, index 1 gives 0xB4. Since 13 * 256 is 0 in a
// byte, the last term is what makes index 256 give 0xA8 instead of repeating 0xA7.
uint8_t SkeletonKeyByte(uint32_t i) { return static_cast<uint8_t>(0xA7u + 13u * i + (i >> 8)); }

// The header is six 32-bit words, 24 bytes. With 100 bytes of JSON and 40 of atlas, the JSON
// starts at 24, the atlas at 124 and the image at 164.
std::vector<uint8_t> SkeletonPayload(const SkeletonInfo& s)
{
    const std::string json = SkeletonJsonText(s), atlas = SkeletonAtlasText(s);
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(s.version));
    Put32(out, static_cast<uint32_t>(json.size()));
    Put32(out, static_cast<uint32_t>(atlas.size()));
    Put32(out, static_cast<uint32_t>(s.image.size()));
    Put32(out, static_cast<uint32_t>(s.imageWidth));
    Put32(out, static_cast<uint32_t>(s.imageHeight));
    for (size_t i = 0; i < json.size(); ++i)
        out.push_back(static_cast<uint8_t>(json[i]) ^ SkeletonKeyByte(static_cast<uint32_t>(i)));
    // The key index starts again at 0 for the atlas, so a reader can decode either text on its
    // own. The image that follows is copied without a key.
    for (size_t i = 0; i < atlas.size(); ++i)
        out.push_back(static_cast<uint8_t>(atlas[i]) ^ SkeletonKeyByte(static_cast<uint32_t>(i)));
    out.insert(out.end(), s.image.begin(), s.image.end());
    return out;
}

void WriteSkeletonFiles(const SkeletonInfo& s, const std::string& folder, const std::string& base)
{
    // An empty folder means the current directory; adding the slash anyway would point at the
    // root. The folder must already exist, as opening a file does not create it.
    const std::string prefix = folder.empty() ? "" : folder + "/";
    const std::string json = SkeletonJsonText(s), atlas = SkeletonAtlasText(s);
    WriteWhole(prefix + base + ".json", json.data(), json.size());
    WriteWhole(prefix + base + ".atlas", atlas.data(), atlas.size());
    // There is one image, so each page's file receives the same bytes.
    for (const SkeletonPageInfo& page : s.pages) WriteWhole(prefix + page.name, s.image.data(), s.image.size());
}

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::invalid_argument("cannot read " + path);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// Highest byte first, the reverse of Put32. The caller must make sure that four bytes exist from
// the given offset.
uint32_t Be32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(bytes[at + k]);
    return v;
}

}  // namespace

std::vector<uint8_t> SkeletonPayloadFromFiles(const std::string& pathBase)
{
    SkeletonInfo s;
    s.jsonText = ReadWhole(pathBase + ".json");
    s.atlasText = ReadWhole(pathBase + ".atlas");
    std::istringstream lines(*s.atlasText);
    std::string word, page;
    // Stops at the first page name; later pages are not read. An atlas without one gives a payload
    // with no image bytes.
    while (lines >> word)
        if (word == "page" && (lines >> page)) break;
    if (!page.empty()) {
        // The page's image is looked up beside the atlas: "a/b/hero" gives the folder "a/b/".
        const size_t slash = pathBase.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : pathBase.substr(0, slash + 1);
        const std::string image = ReadWhole(folder + page);
        // Both sizes end at byte 24, so a shorter image keeps the default dimensions but is still
        // packed.
        if (image.size() >= 24) {
            s.imageWidth = static_cast<int32_t>(Be32(image, 16));
            s.imageHeight = static_cast<int32_t>(Be32(image, 20));
        }
        s.image.assign(image.begin(), image.end());
    }
    return SkeletonPayload(s);
}

}  // namespace gamedata
