/**
 * @file
 * The one header an application includes: the application API, the runtime
 * layer, the firmware stubs and the audio interfaces.
 */
#ifndef STDH_H
#define STDH_H

#include "Internals/Seam.h"
#include "Internals/ZOPI.h"
#include "Internals/mbx.h"
#include "Internals/mobex.h"
#include "Internals/Audio.h"
#include "Internals/Apu.h"

#endif /* STDH_H */
