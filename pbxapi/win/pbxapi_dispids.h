/* The dispatch ids of the PBX API component's events, included by its IDL and by the C++ that
 * raises or receives them (as Wine's type-library tests share theirs). The events the bridge
 * handles, 1 to 8, are also the component dispids of LIB_TELEPHONY_EVENTS, which the bridge's
 * sink checks against these at compile time; the IDL declares those eight from the table. */
#ifndef PBXAPI_DISPIDS_H
#define PBXAPI_DISPIDS_H

#define DISPID_OnSessionResult 1
#define DISPID_OnRequestResult 2
#define DISPID_OnCallDialing 3
#define DISPID_OnCallRinging 4
#define DISPID_OnCallIncoming 5
#define DISPID_OnCallAnswer 6
#define DISPID_OnCallDisconnect 7
#define DISPID_OnCallRecorded 8
#define DISPID_OnCallRecordFailed 9
#define DISPID_OnBLFNotified 10
#define DISPID_OnMsgReceived 11

#endif
