#pragma once
// The room's layers as room start, room end and instance creation call them.
//
// interim: replaced by the layers of the room subsystem (`CLayer`,
// `Layer_AddInstanceToLayer`); until they exist instances are on no layer and
// these calls do nothing.

class CRoom;
class CInstance;

void Layer_RoomStart(CRoom* room);
void Layer_AddInstance(CRoom* room, CInstance* instance);
void Layer_RoomEnd(CRoom* room);
