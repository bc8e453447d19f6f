#include "platform/gamepad/sdl/sdl_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/gamepad/mapping_lines.h"

namespace {

// Triggers: SDL's 0..32767 to a byte, so that a trigger pulled fully reads
// 255 and half way (16384) 128.
uint8_t TriggerByte(Sint16 value) { return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 32767) >> 7); }

// SDL's vertical thumb axes grow downwards; the reading's grow upwards.
int16_t Upwards(Sint16 value) { return static_cast<int16_t>(std::min<int32_t>(-int32_t(value), 32767)); }

// The buttons of the reading's word.
constexpr struct {
    SDL_GameControllerButton button;
    uint16_t bit;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kGamepadDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kGamepadDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kGamepadDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kGamepadDpadRight},
    {SDL_CONTROLLER_BUTTON_START, kGamepadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kGamepadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kGamepadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kGamepadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kGamepadLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kGamepadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kGamepadA},
    {SDL_CONTROLLER_BUTTON_B, kGamepadB},
    {SDL_CONTROLLER_BUTTON_X, kGamepadX},
    {SDL_CONTROLLER_BUTTON_Y, kGamepadY},
};

GamepadReading Read(SDL_GameController* pad)
{
    GamepadReading r;
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(pad, b.button) != 0) r.buttons |= b.bit;
    r.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    r.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    r.thumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    r.thumbLY = Upwards(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    r.thumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    r.thumbRY = Upwards(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    return r;
}

class SdlGamepads final : public GamepadService {
public:
    bool Start(const char** error)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return StartLocked(error);
    }

    // SDL's state changes only here: each slot is read once, and the reads
    // until the next Poll answer from that reading.
    void Poll() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!StartLocked(nullptr)) return;
        SDL_GameControllerUpdate();
        // Pads pulled out free their slots.
        for (Slot& slot : m_slots) {
            if (slot.pad != nullptr && !SDL_GameControllerGetAttached(slot.pad)) {
                SDL_GameControllerClose(slot.pad);
                slot = Slot{};
            }
        }
        // Pads plugged in take the first free slot, in SDL's order.
        const int count = SDL_NumJoysticks();
        for (int device = 0; device < count; ++device) {
            HandOverLines(device);
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
            if (Holds(id)) continue;
            Slot* free = std::find_if(std::begin(m_slots), std::end(m_slots),
                                      [](const Slot& s) { return s.pad == nullptr; });
            if (free == std::end(m_slots)) break;
            if (!SDL_IsGameController(device)) continue;
            free->pad = SDL_GameControllerOpen(device);
            if (free->pad != nullptr) free->id = id;
        }
        for (Slot& slot : m_slots)
            if (slot.pad != nullptr) slot.reading = Read(slot.pad);
    }

    bool GetState(int32_t slot, GamepadReading* out) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const Slot* s = Find(slot);
        if (s == nullptr) return false;
        *out = s->reading;
        return true;
    }

    void SetVibration(int32_t slot, uint16_t left, uint16_t right) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Duration 0: the speeds hold until the next send.
        if (const Slot* s = Find(slot)) SDL_GameControllerRumble(s->pad, left, right, 0);
    }

    bool GetSubtype(int32_t slot, int32_t* subtype) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (Find(slot) == nullptr) return false;
        *subtype = kGamepadSubtypeGamepad;
        return true;
    }

    // SDL looks through every mapping it holds for each one it is given:
    // the lines of a pad wait here until a pad of theirs is plugged in, and
    // lines for no particular pad (SDL's default and its kinds) go at once.
    void AddMapping(const char* line) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (line == nullptr) return;
        const std::string key = GamepadMappingLines::KeyOfLine(line);
        // A line SDL refuses (a GUID it cannot read) maps nothing.
        if ((key.empty() || m_lines.WasPlugged(key)) && StartLocked(nullptr)) SDL_GameControllerAddMapping(line);
        else if (!key.empty()) m_lines.Add(line);
    }

private:
    struct Slot {
        SDL_GameController* pad = nullptr;
        SDL_JoystickID id = -1;
        GamepadReading reading;
    };

    bool StartLocked(const char** error)
    {
        if (!m_tried) {
            m_tried = true;
            // The host's own handlers answer the stop signals.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            m_started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
            if (m_started) {
                // States are read, never events: no event waits in SDL's
                // queue for a reader that a host without a window lacks.
                SDL_JoystickEventState(SDL_IGNORE);
                SDL_GameControllerEventState(SDL_IGNORE);
            }
        }
        if (!m_started && error != nullptr) *error = SDL_GetError();
        return m_started;
    }
    // The first time a pad of its key is seen, SDL is given the lines kept
    // for it, before it is asked whether it can map the pad.
    void HandOverLines(int device)
    {
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
        for (const std::string& line : m_lines.Plugged(GamepadMappingLines::Key(guid)))
            SDL_GameControllerAddMapping(line.c_str());
    }
    const Slot* Find(int32_t slot) const
    {
        return slot >= 0 && slot < kGamepadSlots && m_slots[slot].pad != nullptr ? &m_slots[slot] : nullptr;
    }
    bool Holds(SDL_JoystickID id) const
    {
        for (const Slot& s : m_slots)
            if (s.pad != nullptr && s.id == id) return true;
        return false;
    }

    std::mutex m_mutex;
    GamepadMappingLines m_lines;
    bool m_tried = false;
    bool m_started = false;
    Slot m_slots[kGamepadSlots];
};

} // namespace

GamepadService& Gamepad_SdlService()
{
    // Never destroyed: the runner thread may still read it while the process
    // ends.
    static SdlGamepads* service = new SdlGamepads;
    return *service;
}

bool Gamepad_SdlStart(const char** error)
{
    return static_cast<SdlGamepads&>(Gamepad_SdlService()).Start(error);
}
