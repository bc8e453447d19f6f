#pragma once
// The online family's names for a host whose games run without the services
// (the phone's): 130 names on one stub that answers -1 and logs nothing.
void InitOnlineStubFunctions();
