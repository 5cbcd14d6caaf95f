/*
 * The bit set of ZOPI_MotorCtrl: each motor's on bit and its direction bit
 * (set: forward, after the last non-zero speed was positive).
 */
#ifndef MBX_LAYOUT_MOTOR_BITS_H
#define MBX_LAYOUT_MOTOR_BITS_H

#define MOTOR_RIGHT_ON      0x01
#define MOTOR_RIGHT_FORWARD 0x08
#define MOTOR_LEFT_ON       0x10
#define MOTOR_LEFT_FORWARD  0x80

#endif /* MBX_LAYOUT_MOTOR_BITS_H */
