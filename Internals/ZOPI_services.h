/**
 * @file
 * The firmware's service table: every trap stub, written once.
 *
 * ZOPI_SERVICE(trap, number, name, result, parameters, words)
 *   trap        0xF0 (core services) or 0xF1 (audio unit and frame services)
 *   number      the function number passed in r1
 *   result      C type of r0 on return
 *   parameters  C parameter list of the stub
 *   words       the parameters as argument words, for the host's fake firmware
 * ZOPI_PRIVATE_SERVICE: the same, but the stub is local to the stub module.
 *
 * Included by the assembly stubs, the host's fake firmware and the simulator,
 * each with its own definition of the two macros.
 *
 * Every stub is internal (@ref internal): the application API and the
 * runtime layer are the way to the firmware. Each takes its parameters in
 * r0 to r3 and returns the firmware's r0.
 */
#ifndef ZOPI_PRIVATE_SERVICE
#define ZOPI_PRIVATE_SERVICE ZOPI_SERVICE
#endif

/** @addtogroup internal
 * @{ */

ZOPI_SERVICE(0xF0, 0x00, ZOPI_Version,            int,  (void), ()) ///< The firmware's Version service (trap 0xF0, function 0x00); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x01, ZOPI_ReadReg,            int,  (unsigned int reg), (reg)) ///< The firmware's ReadReg service (trap 0xF0, function 0x01); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x02, ZOPI_WriteReg,           int,  (unsigned int reg, unsigned int value), (reg, value)) ///< The firmware's WriteReg service (trap 0xF0, function 0x02); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x03, ZOPI_Exit,               int,  (void), ()) ///< Ends the application and gives control back to the firmware (the shutdown).
ZOPI_SERVICE(0xF0, 0x04, ZOPI_Sleep,              int,  (unsigned int units), (units)) ///< Waits units firmware sleep units of 6.25 ms (Sleep).
ZOPI_SERVICE(0xF0, 0x08, ZOPI_GetCtrlStatus,      unsigned int, (void), ()) ///< The remote's status word: bits 8 and up are its keys, set while held.
ZOPI_SERVICE(0xF0, 0x09, ZOPI_GetKey,             int,  (void), ()) ///< The firmware's GetKey service (trap 0xF0, function 0x09); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x0A, ZOPI_ResetTimer0,        int,  (void), ()) ///< The firmware's ResetTimer0 service (trap 0xF0, function 0x0A); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x0B, ZOPI_GetTimer0,          unsigned int, (void), ()) ///< The firmware's GetTimer0 service (trap 0xF0, function 0x0B); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x0C, ZOPI_ResetTimer1,        int,  (void), ()) ///< The firmware's ResetTimer1 service (trap 0xF0, function 0x0C); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x0D, ZOPI_GetTimer1,          unsigned int, (void), ()) ///< The firmware's GetTimer1 service (trap 0xF0, function 0x0D); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x0E, ZOPI_ResetTimer2,        int,  (void), ()) ///< Restarts timer 2 at 0 (ResetTimer).
ZOPI_SERVICE(0xF0, 0x0F, ZOPI_GetTimer2,          unsigned int, (void), ()) ///< Timer 2's count since its restart (ReadTimer keeps 16 bits).
ZOPI_SERVICE(0xF0, 0x11, ZOPI_AttachVideoProc,    int,  (ZOPI_V3F proc), (proc)) ///< From now on the firmware calls proc once per camera frame with the frame's YUV address, width and height.
ZOPI_SERVICE(0xF0, 0x12, ZOPI_FreeVideoProc,      int,  (void), ()) ///< The firmware stops calling the attached per-frame routine.
ZOPI_SERVICE(0xF0, 0x13, ZOPI_AttachAudioProc,    int,  (ZOPI_V1F proc), (proc)) ///< The firmware's AttachAudioProc service (trap 0xF0, function 0x13); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x14, ZOPI_FreeAudioProc,      int,  (void), ()) ///< The firmware's FreeAudioProc service (trap 0xF0, function 0x14); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x15, ZOPI_GetAdcPosAddr,      volatile unsigned int *, (void), ()) ///< The address of the firmware's word that holds the capture ring address it writes next.
ZOPI_SERVICE(0xF0, 0x16, ZOPI_OpenRfAudio,        int,  (void), ()) ///< The firmware's OpenRfAudio service (trap 0xF0, function 0x16); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x17, ZOPI_CloseRfAudio,       int,  (void), ()) ///< The firmware's CloseRfAudio service (trap 0xF0, function 0x17); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x18, ZOPI_SendRfAudio,        int,  (const void *buffer, unsigned int length), (buffer, length)) ///< The firmware's SendRfAudio service (trap 0xF0, function 0x18); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x1A, ZOPI_SetRCIcon,          int,  (unsigned int icon), (icon)) ///< The firmware's SetRCIcon service (trap 0xF0, function 0x1A); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x1B, ZOPI_SetRCSnd,           int,  (unsigned int sound), (sound)) ///< The firmware's SetRCSnd service (trap 0xF0, function 0x1B); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x1C, ZOPI_AttachQVGAProc,     int,  (ZOPI_V3F proc), (proc)) ///< The firmware's AttachQVGAProc service (trap 0xF0, function 0x1C); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x1D, ZOPI_FreeQVGAProc,       int,  (void), ()) ///< The firmware's FreeQVGAProc service (trap 0xF0, function 0x1D); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x20, ZOPI_OpenRfVideo,        int,  (void), ()) ///< Opens the radio video channel to the remote.
ZOPI_SERVICE(0xF0, 0x21, ZOPI_CloseRfVideo,       int,  (void), ()) ///< Closes the radio video channel.
ZOPI_SERVICE(0xF0, 0x22, ZOPI_SendRfVideo,        int,  (const volatile void *buffer, unsigned int length), (buffer, length)) ///< Sends length bytes at buffer to the remote over the video channel.
ZOPI_SERVICE(0xF0, 0x23, ZOPI_MotorOpen,          int,  (void), ()) ///< Makes the drive motors usable.
ZOPI_SERVICE(0xF0, 0x24, ZOPI_MotorCtrl,          int,  (int bits), (bits)) ///< Switches each motor on or off with its direction (MOTOR_* bits).
ZOPI_SERVICE(0xF0, 0x25, ZOPI_MotorClose,         int,  (void), ()) ///< Releases the motors.
ZOPI_SERVICE(0xF0, 0x26, ZOPI_SetRCKeyCtrl,       int,  (unsigned int mode), (mode)) ///< The firmware's SetRCKeyCtrl service (trap 0xF0, function 0x26); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x27, ZOPI_IRon,               int,  (void), ()) ///< Infrared light on.
ZOPI_SERVICE(0xF0, 0x28, ZOPI_IRoff,              int,  (void), ()) ///< Infrared light off.
ZOPI_SERVICE(0xF0, 0x29, ZOPI_GetIRCtrl,          int,  (void), ()) ///< Gives the application control of the infrared light.
ZOPI_SERVICE(0xF0, 0x2A, ZOPI_QuitIRCtrl,         int,  (void), ()) ///< Hands control of the infrared light back.
ZOPI_SERVICE(0xF0, 0x2B, ZOPI_GetCmdAck,          unsigned int, (void), ()) ///< Low 8 bits: the index of the last frame the remote acknowledged.
ZOPI_SERVICE(0xF0, 0x2F, ZOPI_TransFile,          int,  (const void *buffer, unsigned int length), (buffer, length)) ///< Transfers length bytes at buffer to the remote as its file; non-zero when delivered.
ZOPI_SERVICE(0xF0, 0x30, ZOPI_FS_Open,            long int, (void), ()) ///< Makes the card's file system usable.
ZOPI_SERVICE(0xF0, 0x31, ZOPI_FS_Close,           int,  (void), ()) ///< Releases the file system.
ZOPI_SERVICE(0xF0, 0x32, ZOPI_FS_FileOpen,        long int, (const unsigned short *path), (path)) ///< Opens the file of the 16-bit path: a handle, negative on failure.
ZOPI_SERVICE(0xF0, 0x33, ZOPI_FS_FileClose,       long int, (long int handle), (handle)) ///< Closes the file.
ZOPI_SERVICE(0xF0, 0x34, ZOPI_FS_FileRead,        long int, (long int handle, void *buffer, unsigned int length, unsigned int *count), (handle, buffer, length, count)) ///< Reads up to length bytes from the file position; the number read at count.
ZOPI_SERVICE(0xF0, 0x35, ZOPI_FS_FileWrite,       long int, (long int handle, const void *buffer, unsigned int length, unsigned int *count), (handle, buffer, length, count)) ///< Writes length bytes at the file position; the number written at count.
ZOPI_SERVICE(0xF0, 0x36, ZOPI_FS_FileDelete,      long int, (const unsigned short *path), (path)) ///< Removes the file of the 16-bit path; a missing file does no harm.
ZOPI_SERVICE(0xF0, 0x37, ZOPI_FS_FileSeek,        long int, (long int handle, long int position), (handle, position)) ///< The file's next read or write starts at byte position.
ZOPI_SERVICE(0xF0, 0x38, ZOPI_SD_Open,            int,  (void), ()) ///< The firmware's SD Open service (trap 0xF0, function 0x38); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x39, ZOPI_SD_Close,           int,  (void), ()) ///< The firmware's SD Close service (trap 0xF0, function 0x39); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x3A, ZOPI_SD_GetCardSize,     unsigned int, (void), ()) ///< The firmware's SD GetCardSize service (trap 0xF0, function 0x3A); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x3B, ZOPI_SD_Read,            int,  (unsigned int sector, void *buffer, unsigned int count), (sector, buffer, count)) ///< The firmware's SD Read service (trap 0xF0, function 0x3B); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x3C, ZOPI_SD_Write,           int,  (unsigned int sector, const void *buffer, unsigned int count), (sector, buffer, count)) ///< The firmware's SD Write service (trap 0xF0, function 0x3C); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x3D, ZOPI_SD_Flush,           int,  (void), ()) ///< The firmware's SD Flush service (trap 0xF0, function 0x3D); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x3E, ZOPI_FS_FileCreate,      long int, (unsigned int mode, const unsigned short *path), (mode, path)) ///< Creates the file of the 16-bit path (mode 0); negative on failure.
ZOPI_SERVICE(0xF0, 0x3F, ZOPI_FS_GetFileSize,     long int, (long int handle), (handle)) ///< The firmware's FS GetFileSize service (trap 0xF0, function 0x3F); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x40, ZOPI_ReadBatteryVoltage, unsigned int, (void), ()) ///< The raw battery reading.
ZOPI_PRIVATE_SERVICE(0xF0, 0x41, ZOPI_ReadMotorSL, unsigned int, (void), ()) /* private to the stub module */
ZOPI_PRIVATE_SERVICE(0xF0, 0x42, ZOPI_ReadMotorSR, unsigned int, (void), ()) /* private to the stub module */
ZOPI_SERVICE(0xF0, 0x43, ZOPI_ReadADC,            unsigned int, (unsigned int channel), (channel)) ///< The raw reading of analogue channel 0 to 255; 2 and 3 are the motor currents.
ZOPI_SERVICE(0xF0, 0x44, ZOPI_SetMotorLeft,       int,  (int speed), (speed)) ///< Drives the left track at a signed speed; 0 stops it.
ZOPI_SERVICE(0xF0, 0x45, ZOPI_SetMotorRight,      int,  (int speed), (speed)) ///< Drives the right track at a signed speed; 0 stops it.
ZOPI_SERVICE(0xF0, 0x48, ZOPI_ClearPDTimer,       int,  (void), ()) ///< The firmware's ClearPDTimer service (trap 0xF0, function 0x48); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x49, ZOPI_SetPDTimer,         int,  (unsigned int ticks), (ticks)) ///< The firmware's SetPDTimer service (trap 0xF0, function 0x49); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x4F, ZOPI_FS_FileFlush,       long int, (long int handle), (handle)) ///< What was written to the file reaches the card.
ZOPI_SERVICE(0xF0, 0x50, ZOPI_RF_StartRadio,      int,  (void), ()) ///< The firmware's RF StartRadio service (trap 0xF0, function 0x50); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x51, ZOPI_RF_StopRadio,       int,  (void), ()) ///< The firmware's RF StopRadio service (trap 0xF0, function 0x51); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x52, ZOPI_RF_OpenConnection,  int,  (unsigned int channel), (channel)) ///< The firmware's RF OpenConnection service (trap 0xF0, function 0x52); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x53, ZOPI_RF_CloseConnection, int,  (void), ()) ///< The firmware's RF CloseConnection service (trap 0xF0, function 0x53); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x54, ZOPI_RF_GetChannel,      int,  (void), ()) ///< The firmware's RF GetChannel service (trap 0xF0, function 0x54); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x56, ZOPI_GetIoInput,         int,  (unsigned int pin), (pin)) ///< The firmware's GetIoInput service (trap 0xF0, function 0x56); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x57, ZOPI_SetIoOutputMode,    int,  (unsigned int pin), (pin)) ///< The firmware's SetIoOutputMode service (trap 0xF0, function 0x57); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x58, ZOPI_SetIoInputMode,     int,  (unsigned int pin), (pin)) ///< The firmware's SetIoInputMode service (trap 0xF0, function 0x58); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x59, ZOPI_SetIoHigh,          int,  (unsigned int pin), (pin)) ///< The firmware's SetIoHigh service (trap 0xF0, function 0x59); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x5A, ZOPI_SetIoLow,           int,  (unsigned int pin), (pin)) ///< The firmware's SetIoLow service (trap 0xF0, function 0x5A); the runtime does not call it.
ZOPI_SERVICE(0xF0, 0x5B, ZOPI_SetIoPullUp,        int,  (unsigned int pin), (pin)) ///< The firmware's SetIoPullUp service (trap 0xF0, function 0x5B); the runtime does not call it.

ZOPI_SERVICE(0xF1, 0x00, ZOPI_APU_SetVolume,          int, (unsigned int volume), (volume)) ///< The firmware's APU SetVolume service (trap 0xF1, function 0x00); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x01, ZOPI_APU_Start,              int, (void), ()) ///< The firmware's APU Start service (trap 0xF1, function 0x01); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x02, ZOPI_APU_Stop,               int, (void), ()) ///< The firmware's APU Stop service (trap 0xF1, function 0x02); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x03, ZOPI_APU_IsBusy,             int, (void), ()) ///< The firmware's APU IsBusy service (trap 0xF1, function 0x03); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x04, ZOPI_APU_RegisterFetchData,  int, (ZOPI_V1F proc), (proc)) ///< The firmware's APU RegisterFetchData service (trap 0xF1, function 0x04); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x05, ZOPI_APU_SetBuffer,          int, (void *buffer), (buffer)) ///< The firmware's APU SetBuffer service (trap 0xF1, function 0x05); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x06, ZOPI_APU_SetBufferSize,      int, (unsigned int half, unsigned int size), (half, size)) ///< The firmware's APU SetBufferSize service (trap 0xF1, function 0x06); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x07, ZOPI_APU_Open,               int, (unsigned int rate, unsigned int channels), (rate, channels)) ///< The firmware's APU Open service (trap 0xF1, function 0x07); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x08, ZOPI_APU_Close,              int, (void), ()) ///< The firmware's APU Close service (trap 0xF1, function 0x08); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x09, ZOPI_APU_IntHandle,          int, (void), ()) ///< The firmware's APU IntHandle service (trap 0xF1, function 0x09); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x10, ZOPI_FRAME_CreateFrame,      int, (unsigned int width, unsigned int height), (width, height)) ///< The firmware's FRAME CreateFrame service (trap 0xF1, function 0x10); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x11, ZOPI_FRAME_DestroyFrame,     int, (unsigned int frame), (frame)) ///< The firmware's FRAME DestroyFrame service (trap 0xF1, function 0x11); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x12, ZOPI_FRAME_AlterColor,       int, (unsigned int frame, unsigned int color), (frame, color)) ///< The firmware's FRAME AlterColor service (trap 0xF1, function 0x12); the runtime does not call it.
ZOPI_SERVICE(0xF1, 0x13, ZOPI_FRAME_CopyFrame,        int, (unsigned int to, unsigned int from), (to, from)) ///< The firmware's FRAME CopyFrame service (trap 0xF1, function 0x13); the runtime does not call it.

/** @} */

#undef ZOPI_SERVICE
#undef ZOPI_PRIVATE_SERVICE
