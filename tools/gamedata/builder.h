#pragma once
// The game-data builder: writes game data files (the FORM frame and its
// chunks) for tests and demos. Texts are interned once and referred to by
// file offset; variable and function references made by code entries become
// the occurrence chains that the loader walks.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/gamedata/js_compiler.h"
#include "tools/gamedata/vector_shapes.h"

namespace gamedata {

struct Assembly;

// Variable kinds as the variable chunk stores them.
enum VariableKind : int32_t {
    kVarInstance = -1,
    kVarGlobal = -5,
    kVarBuiltin = -6,
    kVarLocal = -7,
};

// A use of a variable: the instruction at wordIndex has its variable operand
// at wordIndex + 1. The top four bits of the operand (the reference kind)
// are kept; the rest becomes the chain link.
struct VariableUse {
    uint32_t wordIndex = 0;
    std::string name;
    int32_t kind = kVarInstance;
};

// A call of a function by name: the operand at wordIndex + 1 becomes the
// chain link.
struct FunctionUse {
    uint32_t wordIndex = 0;
    std::string name;
};

// A string constant: the operand at wordIndex + 1 becomes the text's index
// in the string table.
struct StringUse {
    uint32_t wordIndex = 0;
    std::string text;
};

struct CodeEntry {
    std::string name;
    std::vector<uint32_t> words;
    std::vector<VariableUse> variables;
    std::vector<FunctionUse> functions;
    std::vector<StringUse> strings;
    uint16_t locals = 0;
    uint16_t arguments = 0;  // low 13 bits
    uint16_t flags = 0;      // top 3 bits of the argument field
    uint32_t startOffset = 0;
    // Another entry's index (added before this one): this entry has no
    // words of its own and runs that entry's bytecode from startOffset, as a
    // function compiled inside other code does.
    int32_t bytecodeOf = -1;
    // The text the code was made from and, per instruction where the line
    // changes, (word index, line from 1 of that text): what the
    // debug-information file tells a debugger (BuildDebugInfo below).
    std::string source;
    std::vector<std::pair<uint32_t, int32_t>> lines;
    // Per argument position, the name the code reads that argument by (""
    // for none): what a debugger calls the arguments of a call of it.
    std::vector<std::string> argumentNames;
};

// Info flag of the header that turns the script object system on; with it
// the builder gives the instance name "prototype" slot 0, as that system
// expects of game data.
constexpr uint32_t kHeaderScriptObjects = 0x8000;

struct HeaderInfo {
    uint8_t noDebug = 0;
    uint8_t bytecodeVersion = 17;
    std::string fileName = "game";
    std::string configName = "Default";
    int32_t lastInstanceId = 100000;
    int32_t lastTileId = 10000000;
    int32_t gameId = 0;
    std::string gameName = "game";
    int32_t major = 2, minor = 0, release = 0, build = 0;
    int32_t width = 640, height = 480;
    uint32_t infoFlags = 0;
    uint8_t identifier[16] = {};
    std::string displayName = "game";
    uint64_t featureMask = ~0ull;
    std::vector<int32_t> roomOrder;
    float gameSpeed = 60.0f;
    int32_t analytics = 0;
};

// One event handler of an object: its event type, subtype and the code
// index of its action (-1 writes the event with no action).
struct EventInfo {
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t codeIndex = -1;
};

struct ObjectInfo {
    std::string name;
    int32_t sprite = -1;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // Physics block (written for bytecode version 6 and up; friction, awake
    // and kinematic for version 9 and up).
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shapeKind = 0;
    float density = 0.5f, restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true, kinematic = false;
    std::vector<std::pair<float, float>> shapePoints;
    std::vector<EventInfo> events;
};

// A timeline: its moments as (step, code index) pairs, in ascending order of
// step; a code index of -1 writes a moment without an action.
struct TimelineInfo {
    std::string name;
    std::vector<std::pair<int32_t, int32_t>> moments;
};

// A path: its control points (x, y, speed in percent), straight or smooth,
// closed or open, with the depth of its smoothing.
struct PathInfo {
    std::string name;  // empty: an empty slot (offset 0)
    bool smooth = false;
    bool closed = true;
    int32_t precision = 4;
    struct Point {
        float x = 0.0f, y = 0.0f, speed = 100.0f;
    };
    std::vector<Point> points;
};

// One instance entry of a room: an instance of the object at (x, y) with
// that id (0: the builder takes the next one after the header's last id) and
// the code indices of its creation and pre-creation code (-1 none).
struct RoomInstanceInfo {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;
    int32_t creationCode = -1;
    int32_t preCreationCode = -1;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float rotation = 0.0f;
};

// One background slot of a room entry.
struct RoomBackgroundInfo {
    bool visible = true;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool tileH = true, tileV = true;
    int32_t speedH = 0, speedV = 0;
    bool stretch = false;
};

// One view of a room entry.
struct RoomViewInfo {
    bool visible = true;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderH = 32, borderV = 32;
    int32_t speedH = -1, speedV = -1;
    int32_t object = -1;
};

// One tile entry of a room (id 0: the builder takes the next one after the
// header's last tile id).
struct RoomTileInfo {
    int32_t x = 0, y = 0;
    int32_t background = 0;
    int32_t left = 0, top = 0, width = 16, height = 16;
    int32_t depth = 0;
    int32_t id = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

// A sprite of an asset layer.
struct RoomLayerSpriteInfo {
    std::string name;
    int32_t sprite = 0;
    int32_t x = 0, y = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f;
    float rotation = 0.0f;
};

// One layer record of a room entry (written when the room's layer level is
// 2 or more). Type 1 background (the fields below), 2 instances (their ids),
// 3 assets (tiles, whose background word names a sprite, and sprites), 4
// tilemap (a tile set and width x height cells); any other type has no
// payload.
struct RoomLayerInfo {
    std::string name;
    int32_t id = 0;
    int32_t type = 2;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    // type 1
    bool backgroundVisible = true, foreground = false;
    int32_t sprite = -1;
    bool tileH = false, tileV = false, stretch = false;
    uint32_t colour = 0xFFFFFFFF;
    float imageIndex = 0.0f, imageSpeed = 1.0f;
    int32_t speedType = 0;
    // type 2
    std::vector<int32_t> instances;
    // type 3
    std::vector<RoomTileInfo> tiles;
    std::vector<RoomLayerSpriteInfo> sprites;
    // type 4
    int32_t tileSet = -1;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> cells;
};

struct RoomInfo {
    std::string name;  // empty: an empty slot (offset 0)
    std::string caption;
    int32_t width = 640, height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t creationCode = -1;
    std::vector<RoomInstanceInfo> instances;
    bool viewsEnabled = false;      // bit 0 of the room's flags
    bool clearBeforeViews = false;  // bit 1
    bool clearDisplayOff = false;   // bit 2
    int16_t layerLevel = 0;         // the flags' upper half
    // Every entry of each list is written, more than eight included.
    std::vector<RoomBackgroundInfo> backgrounds = {};
    std::vector<RoomViewInfo> views = {};
    std::vector<RoomTileInfo> tiles = {};
    std::vector<RoomLayerInfo> layers = {};
    bool physics = false;
    float gravityX = 0.0f, gravityY = 0.0f;
    float pixelsPerMetre = 0.1f;
};

struct OptionsInfo {
    bool newLayout = true;
    int32_t layoutVersion = 2;  // new layout only
    uint64_t flags = 0;         // new layout bit numbers; the old layout takes bits 2, 4 and 21
    uint32_t windowColour = 0xFFFFFF;
    std::vector<std::pair<std::string, std::string>> constants;
};

// A sound of the sound table: nine words, as the audio engine and the
// legacy engine read them.
struct SoundInfo {
    std::string name;  // empty: an empty slot (offset 0)
    int32_t kind = 0;
    std::string extension = ".wav";
    std::string fileName;
    int32_t effects = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t group = 0;  // the legacy engine reads this word as the preload flag
    int32_t audioFile = 0;  // index into the audio-data chunk of its group
};

struct LanguageInfo {
    std::string name, region;
    std::vector<std::string> texts;  // one per key
};

// Extensions: packages of files (one native library each) of functions.
struct ExtensionFunctionInfo {
    std::string name;
    std::string externalName;  // the library's exported name
    int32_t index = 0;         // function id = index + 500000
    int32_t callKind = 0;
    int32_t resultKind = 2;    // 1 string, 2 number
    std::vector<int32_t> argumentKinds;
};

struct ExtensionFileInfo {
    std::string fileName;
    std::string initFunction;
    std::string finalFunction;
    int32_t kind = 1;
    std::vector<ExtensionFunctionInfo> functions;
};

struct ExtensionPackageInfo {
    std::string name;
    std::string secondText;
    std::string thirdText;
    std::vector<ExtensionFileInfo> files;
};

// A region of a texture page: the TPAG entry, 16-bit fields.
struct TexturePageEntryInfo {
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t xOffset = 0, yOffset = 0, cropWidth = 0, cropHeight = 0;
    int16_t fullWidth = 0, fullHeight = 0;
    int16_t page = 0;  // index of the page in the texture chunk
};

// A sprite of the SPRT chunk. The plain form stores the frame count in the
// head; the extended form stores -1 there, then its version and kind and,
// in new-format data (header major version 2 and up), the playback speed and
// its type. Bitmap frames name texture-page entries by their index in the
// order added (-1: no entry); masks are width × height cells (non-zero
// solid), packed by the builder into rows of whole bytes.
struct SpriteInfo {
    std::string name;  // empty: an empty slot (offset 0)
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 1;  // 1 precise, 2 rotated box
    int32_t xOrigin = 0, yOrigin = 0;
    bool extended = false;
    int32_t version = 1;  // extended form only
    int32_t kind = 0;     // extended form only: 0 bitmap, 1 vector, 2 skeleton
    float speed = 30.0f;
    int32_t speedType = 0;
    // Plain form in new-format data: write 0 in the head and the frame count
    // in the word after it.
    bool countAfterHead = false;
    std::vector<int32_t> frames;
    std::vector<std::vector<uint8_t>> masks;
    int32_t maskCountOverride = -1;  // >= 0: written as the mask count instead
    // Vector and skeleton sprites: the kind data as given.
    std::vector<uint8_t> kindData;
    // Vector sprites described as shapes (written in place of kindData when
    // set): the version word is the shape data's version; from version 8
    // the page entries by index in the order added (-1: none).
    std::shared_ptr<VectorSpriteData> vector;
    std::vector<int32_t> vectorEntries;
};

// A background of the BGND chunk, written ahead of the rooms. The page
// entry is a texture-page entry by index (-1: none). The tile-set format
// word is written in new-format data (header major version 2 and up) only;
// from format 2 on the tile set follows, with tileCount x framesPerTile
// tile ids (the ids given are written as they are, so that a test can give
// fewer or more).
struct BackgroundInfo {
    std::string name;  // empty: an empty slot (offset 0)
    bool transparent = false, smooth = false, preload = true;
    int pageEntry = -1;
    int32_t tileSetFormat = 0;
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t borderH = 0, borderV = 0;
    int32_t columns = 0;
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    int64_t frameTime = 0;
    std::vector<uint32_t> tileIds;
};

// A glyph record of a font: 16-bit fields, then its kerning pairs (other
// character, amount), which the runner never reads.
struct GlyphInfo {
    uint16_t code = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    int16_t shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;
};

// A font of the FONT chunk. The word at entry offset 20 holds the first
// character in bits 0-15, the charset in bits 16-23 and antialiasByte (the
// antialias level + 1, 0 for none given) in bits 24-31. The page entry is
// a texture-page entry by index (-1: none); glyphs are written in the order
// given (the runner expects ascending codes).
struct FontInfo {
    std::string name;  // empty: an empty slot (offset 0)
    std::string faceName = "Arial";
    int32_t size = 12;
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    uint8_t antialiasByte = 0;
    int32_t last = 127;
    int pageEntry = -1;
    float xScale = 1.0f, yScale = 1.0f;
    std::vector<GlyphInfo> glyphs;
};

// A compiled shader record: the bytecode with the reflection of its
// constant buffers, variables, samplers and vertex inputs (52-byte head,
// then the tables, the names and the bytecode).
struct CompiledShaderInfo {
    struct Buffer {
        std::string name;
        int32_t slot = 0, size = 0;
    };
    struct Variable {
        std::string name;
        int32_t buffer = 0, offset = 0, size = 0, type = 3, columns = 1, rows = 1, elements = 0;
    };
    struct Sampler {
        std::string name;
        int32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        int32_t index = 0;
    };
    std::vector<Buffer> buffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::vector<uint8_t> bytecode;
};
std::vector<uint8_t> CompiledShader(const CompiledShaderInfo& info);

// An SHDR entry. vertex and pixel are the Direct3D 11 code (compiled
// records, or one compile error text; empty writes no offset); the three
// other targets' pairs are written empty.
struct ShaderInfo {
    std::string name;  // empty: an empty slot (offset 0)
    int32_t type = 1;
    std::vector<uint8_t> vertex, pixel;
    std::vector<std::string> attributes;
    // The extension block and its version (1 or 2).
    bool extended = false;
    int32_t version = 2;
};

// A compile error of script source: "code NAME: line N: ...", with N, the
// line of the source at fault, and what is wrong there apart.
struct ScriptCodeError : std::invalid_argument {
    ScriptCodeError(const std::string& code, int at, const std::string& what)
        : std::invalid_argument("code " + code + ": line " + std::to_string(at) + ": " + what), line(at),
          message(what)
    {
    }
    int line;
    std::string message;
};

class GameDataBuilder {
public:
    HeaderInfo& Header() { return m_header; }
    const HeaderInfo& Header() const { return m_header; }
    OptionsInfo& Options() { return m_options; }

    // Code entries take indices in the order they are added.
    int AddCode(CodeEntry entry);
    void AddGlobalInit(int32_t codeIndex) { m_globalInit.push_back(codeIndex); }
    int AddScript(const std::string& name, int32_t codeIndex);
    int ScriptCount() const { return static_cast<int>(m_scripts.size()); }
    // Compiles script source (js_compiler.h) into a code entry named
    // `name`, with an entry and a script for each function in it, named
    // "NAME.FUNCTION" (a script's code, CodeForm::Script, names the scripts
    // of the functions declared at its top level by the functions' own
    // names); returns the code's index, and the functions in `functions`
    // when given. Throws ScriptCodeError with the compiler's error,
    // std::invalid_argument with the assembler's.
    int AddScriptCode(const std::string& name, std::string_view source, CodeForm form = CodeForm::Plain,
                      std::vector<ScriptFunctionInfo>* functions = nullptr);
    // The scripts so far, in index order: name and code index.
    const std::vector<std::pair<std::string, int32_t>>& Scripts() const { return m_scripts; }
    // The code entries so far, in index order.
    const std::vector<CodeEntry>& Codes() const { return m_code; }
    // An empty name leaves an empty slot (offset 0).
    int AddRoom(const std::string& name);
    int AddRoom(RoomInfo room);
    // The room of that index, to add instances or change it (valid until the
    // next AddRoom).
    RoomInfo& Room(int index) { return m_rooms.at(static_cast<size_t>(index)); }
    // Objects take indices in the order they are added; an empty name leaves
    // an empty slot (offset 0).
    int AddObject(ObjectInfo object);
    // Timelines take indices in the order they are added; an empty name
    // leaves an empty slot (offset 0).
    int AddTimeline(TimelineInfo timeline);
    // Paths take indices in the order they are added; an empty name leaves
    // an empty slot (offset 0).
    int AddPath(PathInfo path);
    void AddLanguageKey(const std::string& key) { m_languageKeys.push_back(key); }
    void AddLanguage(LanguageInfo language) { m_languages.push_back(std::move(language)); }
    // A texture page from its encoded bytes (RawImage, PngImage, or anything
    // else to test damaged pages); extra is the mip-level count that
    // new-format data stores ahead of the data.
    int AddTexture(std::vector<uint8_t> data, uint32_t extra = 0);
    // Encoded pages from RGBA pixels (width x height x 4 bytes): the "RAW "
    // form (a 16-byte head, then the pixels) and a PNG file.
    static std::vector<uint8_t> RawImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);
    static std::vector<uint8_t> PngImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba);
    // An embedded image: its name and a texture-page entry by index (-1:
    // none). Written as version 1 unless SetEmbeddedImageVersion says
    // otherwise.
    void AddEmbeddedImage(const std::string& name, int pageEntry);
    void SetEmbeddedImageVersion(uint32_t version) { m_embeddedVersion = version; }
    // Texture-page entries take indices in the order they are added.
    int AddTexturePageEntry(int16_t page);
    int AddTexturePageEntry(TexturePageEntryInfo entry);
    // Sprites take indices in the order they are added.
    int AddSprite(SpriteInfo sprite);
    // Fonts take indices in the order they are added.
    int AddFont(FontInfo font);
    int AddShader(ShaderInfo shader);
    // Backgrounds take indices in the order they are added.
    int AddBackground(BackgroundInfo background);
    // Packages of the extension chunk, in the order added.
    void AddExtension(ExtensionPackageInfo package) { m_extensions.push_back(std::move(package)); }
    // Function locals of one code entry: the names of its local slots.
    void AddCodeLocals(const std::string& codeName, std::vector<std::string> names);
    // A chunk written as given, after the options and language chunks and
    // before the room table, in the order added.
    void AddRawChunk(const std::string& tag, std::vector<uint8_t> body);

    // Sounds take indices in the order they are added.
    int AddSound(SoundInfo sound);
    // Embedded files of the data file's audio-data chunk (group 0), in
    // order; an empty file leaves its offset 0.
    int AddAudioFile(std::vector<uint8_t> bytes);
    // Audio groups, in order (group 0 first); an empty name leaves an empty
    // slot (offset 0).
    int AddAudioGroup(const std::string& name);
    // A PCM WAVE file of a sine tone: `frames` frames of 8- or 16-bit
    // samples, every channel alike, of the given amplitude (0 to 1).
    static std::vector<uint8_t> WavTone(int32_t rate, int32_t channels, int32_t bits, int32_t frames,
                                        double frequency, double amplitude = 0.5);
    // An audio group's file: an outer frame, then one audio-data chunk of
    // the embedded files (offsets from the file's start; an empty file
    // leaves its offset 0).
    static std::vector<uint8_t> AudioGroupFile(const std::vector<std::vector<uint8_t>>& files);

    // Leaves out a chunk that would otherwise be written (for example "OPTN");
    // the string table is always written.
    void OmitChunk(const std::string& tag) { m_omitted.push_back(tag); }

    std::vector<uint8_t> Build() const;
    // The debug-information file of the game (".zvdebug" beside the game
    // file): per code index its source text and line table, so that a
    // debugger finds the instructions of a line; an entry without words of
    // its own (a function inside other code) shares its code's.
    std::vector<uint8_t> BuildDebugInfo() const;

private:
    struct BuildSteps;  // Build()'s steps, one per chunk
    HeaderInfo m_header;
    OptionsInfo m_options;
    std::vector<CodeEntry> m_code;
    std::vector<int32_t> m_globalInit;
    std::vector<std::pair<std::string, int32_t>> m_scripts;
    std::vector<RoomInfo> m_rooms;
    std::vector<ObjectInfo> m_objects;
    std::vector<ShaderInfo> m_shaders;
    std::vector<TimelineInfo> m_timelines;
    std::vector<PathInfo> m_paths;
    std::vector<SoundInfo> m_sounds;
    std::vector<std::vector<uint8_t>> m_audioFiles;
    std::vector<std::string> m_audioGroups;
    std::vector<std::string> m_languageKeys;
    std::vector<LanguageInfo> m_languages;
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> m_textures;
    std::vector<TexturePageEntryInfo> m_texturePageEntries;
    std::vector<std::pair<std::string, int>> m_embeddedImages;
    uint32_t m_embeddedVersion = 1;
    std::vector<SpriteInfo> m_sprites;
    std::vector<BackgroundInfo> m_backgrounds;
    std::vector<FontInfo> m_fonts;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_codeLocals;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> m_rawChunks;
    std::vector<ExtensionPackageInfo> m_extensions;
    std::vector<std::string> m_omitted;
};

// A code entry from assembled instructions: the assembler's references
// become the entry's variable, function and string uses. Variables read with
// scope global are global, with scope local local, through push.b built-in,
// and instance variables otherwise. When the game is built, an instance use
// of a name that some code reads through push.b is that built-in too (so a
// built-in is written with pop and read with push.b).
// `source` is the text the code came from, whose lines the assembly's line
// table names.
CodeEntry CodeFromAssembly(std::string name, const Assembly& assembly, std::string_view source = {});
// Assembles the text into a code entry; throws std::invalid_argument with the
// assembler's errors. Uses of the names in `builtins` are the built-in
// instance variables, written as the compiler writes them.
CodeEntry AssembleCode(std::string name, std::string_view text, std::initializer_list<const char*> builtins = {});

// Builds a game from a description (the command-line tool's input): one
// directive a line, "#" starts a comment line.
//   header name|display|config TEXT     header version|major|id|flags N
//        (flags 32768 turns the script object system on: the instance
//        name "prototype" then takes slot 0)
//   header features N (the usage mask)  header nodebug N (the debug byte)
//   header size W H                     header speed F
//   option flags N   option colour N   option layout old
//   option constant NAME VALUE
//   room NAME [speed N] [size W H] [persistent] [views] [colour N]
//        [code CODE_NAME] [clearviews] [noclear] [nocolour] [physics GX GY PPM]
//        (nocolour: the room's colour is not drawn)
//   roombackground INDEX [x N] [y N] [speed H V] [foreground] [hidden]
//        [notile] [stretch]            (the next background slot of the last room)
//   view X Y W H [port X Y W H] [border H V] [speed H V] [object N] [hidden]
//                                      (the next view of the last room)
//   tile BACKGROUND X Y [source L T] [size W H] [depth N] [id N] [scale X Y]
//        [colour N]                    (a tile entry of the last room)
//   instance OBJECT X Y [id N] [code CODE_NAME] [precode CODE_NAME]
//            [xscale F] [yscale F] [rotation F]
//                    (an instance entry of the last room)
//   roomorder N...   script NAME CODE_NAME   (a js code so named compiles
//                    in the script form, CodeForm::Script)
//   object NAME [parent N] [sprite N] [mask N] [depth N] [solid] [persistent]
//          [invisible] [physics] [sensor] [shape N] [density F]
//          [restitution F] [group N] [damping LINEAR ANGULAR] [friction F]
//          [asleep] [kinematic]
//          (physics: the object uses physics; shape 0 circle, 1 box, 2
//          polygon; asleep: its bodies start asleep)
//   shapepoint X Y   (a point of the last object's physics shape: a
//                    circle's centre, then its radius as x; a box's or
//                    polygon's corners)
//   event TYPE SUBTYPE CODE_NAME   (a handler of the last object; "-" for
//                                  CODE_NAME writes the event without an
//                                  action)
//   sprite NAME [size W H] [origin X Y] [frames N] [precise] [rotated]
//          [skeleton [from BASE]] [vector COLOUR] [colour N]
//          (sprites take indices in order; each of the N frames, 1 unless
//          given, is a whole-frame region of one shared white texture page,
//          or with colour N (0 to 0xFFFFFF, red in the low byte, as script
//          colours) of a one-pixel page of that colour;
//          skeleton writes the head of a skeleton sprite, without frames;
//          "skeleton from BASE" its payload from the files BASE.json,
//          BASE.atlas and the first page's image beside them; vector makes a
//          vector sprite whose N frames each show a W x H rectangle of the
//          colour word, red in the low byte, alpha on top)
//   timeline NAME    moment STEP CODE_NAME   (a moment of the last timeline,
//                    in ascending order of step)
//   path NAME [smooth] [open] [precision N]
//   point X Y [SPEED]   (a control point of the last path; speed 100 unless
//                       given)
//   audiogroup NAME   (groups in order, group 0 first)
//   sound NAME [kind N] [file NAME] [volume F] [group N] [audio N]
//         [extension TEXT] [effects N] [pan F] [preload N]
//         (audio: the index of its embedded file; the defaults are kind 0,
//         no file name, volume 1, group 0, file 0, extension ".wav";
//         preload writes the group's word, which the legacy engine reads
//         as its preload flag)
//   audiofile wav RATE CHANNELS BITS FRAMES FREQUENCY [AMPLITUDE (0 to 1)]
//   audiofile file PATH   audiofile none
//         (the data file's embedded sound files in order: a sine tone the
//         builder writes as WAVE, a file's bytes as they are, or an offset
//         of 0)
//   globalinit CODE_NAME
//   code NAME [locals N] [arguments N] [flags N (1 reads arguments)]   then instruction text up to "end"
//   code NAME js {   then script source (js_compiler.h) up to the "}" that
//        closes this one (on the same line or a later one)
// Returns false with a message naming the line on a bad description (two
// codes or two scripts of one name among its faults).
bool BuildFromDescription(std::string_view text, std::vector<uint8_t>* out, std::string* error);

// What the debug-information file holds for one code index: its source text
// and its line table, pairs of (code offset, source position). An empty text
// or table leaves that part out.
struct DebugCode {
    std::string source;
    std::vector<std::pair<int32_t, int32_t>> lines;
    std::vector<std::string> argumentNames = {};
};
// The debug-information file for code indices 0, 1, 2 ... in order: a DBGI
// chunk of line tables and a SCPT chunk of source texts, each a count and
// then per index the file offset of its part (0 for none); where some code
// names its arguments, an ARGS chunk of the same form whose parts are a
// count and that many NUL-terminated names, by argument position ("" for an
// argument without one). The runner passes the ARGS chunk over: only a
// debugger reads it.
std::vector<uint8_t> BuildDebugInfo(const std::vector<DebugCode>& codes);

// A FORM frame around the given chunks, written as given (for frames that
// the builder would not produce, such as debug-information files).
std::vector<uint8_t> BuildFrame(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks);

} // namespace gamedata
