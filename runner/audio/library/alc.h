#pragma once
// The audio library's device, context and capture calls under the published
// OpenAL 1.1 names, signatures and values. There is one output device and one
// context at a time; capture devices never open.

#include "runner/audio/library/al.h"

extern "C" {

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext ALCcontext;
typedef char ALCboolean;
typedef char ALCchar;
typedef int ALCint;
typedef unsigned int ALCuint;
typedef int ALCsizei;
typedef int ALCenum;
typedef void ALCvoid;

#define ALC_FALSE 0
#define ALC_TRUE 1
#define ALC_NO_ERROR 0
#define ALC_DEVICE_SPECIFIER 0x1005
#define ALC_CAPTURE_DEVICE_SPECIFIER 0x310
#define ALC_CAPTURE_SAMPLES 0x312

// A new context rendering to the device (its listener at the defaults, no
// sources or buffers); null without a device, or while a context exists.
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
// The context every later call works on (null: none).
ALCboolean alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext(void);
ALCdevice* alcGetContextsDevice(ALCcontext* context);
const ALCchar* alcGetString(ALCdevice* device, ALCenum param);
// ALC_CAPTURE_SAMPLES of a device: the samples waiting to be captured.
void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values);

ALCdevice* alcCaptureOpenDevice(const ALCchar* deviceName, ALCuint frequency, ALCenum format, ALCsizei bufferSize);
ALCboolean alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, ALCvoid* buffer, ALCsizei samples);

}  // extern "C"
