/* Audio: declared with the audio subsystem. */
#ifndef AUDIO_H
#define AUDIO_H

#include "mbx.h"

#endif
