#pragma once
// Matchmaking of the simulated service, kept in the sessions' store
// ("onlinesim-sessions.json") beside the sessions, so that the devices of
// one process and the processes of one game match with each other.
//
// The store's root gains "tickets": [{"id", "device", "scid", "hopper",
// "template", "name", "preserve", "expires"}] ("expires" in 100 ns units of
// the real-time clock) and "nextTicket"; a session gains the optional
// "maxMembers", "correlationId", "mmStatus", "mmScid"/"mmTemplate"/"mmName"
// (the session found), "candidates", "initEpisode", "initStage" and
// "initPending" (the users the initialization run waits for).
//
// The matching rules, applied whenever a ticket is filed:
// - Filing sets the ticket's session searching (status 2) and is answered;
//   only then is the ticket matched (a second change of the store).
// - Tickets match only within one hopper of one service configuration, and
//   only tickets of two different devices.
// - A finder's ticket (preserve 2) and an advertised session's ticket
//   (preserve 1) whose session has a free place match: the finder's session
//   turns found (status 4) naming the advertised session, which turns found
//   naming itself and starts an initialization run (episode 1, stage
//   joining) that waits for the finder's users to write themselves in.
// - Two finders' tickets match in a new session the service makes (named
//   "match-" and a number, as many places as their sessions' members, no
//   members yet, "made" the time it was made): both turn found naming it,
//   and its initialization run waits for every user of both.
// - The oldest ticket that matches is taken; matched tickets leave the
//   hopper. A ticket whose time-out passed leaves it with its session
//   expired (status 3).
// - When the last user an initialization run waits for writes itself in,
//   the run ends: episode 0, stage none.
// - A device that ended leaves no ticket behind (online_sim_sessions.h).

#include <cstdint>
#include <string>

struct json_object;

// Real time in 100 ns units: the clock of the tickets' time-outs and of the
// sessions matchmaking made, shared by the processes.
int64_t OnlineSim_NowTicks();

// The store's part of a member's write: the initialization run of the
// stored session no longer waits for the user.
void OnlineSimMatchmaking_MemberJoined(json_object* stored, const std::string& xboxUserId);
