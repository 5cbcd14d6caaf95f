/*
 * Device control: sleep, timer 2, infrared light, battery, remote keys,
 * motors and analogue readings, in the application API and the MBX_ layer.
 * Thin wrappers: no firmware result is examined, readings are cut to 16 bits.
 */
#include "ZOPI.h"
#include "mobex.h"
#include "reset.h"

extern "C" {

/* Sleep(us) and MBX_Sleep(us) ask the firmware for us / 6 sleep units,
 * rounded down: Sleep(100) for 16. (A unit lasts 6.25 ms in the simulator,
 * so Sleep(n) waits about n milliseconds there.) */
#define SLEEP_UNIT_US 6u

/* Channels of ZOPI_ReadADC. */
#define ADC_LEFT_MOTOR  2u
#define ADC_RIGHT_MOTOR 3u

/* Key bits start at bit 8 of the control status word. */
#define KEY_SHIFT 8

int32_t Motor_State = 0;

#if !defined(MBX_TARGET)
void MBX_Device_Reset(void)
{
    Motor_State = 0;
}
#endif

/* ---- Runtime layer -------------------------------------------------------- */

void MBX_Sleep(uint32 us)
{
    ZOPI_Sleep(us / SLEEP_UNIT_US);
}

void MBX_ResetTimer(void)
{
    ZOPI_ResetTimer2();
}

uint16 MBX_GetTimer(void)
{
    return ZOPI_GetTimer2() & 0xFFFFu;
}

void MBX_OpenIRControl(void)
{
    ZOPI_GetIRCtrl();
}

void MBX_SetIRState(bool state)
{
    if (state) {
        ZOPI_IRon();
    } else {
        ZOPI_IRoff();
    }
}

void MBX_CloseIRControl(void)
{
    ZOPI_QuitIRCtrl();
}

/* Raw reading: eight times the scale of GetBatteryVoltage. */
uint16 MBX_GetBatteryVoltage(void)
{
    return ZOPI_ReadBatteryVoltage() & 0xFFFFu;
}

int MBX_Key_GetStatus(void)
{
    return (int)(ZOPI_GetCtrlStatus() >> KEY_SHIFT);
}

uint16 MBX_Motor_GetLeftCurrent(void)
{
    return ZOPI_ReadADC(ADC_LEFT_MOTOR) & 0xFFFFu;
}

uint16 MBX_Motor_GetRightCurrent(void)
{
    return ZOPI_ReadADC(ADC_RIGHT_MOTOR) & 0xFFFFu;
}

void MBX_Motor_Open(void)
{
    ZOPI_MotorOpen();
    Motor_State = 0;
    ZOPI_MotorCtrl(Motor_State);
}

/* A speed of 0 turns the motor off and keeps its last direction; only the
 * sign of a speed matters here. The whole bit set is sent every time. */
static void Motor_Set(int speed, int32_t on, int32_t forward)
{
    if (speed != 0) {
        Motor_State |= on;
        if (speed > 0) {
            Motor_State |= forward;
        } else {
            Motor_State &= ~forward;
        }
    } else {
        Motor_State &= ~on;
    }
    ZOPI_MotorCtrl(Motor_State);
}

void MBX_Motor_SetLeft(int speed)
{
    Motor_Set(speed, MOTOR_LEFT_ON, MOTOR_LEFT_FORWARD);
}

void MBX_Motor_SetRight(int speed)
{
    Motor_Set(speed, MOTOR_RIGHT_ON, MOTOR_RIGHT_FORWARD);
}

/* Has no effect: the motors are stopped and released by CloseMotors. */
void MBX_Motor_Close(void)
{
}

/* ---- Application layer: the runtime layer's calls where they are the same ---- */

void Sleep(uint32 us)
{
    MBX_Sleep(us);
}

void ResetTimer(void)
{
    MBX_ResetTimer();
}

uint16 ReadTimer(void)
{
    return MBX_GetTimer();
}

void OpenIR(void)
{
    MBX_OpenIRControl();
}

void SetIR(bool state)
{
    MBX_SetIRState(state);
}

void CloseIR(void)
{
    MBX_CloseIRControl();
}

/* 0 to 8191: the low 16 bits of the raw reading over 8. */
int GetBatteryVoltage(void)
{
    return (int)(MBX_GetBatteryVoltage() >> 3);
}

bool GetRemoteKeyStatus(int key)
{
    return ((ZOPI_GetCtrlStatus() >> KEY_SHIFT) & (unsigned int)key) != 0;
}

int GetRemoteKeys(void)
{
    return MBX_Key_GetStatus();
}

/* Both tracks start stopped. */
void OpenMotors(void)
{
    ZOPI_MotorOpen();
    ZOPI_SetMotorLeft(0);
    ZOPI_SetMotorRight(0);
}

void SetLeftMotor(int speed)
{
    ZOPI_SetMotorLeft(speed);
}

void SetRightMotor(int speed)
{
    ZOPI_SetMotorRight(speed);
}

void SetMotors(int leftSpeed, int rightSpeed)
{
    ZOPI_SetMotorLeft(leftSpeed);
    ZOPI_SetMotorRight(rightSpeed);
}

/* Stop both tracks before the motors are released. */
void CloseMotors(void)
{
    SetMotors(0, 0);
    ZOPI_MotorClose();
}

uint16 GetLeftMotorCurrent(void)
{
    return MBX_Motor_GetLeftCurrent();
}

uint16 GetRightMotorCurrent(void)
{
    return MBX_Motor_GetRightCurrent();
}

int ReadADC(int channel)
{
    return (int)(ZOPI_ReadADC((unsigned int)channel & 0xFFu) & 0xFFFFu);
}

} // extern "C"
