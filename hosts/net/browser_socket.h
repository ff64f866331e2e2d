// The browser's WebSocket as the page's network link reaches it (hosts/web/online_glue.js): plain C
// calls, so that the link's code needs nothing of the browser's toolkit.
#pragma once

#include <cstdint>

extern "C" {
// Opens ws(s)://where + path (where: "HOST:PORT", path: "/relay/CODE" and the like; the page's
// scheme decides wss); a handle > 0, or 0 when the browser refuses the address.
int web_socket_open(const char* where, const char* path);
// The next event of the connection: 0 none, 1 opened, 2 a message (its first `capacity` bytes
// copied to out, its whole length in *length), 3 closed (the close code in *length).
int web_socket_next(int handle, uint8_t* out, int capacity, int32_t* length);
void web_socket_send(int handle, const uint8_t* bytes, int length);
// Closes with the code (1000: a goodbye) and forgets the handle.
void web_socket_close(int handle, int code);
// Back to the browser for at most ms, ended early by an event of the connection.
void web_socket_wait(int handle, double ms);
}
