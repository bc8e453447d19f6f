#pragma once
// A room definition: what the room table keeps per room index.

#include <cstdint>

// interim: replaced by the room subsystem's room record, its loader and its
// copy; until then a room keeps only its speed and where its record lies.
class CRoom {
public:
    // Fills the room from its record in the game data.
    void LoadFromRecord(const uint8_t* record) { m_record = record; }
    // Gives the room an empty record of its own (speed 30, no instances, no
    // tiles).
    void CreateEmpty() { m_speed = 30; m_record = nullptr; }
    // Copies another room; lastOption as the room subsystem's copy takes it.
    void CopyFrom(const CRoom& other, bool lastOption)
    {
        (void)lastOption;
        m_speed = other.m_speed;
        m_record = other.m_record;
    }
    void SetOwnsData(bool owns) { m_ownsData = owns; }
    bool OwnsData() const { return m_ownsData; }
    int32_t Speed() const { return m_speed; }

private:
    int32_t m_speed = 30;
    const uint8_t* m_record = nullptr;
    bool m_ownsData = false;
};
