#pragma once
// The device associations and the connection registry. Here the
// association classes stand alone: an address carries no data, a template is
// only a name, and every association is a loopback association that exists
// as soon as it is made. A connection is the link to one peer (the template
// it was made under), shared by its holders through a use count; it leaves
// the registry when its last holder releases it.
//
// Lock order: the session-manager lock before the connection lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SecureDeviceAddress {
public:
    // A new empty address: the text is not kept.
    static std::shared_ptr<SecureDeviceAddress> FromText(const std::string& text);
    // The address's text form: always empty, so the address this system
    // writes for its own members is empty.
    std::string Text() const { return std::string(); }
};

class SecureDeviceAssociationTemplate {
public:
    std::string name;
    // A new template whose name stays empty, whatever name was asked for;
    // two got for one name are two peers (identity is the object's).
    static std::shared_ptr<SecureDeviceAssociationTemplate> GetTemplateByName(const std::string& name);
};

class SecureDeviceAssociation {
public:
    std::string localHostName = "127.0.0.1";
    std::string remoteHostName = "127.0.0.1";
    std::string localPort = "12345";
    std::string remotePort = "12345";
    std::shared_ptr<SecureDeviceAddress> remoteDeviceAddress = std::make_shared<SecureDeviceAddress>();
    std::shared_ptr<SecureDeviceAssociationTemplate> associationTemplate =
        std::make_shared<SecureDeviceAssociationTemplate>();
};

// Connection states: waits on other threads poll them.
inline constexpr int32_t kConnectionPending = 0;
inline constexpr int32_t kConnectionConnected = 1;
inline constexpr int32_t kConnectionClosing = 2;
inline constexpr int32_t kConnectionClosed = 3;

class SecureConnection {
public:
    std::shared_ptr<SecureDeviceAssociation> association;
    int32_t useCount = 0;  // under the connection lock
    std::string key;
    std::shared_ptr<SecureDeviceAssociationTemplate> peer;
    std::atomic<int32_t> state{kConnectionPending};

    // Lets go of the peer, the key and the association (once).
    void Dispose();

private:
    bool m_disposed = false;
};

using SecureConnectionList = std::vector<std::shared_ptr<SecureConnection>>;

struct XboxLiveConnectionsState {
    // Recursive: acquire and release look up while they hold it.
    std::recursive_mutex lock;
    // None until the runner thread sets the connections up.
    std::shared_ptr<SecureConnectionList> list;

    void Reset();
};
extern XboxLiveConnectionsState g_XboxLiveConnections;

// The first connection of the peer whose key is the given one (a reference
// added), or none. An empty key matches any connection of the peer: every
// connection this system makes has the empty key, and its holders look it
// up by peer alone.
std::shared_ptr<SecureConnection> XSM_FindConnection(const std::string& key,
                                                     const std::shared_ptr<SecureDeviceAssociationTemplate>& peer);
// The peer's connection, one more holder counted; a new connected one when
// the peer has none and an address is given; none without address or peer.
std::shared_ptr<SecureConnection> XSM_AcquireConnection(const std::shared_ptr<SecureDeviceAddress>& address,
                                                        const std::shared_ptr<SecureDeviceAssociationTemplate>& peer);
// One holder fewer; the last closes the connection and takes it out.
void XSM_ReleaseConnection(const std::shared_ptr<SecureDeviceAssociationTemplate>& peer);
