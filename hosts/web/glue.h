// The calls between the web host and its page (glue.js).
#pragma once

#include <cstdint>

extern "C" {
// Hundredths of a second since local midnight.
uint32_t web_time_of_day();
// The page has refreshed since the last picture was handed over; if not, it is asked to.
int web_frame_due();
// The canvas was resized or cleared since the last picture.
int web_view_stale();
// The canvas's size in device pixels, or -1 x -1 for a canvas of the source's own size that
// the browser scales; true when it changed since the last call (the canvas is blank then).
int web_view_size(int32_t* w, int32_t* h);
// The rectangle x0 .. x1 - 1, y0 .. y1 - 1 of a picture of w x h pixels, 4 bytes each in R, G,
// B, A order, for the canvas; sourceW is the width of the display it shows (320, or 720 for the
// text screen).
void web_present(const uint8_t* rgba, int w, int h, int x0, int y0, int x1, int y1, int sourceW);
// Back to the browser for at most ms; a key, or the page's refresh when wantFrame, ends it early.
// copies: the page copies onto the screen so far, for the page's frame counter.
void web_wait(double ms, int wantFrame, double copies);
// The next key from the page's queue: 0 when there is none, else 1 (down) or 2 (up), with the
// usage and the modifier bits (1 Shift, 2 CapsLock, 4 NumLock) in out[0] and out[1].
int web_poll_key(int32_t* out);
// The next pad event from the page: 0 when there is none, else 1 (a pad came: out[0] its slot,
// out[3] and out[4] its vendor and product), 2 (the pad in slot out[0] went) or 3 (its buttons
// out[1], bits as hosts/common/pad_players.h numbers them, and its left stick across out[2]).
int web_poll_pad(int32_t* out);
// The pad in slot plays player (1 to 4; 0 nobody); a negative player: the pad that played him went.
void web_pad_player(int slot, int player);
// The page's title.
void web_title(const char* title);
// The game is running: the page may look at it (web_live_screen, web_live_state) and change
// its keys (web_use_controls).
void web_started(const void* game, const void* machine, void* backend);
// The sound is there (off until the page's button turns it on): web_sound_on, web_sound_render.
void web_sound_ready(void* sound);
// This game is recorded into a file in the folder at path (in the program's files), each key as
// it goes in.
void web_recording(const char* path);
// A replay: a person's key took it over (1), or it came to its end, the game the player's (0).
void web_replay_over(int takenOver);
// A replay ended with the program on the screen hash; matched: the recording's, recorded.
void web_replay_ended(int matched, const char* hash, const char* recorded);
// The recording opened cannot be replayed: the message says why.
void web_replay_refused(const char* message);
// The program ended with this code; message is empty for a normal end.
void web_ended(int code, const char* message);
// A script's shot: rgb is w x h pixels, 3 bytes each.
void web_shot(const char* path, const uint8_t* rgb, int w, int h);
// A script's closing line and its messages, each of the given length (a NUL in them is text).
void web_script_output(const char* out, int outLength, const char* err, int errLength);
// The computer players now ("player 2 (normal), player 3 (easy)"; empty: none), and what to tell
// the player about them (a person's key taking a seat, or why the page's choice was refused,
// refused then true; empty: nothing).
void web_computers(const char* players, const char* said, int refused);
}
