/**
 * @file
 * Picture sizes. The camera's frames (YUV 4:2:2, a pair of pixels in four
 * bytes: Y0, U, Y1, V) and the overlay's canvases are 160 x 120; the
 * remote's screen is 160 x 120 too, and the text settings' defaults
 * (boundaries 2 and 158) assume that width.
 */
#ifndef MBX_LAYOUT_GEOMETRY_H
#define MBX_LAYOUT_GEOMETRY_H

/** @addtogroup internal
 * @{ */

#define MBX_VIDEO_WIDTH       160 ///< Camera frame and overlay canvas width in pixels.
#define MBX_VIDEO_HEIGHT      120 ///< Camera frame and overlay canvas height in pixels.
#define MBX_VIDEO_FRAME_BYTES (MBX_VIDEO_WIDTH * MBX_VIDEO_HEIGHT * 2) ///< Bytes of one YUV 4:2:2 camera frame.

#define MBX_REMOTE_WIDTH  160 ///< The remote's screen width in pixels.
#define MBX_REMOTE_HEIGHT 120 ///< The remote's screen height in pixels.

/** @} */

#endif /* MBX_LAYOUT_GEOMETRY_H */
