// Polls only every 600 ms, longer than a half lasts (256 ms at 8000 16-bit
// mono samples/s): the unit plays halves that were not refilled.
#define POLL_SLEEP 600
#include "audio_play.cpp"
