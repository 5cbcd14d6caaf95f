/* Apu: declared with the audio subsystem. */
#ifndef APU_H
#define APU_H

#include "mbx.h"

#endif
