/*
 * Holds the single copy of each phone record and returns them to their first state. Phone_End
 * stops the runner before Phone_ResetAll drops the references and clears the records, while the
 * two PhoneAudio queries answer from the component record and the host.
 */
#include "pellory/phone_state.h"

#include "pellory/background.h"
#include "pellory/host/media_player.h"
#include "pellory/host/phone_audio.h"
#include "pellory/pellory.h"
#include "pellory/phone_shell.h"
#include "runner/run/runner_reset.h"

PointerQueueState g_PointerQueue;
TouchSlotsState g_TouchSlots;
PhoneOrientationState g_PhoneOrientation;
PhoneComponentState g_PhoneComponent;

void PointerQueueState::Reset()
{
    // The event buffers keep their old bytes, since the zeroed counts alone say how many records
    // are valid.
    std::lock_guard<std::mutex> hold(mutex);
    active = 0;
    count = 0;
    batch = nullptr;
    batchCount = 0;
    carriedCount = 0;
    freeSlotsPending = false;
}

void PhoneOrientationState::Reset()
{
    requested.store(0);
    current.store(0);
    publishedWidth.store(0);
    publishedHeight.store(0);
}

void PhoneComponentState::Reset()
{
    PhoneHost_Install(nullptr);
    if (current != nullptr) current->Release();
    current = nullptr;
    active.store(true);
    tiltX = tiltY = tiltZ = 0.0f;
    assetsDirectory.clear();
    analyticsId.clear();
}

bool PhoneAudio_ComponentActive() { return g_PhoneComponent.active.load(); }

pellory::HRESULT PhoneAudio_QueryMusicBlocked(bool* blocked) { return PhoneHost_QueryMusicBlocked(blocked); }

void Phone_ResetAll()
{
    g_PhoneComponent.Reset();
    g_PointerQueue.Reset();
    g_TouchSlots.Reset();
    g_PhoneOrientation.Reset();
    PhoneShell_Reset();
    g_PhoneMusic.Reset();
    PhoneAudio_ResetAll();
}

void Phone_End()
{
    // This has to come before Phone_ResetAll, which releases the background and nulls the pointer.
    if (pellory::Direct3DBackground* background = g_PhoneComponent.current) background->EndRunner();
    Runner_ResetAll();
    Phone_ResetAll();
}
