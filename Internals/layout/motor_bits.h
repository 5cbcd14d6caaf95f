/**
 * @file
 * The bit set of ZOPI_MotorCtrl: each motor's on bit and its direction bit
 * (set: forward, after the last non-zero speed was positive).
 */
#ifndef MBX_LAYOUT_MOTOR_BITS_H
#define MBX_LAYOUT_MOTOR_BITS_H

/** @addtogroup internal
 * @{ */

#define MOTOR_RIGHT_ON      0x01 ///< The right motor runs.
#define MOTOR_RIGHT_FORWARD 0x08 ///< The right motor's direction: forward.
#define MOTOR_LEFT_ON       0x10 ///< The left motor runs.
#define MOTOR_LEFT_FORWARD  0x80 ///< The left motor's direction: forward.

/** @} */

#endif /* MBX_LAYOUT_MOTOR_BITS_H */
