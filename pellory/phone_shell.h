#pragma once
// The phone's app shell: the runner's platform requests as direct calls of
// the host's services (IHostInterface), on the compositor's thread that runs
// the runner. Each hook converts the runner's UTF-8 texts to the platform's
// strings, holds a reference on the host for the call and drops it after.
//
// A host call that fails is "raised": the hook logs it and returns its
// HRESULT, the builtin that called it gives its default, and the draw in
// progress returns it once its step is done (a call on another thread
// answers its own caller alone). Calls made before the host installed its
// services are skipped (0, false, the empty text).

#include <cstdint>
#include <string>

#include "pellory/pellory.h"

// The host's services: installed (a reference taken on the new one, the old
// one released), and the installed one with a reference for the caller, or
// null.
void PhoneHost_Install(pellory::IHostInterface* host);
pellory::IHostInterface* PhoneHost_Get();

// Puts the phone's shell in force (the first connect) and, once the game
// started, does what the options' "WinPhone" section asks of the host.
void PhoneShell_Install();
void PhoneShell_GameStarted();

// The first failing host call of a runner step on the calling thread:
// begun before the step, ended after it with that call's result (kOk when
// none failed). Calls on other threads are not counted.
void PhoneHost_BeginRaised();
pellory::HRESULT PhoneHost_EndRaised();
// Whether a fatal error ended the game since the last question (the
// runner's thread).
bool PhoneShell_TakeFatalError();

// The component's own calls of the host.
pellory::HRESULT PhoneHost_Installed(int32_t* value);
pellory::HRESULT PhoneHost_QueryMusicBlocked(bool* blocked);
pellory::HRESULT PhoneHost_GetTilt(double* x, double* y, double* z);
pellory::HRESULT PhoneHost_OnFrame();
pellory::HRESULT PhoneHost_OnGameEnded(int32_t* value);
// Starts the analytics session again when the game named an id.
pellory::HRESULT PhoneHost_RestartAnalytics();
int32_t PhoneHost_GetAdCount();
bool PhoneHost_IsAdVisible(int32_t index);
// Moves a visible ad to where its position lies in the current orientation.
void PhoneHost_MoveAdForOrientation(int32_t index);
void PhoneHost_SetAdVisible(int32_t index, bool visible);
// A game position on the screen for the current orientation, with the
// rotation the host is told (0 portrait, 1 landscape, 2 portrait upside
// down, 3 landscape the other way).
struct AdScreenPosition {
    int32_t x, y, rotation;
};
AdScreenPosition AdScreenPosition_For(int32_t x, int32_t y);
// The ad builtins: an ad shown or moved at a game position (the host is
// given it and its screen position), every visible ad hidden, an ad's size
// (0 when the call failed).
void PhoneHost_EnableAd(int32_t x, int32_t y, int32_t type);
void PhoneHost_MoveAd(int32_t x, int32_t y, int32_t index);
void PhoneHost_DisableAds();
int32_t PhoneHost_GetAdWidth(int32_t index);
int32_t PhoneHost_GetAdHeight(int32_t index);

// The runner's hooks.
void PhoneHost_SetTileTitle(const char* text);
void PhoneHost_SetTileBackTitle(const char* text);
void PhoneHost_SetTileBackContent(const char* text);
void PhoneHost_SetTileBackContentWide(const char* text);
void PhoneHost_SetTileFrontImage(const char* text);
void PhoneHost_SetTileFrontImageSmall(const char* text);
void PhoneHost_SetTileFrontImageWide(const char* text);
void PhoneHost_SetTileBackImage(const char* text);
void PhoneHost_SetTileBackImageWide(const char* text);
void PhoneHost_SetTileIconImage(const char* text);
void PhoneHost_SetTileSmallIconImage(const char* text);
void PhoneHost_SetTileSmallBackgroundImage(const char* text);
void PhoneHost_SetTileWideContent(const char* text, int32_t value);
void PhoneHost_SetTileCount(int32_t count);
void PhoneHost_SetTileBackgroundColour(int32_t red, int32_t green, int32_t blue);
void PhoneHost_SetTileCycleImages(const char* const* images, int32_t count);
void PhoneHost_ShowMessageDialog(const char* first, const char* second, int32_t id);
void PhoneHost_ShowQuestionDialog(const char* first, const char* second, int32_t id);
void PhoneHost_ShowLoginDialog(const char* first, const char* second, int32_t id);
void PhoneHost_ShowGetStringDialog(const char* first, const char* second, const char* third, int32_t id);
void PhoneHost_HttpGet(const char* url, int32_t id);
void PhoneHost_HttpPost(const char* url, const char* body, int32_t id);
void PhoneHost_HttpRequest(const char* url, const char* method, const char* headers, const char* body, int32_t id);
// 1.0 when the host answered that it opened the URL, else 0.0.
double PhoneHost_OpenUrl(const char* url);
// The answer in UTF-8, a new block of the memory manager the caller frees
// (the empty text when the call failed or no host is installed).
char* PhoneHost_GetLanguage();
char* PhoneHost_GetRegion();

// The host's answers to requests it carried, on any thread: the request of
// the id completes under the request-list lock; an id that names no pending
// request changes nothing.
void PhoneRequests_CompleteText(int32_t id, int32_t status, const char16_t* text);
void PhoneRequests_CompleteLogin(int32_t id, int32_t length, const char16_t* text);
void PhoneRequests_CompleteBytes(const uint8_t* data, int32_t length, int32_t status, const char16_t* headers,
                                 int32_t id);

// Asks the runner for its pause event at the next frame.
void PhonePause_Request();

// The shell's own records back to their first state, the desktop's shell
// and console back in force.
void PhoneShell_Reset();
