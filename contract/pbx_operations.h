// The PBX service's thirty operations, described once, in declaration order: the order of IPBX's
// methods and of the library description. Everything that speaks an operation is made from this
// table: IPBX and the proxy (Lib_Intf), the invoker (Lib_Invk), the library description that
// Ringdesk carries.
//
//   X(operation, result type, documentation, parameters...)
//
// Each parameter is (type, name); names keep the case the library gives them ("Value" and
// "value" both occur). Types are the library's own: Integer, Boolean, DateTime, AnsiString, the
// arrays TItems and TUsers, and void for an operation without a result.
#pragma once

#define LIB_PBX_OPERATIONS(X)                                                                     \
  X(Sum, Integer, "Returns A + B as a 32-bit signed integer, wrapping around on overflow.",       \
    (Integer, A), (Integer, B))                                                                   \
  X(GetServerTime, DateTime, "Returns the current local date and time of the bridge's PC.")       \
  X(Connect, void, "Writes \"Server Connect\" to the bridge log; nothing more.")                  \
  X(SetAppServer, void, "Accepts the application server's address and drops it.",                 \
    (AnsiString, Value))                                                                          \
  X(IsConnected, Boolean, "True from the first login result on, for good.")                       \
  X(AutoCallAfter, void, "Logs the after-call-work option; nothing more.", (Boolean, value))      \
  X(AutoCallBack, void, "Asks the PBX to call the given number back.", (AnsiString, value))       \
  X(SetGroup, void, "Sets the agent's group number for the status commands.",                     \
    (AnsiString, Value))                                                                          \
  X(GetStatus, AnsiString, "Returns the agent's status word.")                                    \
  X(UserON, TUsers, "Returns a list of users; always empty.")                                     \
  X(Answer, void, "Answers the current call.")                                                    \
  X(Hangup, void, "Hangs up the current call.")                                                   \
  X(Dial, void, "Dials a number or a feature code.", (AnsiString, Value))                         \
  X(Pickup, void, "Picks up a call ringing at an extension.", (AnsiString, Extension))            \
  X(Hold, void, "Holds the current call.")                                                        \
  X(Login, void, "Logs the agent on to the PBX; the outcome follows as a session result.",        \
    (AnsiString, server_addr), (AnsiString, username), (AnsiString, passwd))                      \
  X(Logout, void, "Empties the event queue and logs the agent off the PBX.")                      \
  X(Transfer, void, "Transfers the current call to a number.", (AnsiString, Value))               \
  X(Events, TItems, "Hands over the queued event items, oldest first, and removes them.")         \
  X(Noti, void, "Writes \"Noti Method\" to the bridge log; the arguments are not kept.",          \
    (AnsiString, CallID), (AnsiString, Msg))                                                      \
  X(DoDone, void, "Ends inbound after-call work: dials *73 while the status is INBOUND.")         \
  X(DoObAfter, void, "Ends outbound after-call work: dials *73 while the status is OUTBOUND.")    \
  X(DoRest, void, "Break for rest: status REST, dials *72 with the group number.")                \
  X(DoEdu, void, "Break for training: status EDU, dials *72 with the group number.")              \
  X(DoMeal, void, "Break for a meal: status MEAL, dials *72 with the group number.")              \
  X(DoMeet, void, "Break for a meeting: status MEET, dials *72 with the group number.")           \
  X(DoEtc, void, "Other break: status ETC, dials *72 with the group number.")                     \
  X(DoAct, void, "Makes the agent active again: dials *73.")                                      \
  X(DoNotAct, void, "Starts after-call work with the given status word: dials *72 with the "      \
                    "group number.",                                                              \
    (AnsiString, value))                                                                          \
  X(IsEvent, void, "Whether the calls of the feature codes are queued as events too.",            \
    (Boolean, value))
