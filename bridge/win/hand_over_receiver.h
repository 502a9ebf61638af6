// Ringdesk's side of the broker's hand-over in the multi-session mode: a browser's connection,
// accepted by the broker on the browser road's port, arrives on the session pipe as the
// socket's WSAPROTOCOL_INFOW, and is served by Ringdesk's HTTP server as if Ringdesk had
// accepted it (HttpServer::adopt), so that every rule of the browser road stays here.
//
// Only the installed broker may hand a socket over (the pipe's client process is the program
// at BrokerPath), and only a browser road's connection is taken: its peer on the loopback, its
// local end the announced port. Anything else is refused (503) and its socket, if one was made,
// closed: a client of the session's pipe cannot make Ringdesk serve a connection of its own
// choosing, elsewhere or on another port.
#pragma once

#include <windows.h>

#include <string_view>

#include "remoting/http_server.h"
#include "sessions/pipe_frame.h"

namespace bridge::win {

// 200 when `server` has taken the socket; 503 with a short reason otherwise.
sessions::PipeReply receiveHandOver(std::string_view protocolInfoBytes, DWORD clientPid,
                                    remoting::HttpServer& server);

}  // namespace bridge::win
