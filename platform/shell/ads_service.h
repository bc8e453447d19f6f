#pragma once
// The phone's ads. An installable service; the default (null) backend has
// none.
#include <cstddef>
#include <cstdint>

class AdsService {
public:
    virtual ~AdsService() = default;
    // The phone's ads: one shown at the game's position (its type), one
    // moved (its index), every visible one hidden, the size of one. The
    // desktop has none: nothing happens and the sizes are 0.
    virtual void EnableAd(int32_t x, int32_t y, int32_t type) { (void)x, (void)y, (void)type; }
    virtual void MoveAd(int32_t x, int32_t y, int32_t index) { (void)x, (void)y, (void)index; }
    virtual void DisableAds() {}
    virtual int32_t AdDisplayWidth(int32_t index) { return (void)index, 0; }
    virtual int32_t AdDisplayHeight(int32_t index) { return (void)index, 0; }
};

// The service in force (the default backend's unless a host installed
// another).
AdsService& Ads_Service();
// Puts a host's service in force; null puts the default back. It must
// outlive its use.
void Ads_InstallService(AdsService* service);
// The default service: defined by the default backend that the program
// links (platform_shell_headless).
AdsService& Ads_DefaultService();
