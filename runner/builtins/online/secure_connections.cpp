/*
 * Keeps the process-wide list of peer connections and counts their holders. XSM_InitConnections
 * must run first: without a list, finding and acquiring give null and releasing does nothing.
 * Acquiring reuses or creates a connection, and releasing undoes one acquire. Peers are compared
 * as objects, so a release must pass the same template object that the acquire was given.
 */
#include "runner/builtins/online/secure_connections.h"

#include <algorithm>

#include "runner/builtins/online/xbox_live.h"

XboxLiveConnectionsState g_XboxLiveConnections;

void XboxLiveConnectionsState::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    list.reset();
}

std::shared_ptr<SecureDeviceAddress> SecureDeviceAddress::FromText(const std::string&)
{
    return std::make_shared<SecureDeviceAddress>();
}

std::shared_ptr<SecureDeviceAssociationTemplate> SecureDeviceAssociationTemplate::GetTemplateByName(const std::string&)
{
    return std::make_shared<SecureDeviceAssociationTemplate>();
}

void SecureConnection::Dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    peer.reset();
    key.clear();
    association.reset();
}

void XSM_InitConnections()
{
    std::lock_guard<std::recursive_mutex> guard(g_XboxLiveConnections.lock);
    g_XboxLiveConnections.list = std::make_shared<SecureConnectionList>();
}

std::shared_ptr<SecureConnection> XSM_FindConnection(const std::string& key,
                                                     const std::shared_ptr<SecureDeviceAssociationTemplate>& peer)
{
    std::lock_guard<std::recursive_mutex> guard(g_XboxLiveConnections.lock);
    if (g_XboxLiveConnections.list == nullptr) return nullptr;
    for (const std::shared_ptr<SecureConnection>& connection : *g_XboxLiveConnections.list) {
        // A null peer matches nothing, so a disposed connection, whose peer is reset, is not found
        // again.
        if (connection->peer == nullptr || connection->peer != peer) continue;
        if (key.empty() || connection->key == key) return connection;
    }
    return nullptr;
}

std::shared_ptr<SecureConnection> XSM_AcquireConnection(const std::shared_ptr<SecureDeviceAddress>& address,
                                                        const std::shared_ptr<SecureDeviceAssociationTemplate>& peer)
{
    // Held across both the search and the insertion, so two threads cannot each create a
    // connection for one peer.
    std::lock_guard<std::recursive_mutex> guard(g_XboxLiveConnections.lock);
    if (g_XboxLiveConnections.list == nullptr) return nullptr;
    if (std::shared_ptr<SecureConnection> found = XSM_FindConnection(std::string(), peer)) {
        ++found->useCount;
        return found;
    }
    if (address == nullptr || peer == nullptr) return nullptr;
    auto connection = std::make_shared<SecureConnection>();
    connection->peer = peer;
    g_XboxLiveConnections.list->push_back(connection);
    connection->association = std::make_shared<SecureDeviceAssociation>();
    ++connection->useCount;
    // Stored last, so a thread that polls the state and sees it connected also finds the
    // association set.
    connection->state.store(kConnectionConnected);
    return connection;
}

void XSM_ReleaseConnection(const std::shared_ptr<SecureDeviceAssociationTemplate>& peer)
{
    std::lock_guard<std::recursive_mutex> guard(g_XboxLiveConnections.lock);
    if (g_XboxLiveConnections.list == nullptr) return;
    const std::shared_ptr<SecureConnection> found = XSM_FindConnection(std::string(), peer);
    // A count of 2 drops to 1 and the connection stays; 1 drops to 0 and it closes.
    if (found == nullptr || --found->useCount > 0) return;
    found->state.store(kConnectionClosing);
    found->state.store(kConnectionClosed);
    SecureConnectionList& list = *g_XboxLiveConnections.list;
    // The local pointer keeps the connection alive past its removal. The search cannot miss,
    // because the lock has been held since the lookup.
    list.erase(std::find(list.begin(), list.end(), found));
}
