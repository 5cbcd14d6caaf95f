// One recording step every 700 ms, longer than the capture ring lasts
// (512 ms): blocks are overwritten before they are taken.
#define RECORD_BYTES (8 * 1024)
#define RECORD_SLEEP 700
#include "audio_record.cpp"
