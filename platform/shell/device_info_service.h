#pragma once
// What the device says of itself: the platform's number, kind and version,
// the network, power saving, the user's locale and language, the device
// family, the device's identifier and its tilt. An installable service; the
// default (null) backend answers as the desktop does.
#include <cstddef>
#include <cstdint>

class DeviceInfoService {
public:
    virtual ~DeviceInfoService() = default;
    // What the device says of itself: the platform's number (`os_type`), the
    // device kind (`os_device`, -1 unknown) and the system's version
    // (`os_version`).
    virtual int32_t OsType() { return 18; }
    virtual int32_t DeviceType() { return -1; }
    virtual double OsVersion() { return 655360.0; }
    // Whether the device is on a network (`os_is_network_connected`; the
    // desktop answers yes) and the power-saving switch
    // (`os_powersave_enable`; nothing on the desktop).
    virtual bool IsNetworkConnected() { return true; }
    virtual void SetPowerSave(bool on) { (void)on; }
    // The user's locale name in the platform's form ("de-DE"), at most size
    // bytes with the terminator; false when the system names none. The
    // default reads the POSIX locale variables (LC_ALL, then LC_MESSAGES,
    // then LANG, an empty one counting as unset): "de_DE.UTF-8" gives
    // "de-DE"; none, "C" or "POSIX" is no locale.
    virtual bool LocaleName(char* name, size_t size);
    // The device family's name, which `os_get_info` reports and by which a
    // mobile family ("Windows.Mobile") starts every game in full screen. The
    // desktop runner is "Linux.Desktop".
    virtual const char* DeviceFamily() { return "Linux.Desktop"; }
    // A host that knows the user's language or region itself (a phone host)
    // writes it (UTF-8, at most size bytes with the terminator) and answers
    // true; false leaves them to the runner's rule over LocaleName.
    virtual bool HostLanguage(char* text, size_t size) { return (void)text, (void)size, false; }
    virtual bool HostRegion(char* text, size_t size) { return (void)text, (void)size, false; }
    // A host that names the device by an identifier of its own (a phone
    // host) is asked for it by `os_get_info` and answers true; that builtin
    // then makes no information map. The desktop answers false.
    virtual bool QueryDeviceId() { return false; }
    // The device's tilt as the host last read it; 0 where no sensor feeds
    // it (the desktop).
    virtual void Tilt(float* x, float* y, float* z) { *x = *y = *z = 0.0f; }
};

// The service in force (the default backend's unless a host installed
// another).
DeviceInfoService& DeviceInfo_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void DeviceInfo_InstallService(DeviceInfoService* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
DeviceInfoService& DeviceInfo_DefaultService();
