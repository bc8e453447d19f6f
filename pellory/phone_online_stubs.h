#pragma once
// The phone's answer to the online family's registration: 130 names on one
// stub that answers -1 and logs nothing.
void Phone_RegisterOnlineStubs();
