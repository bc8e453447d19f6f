// The legacy sound builtins and the font builtins. With the audio engine
// selected, the legacy table is not edited: the editing builtins do nothing
// and report nothing, and two queries ask the audio engine instead.

#include "runner/audio/audio_assets.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/legacy_sound.h"
#include "runner/gamefile/game_options.h"
#include "runner/foundation/arg_getters.h"
#include "runner/foundation/error.h"
#include "runner/foundation/ref_string.h"
#include "runner/foundation/rvalue.h"
#include "runner/builtins/general/resource_background_sound_font_builtins.h"
#include "runner/foundation/builtin_convert.h"
#include "runner/assets/font.h"
#include "runner/assets/sprite.h"

using builtin::SetReal;

namespace {

// The option is read on each call. The builtins below ask this before they touch the legacy table.
bool AudioEngine() { return g_Options.newAudio; }

// Looks in the legacy table whatever the option says. Callers that must not do so with the audio
// engine selected test AudioEngine() first.
CSound* SoundArg(RValue* args) { return Sound_Data(Arg_GetInt32(args, 0)); }

CFontQL* FontArg(RValue* args) { return Font_Data(Arg_GetInt32(args, 0)); }

} // namespace

// --- sounds ---

void F_SoundExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    // The same index is looked up in one table or the other, never in both: a sound known only to
    // the table not in use does not exist for the script.
    const bool exists = AudioEngine() ? Audio_Exists(index) : Sound_Data(index) != nullptr;
    SetReal(&result, exists ? 1.0 : 0.0);
}

void F_SoundGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t index = Arg_GetInt32(args, 0);
    if (AudioEngine()) return ZVCreateString(&result, Audio_GetName(index));
    // Only the legacy branch puts in a placeholder when the table has no name for the index.
    const char* name = Sound_GetName(index);
    ZVCreateString(&result, name != nullptr ? name : "<undefined>");
}

void F_SoundGetKind(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // There is no audio engine branch here or in the preload query: both answer from the legacy
    // table in either mode. A missing sound gives -1 for the kind.
    const CSound* sound = SoundArg(args);
    SetReal(&result, sound != nullptr ? sound->m_Kind : -1.0);
}

void F_SoundGetPreload(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A missing sound gives 0, the same answer as a sound that is not preloaded.
    const CSound* sound = SoundArg(args);
    SetReal(&result, sound != nullptr && sound->m_Preload ? 1.0 : 0.0);
}

void F_SoundDiscard(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The option is tested before the argument is even read, so with the audio engine selected a
    // wrong index has no effect and gives no message.
    if (AudioEngine()) return;
    CSound* sound = SoundArg(args);
    if (sound == nullptr) return;
    // Its slot, which stays, no longer plays these bytes.
    sound->ReleaseBytes();
    // The -1 leaves the sound without a hardware slot, so the slot number is not used again for
    // bytes that have been released. F_SoundRestore goes through Prepare to make the sound ready
    // once more.
    sound->m_HardwareSlot = -1;
}

void F_SoundRestore(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (AudioEngine()) return;
    // Undoes F_SoundDiscard for a sound that still has its table entry. A missing sound is passed
    // over.
    CSound* sound = SoundArg(args);
    if (sound != nullptr) sound->Prepare();
}

void F_SoundAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // With the audio engine selected the function leaves result as the caller set it up, and the
    // arguments are not read.
    if (AudioEngine()) return;
    SetReal(&result, Sound_Add(Arg_GetString(args, 0), Arg_GetInt32(args, 1), Arg_GetBool(args, 2)));
}

void F_SoundReplace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    if (AudioEngine()) return;
    const int32_t index = Arg_GetInt32(args, 0);
    // A missing sound gives 0 without a report, the same number as a replacement that failed to
    // load. Only 1 means that the new sound is in place.
    if (Sound_Data(index) == nullptr) return SetReal(&result, 0.0);
    const bool loaded = Sound_Replace(index, Arg_GetString(args, 1), Arg_GetInt32(args, 2), Arg_GetBool(args, 3));
    SetReal(&result, loaded ? 1.0 : 0.0);
}

void F_SoundDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Unlike adding and replacing, deleting writes 0 with the audio engine selected, so a script
    // sees that nothing was deleted.
    if (AudioEngine()) return SetReal(&result, 0.0);
    const int32_t index = Arg_GetInt32(args, 0);
    // The check comes first because CSound_Delete gives nothing back to test. A missing sound is
    // both reported and answered with 0.
    if (Sound_Data(index) == nullptr) {
        Error_Report("Trying to delete non-existing sound.", false);
        return SetReal(&result, 0.0);
    }
    CSound_Delete(index);
    SetReal(&result, 1.0);
}

// --- fonts ---

void F_FontExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The font table lookup used here is the one that the replace and delete builtins make, so
    // they accept the indices that give 1.
    SetReal(&result, FontArg(args) != nullptr ? 1.0 : 0.0);
}

void F_FontGetName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // This is the name the font table keeps for the index, not the m_Name that the font itself
    // carries and that F_FontGetFontName returns.
    const char* name = Font_GetName(Arg_GetInt32(args, 0));
    ZVCreateString(&result, name != nullptr ? name : "<undefined>");
}

void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQL* font = FontArg(args);
    ZVCreateString(&result, font != nullptr ? font->m_Name.c_str() : "");
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A missing font gives size 0 here, while the first and last character queries give -1.
    const CFontQL* font = FontArg(args);
    SetReal(&result, font != nullptr ? font->m_Size : 0.0);
}

void F_FontGetBold(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A missing font reads as not bold. F_FontGetItalic answers in the same way, so a 0 from
    // either does not show that the font exists.
    const CFontQL* font = FontArg(args);
    SetReal(&result, font != nullptr && font->m_Bold ? 1.0 : 0.0);
}

void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQL* font = FontArg(args);
    SetReal(&result, font != nullptr && font->m_Italic ? 1.0 : 0.0);
}

void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // First and last are the two ends of the font's character range as stored. Both give -1 for a
    // missing font, so the pair stays consistent.
    const CFontQL* font = FontArg(args);
    SetReal(&result, font != nullptr ? font->m_First : -1.0);
}

void F_FontGetLast(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CFontQL* font = FontArg(args);
    SetReal(&result, font != nullptr ? font->m_Last : -1.0);
}

void F_FontAddEnableAA(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The setting lives in the font table and not in a font. It holds until the next call changes
    // it, and fonts already in the table are not touched here.
    g_FontTable.addEnableAA = Arg_GetBool(args, 0);
}

void F_FontAddGetEnableAA(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(&result, g_FontTable.addEnableAA ? 1.0 : 0.0);
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // No check is made before the call: whatever Font_AddFile returns is the answer, for a good
    // file and for a bad one.
    SetReal(&result, Font_AddFile(Arg_GetString(args, 0), Arg_GetInt32(args, 1), Arg_GetBool(args, 2),
                                 Arg_GetBool(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The sprite is checked before the other arguments are read. A missing one is reported and
    // gives -1, so a script can test the result before it uses it as a font index.
    const int32_t sprite = Arg_GetInt32(args, 0);
    if (Sprite_Data(sprite) == nullptr) {
        Error_Report("Trying to create font from non-existing sprite.", false);
        return SetReal(&result, -1.0);
    }
    SetReal(&result, Font_AddSprite(sprite, Arg_GetInt32(args, 1), Arg_GetBool(args, 2), Arg_GetInt32(args, 3)));
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t sprite = Arg_GetInt32(args, 0);
    if (Sprite_Data(sprite) == nullptr) {
        Error_Report("Trying to create font from non-existing sprite.", false);
        return SetReal(&result, -1.0);
    }
    // Differs from F_FontAddSprite in the second argument, which is a string here and an integer
    // there. The checks and the failure value are the same.
    SetReal(&result,
            Font_AddSpriteExt(sprite, Arg_GetString(args, 1), Arg_GetBool(args, 2), Arg_GetInt32(args, 3)));
}

namespace {

// The checks that both replacements make first; false after a report.
bool CanReplace(int32_t font, int32_t sprite)
{
    // The font is tested before the sprite, so a call in which both are missing gives one report,
    // about the font. Callers answer false with a result of 0.
    if (Font_Data(font) == nullptr) {
        Error_Report("Trying to replace non-existing font.", false);
        return false;
    }
    if (Sprite_Data(sprite) == nullptr) {
        Error_Report("Trying to replace font from non-existing sprite.", false);
        return false;
    }
    return true;
}

} // namespace

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The font index comes first, so the sprite and the values after it sit one place later than
    // in F_FontAddSprite: the integer that is argument 1 there is argument 2 here.
    const int32_t font = Arg_GetInt32(args, 0), sprite = Arg_GetInt32(args, 1);
    if (!CanReplace(font, sprite)) return SetReal(&result, 0.0);
    // A 0 can mean a missing font, a missing sprite or a replacement that failed. Only the first
    // two are reported from this file.
    const bool done =
        Font_ReplaceSprite(font, sprite, Arg_GetInt32(args, 2), Arg_GetBool(args, 3), Arg_GetInt32(args, 4));
    SetReal(&result, done ? 1.0 : 0.0);
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t font = Arg_GetInt32(args, 0), sprite = Arg_GetInt32(args, 1);
    if (!CanReplace(font, sprite)) return SetReal(&result, 0.0);
    // The string takes the place of the integer in the plain version; the flag and the last
    // integer keep their positions, 3 and 4.
    const bool done =
        Font_ReplaceSpriteExt(font, sprite, Arg_GetString(args, 2), Arg_GetBool(args, 3), Arg_GetInt32(args, 4));
    SetReal(&result, done ? 1.0 : 0.0);
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t font = Arg_GetInt32(args, 0);
    // A missing font is reported and gives 0. A font that exists but that Font_Delete does not
    // remove also gives 0, without a report from here.
    if (Font_Data(font) == nullptr) {
        Error_Report("Trying to delete non-existing font.", false);
        return SetReal(&result, 0.0);
    }
    SetReal(&result, Font_Delete(font) ? 1.0 : 0.0);
}

void F_FontSetDynamicTextureSize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The size is one setting for the whole font system: no font index is taken, and the value is
    // handed on without a range check here.
    Font_SetDynamicTextureSize(Arg_GetInt32(args, 0));
}

void F_FontGetDynamicTextureSize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(&result, Font_GetDynamicTextureSize());
}
