// Records 25 s, longer than the RAM image holds (about 19.2 s).
#define RECORD_BYTES (25 * 16000)
#include "audio_record.cpp"
