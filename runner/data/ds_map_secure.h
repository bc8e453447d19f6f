#pragma once
// The secure forms of ds_map saving and loading on the hosts that offer them:
// the map's JSON text in Base64 behind a stamp of the device, in a file of
// the save area or a buffer. Anyone who has the file can decode it; the stamp
// only keeps another device from loading it.

#include <string>

#include "runner/foundation/rvalue.h"

class CInstance;

// Whether the real secure builtins are registered; off (the stubs) unless the
// host turns it on before the builtins are registered.
struct DsMapSecureState {
    bool available = false;
    std::string stamp;  // the device stamp, computed on first use

    void Reset()
    {
        available = false;
        stamp.clear();
    }
};
extern DsMapSecureState g_DsMapSecure;

// The phone host's start-up turns them on before the builtins are
// registered; the desktop keeps the stubs.
void DsMap_SetSecureMapsAvailable(bool available);
bool DsMap_SecureMapsAvailable();

// 80 hexadecimal characters from SHA-1 over this device's identity (the
// machine id and the user id): the same on one device, different on others.
const std::string& DsMap_DeviceStamp();

void F_DsMapSecureSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoad(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureSaveBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsMapSecureLoadBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
