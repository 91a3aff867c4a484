// Device I/O beneath the drive command service: opening a drive letter,
// media-change notification, SCSI pass-through and the ASPI layer.
#pragma once

#include <windows.h>

#include <cstdint>

#include "wnaspi32.h"

// Entry points of the ASPI layer, empty until AspiInit has found them.
extern SendASPI32CommandFn SendASPI32Command;
extern GetASPI32SupportInfoFn GetASPI32SupportInfo;

// How long a polled ASPI request may stay pending before it is aborted.
extern DWORD AspiPollLimitMs;

// Every control call to a drive goes through one pointer (the platform's
// DeviceIoControl), so that tests can stand in for the driver.
extern BOOL(WINAPI* DriveControl)(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                  LPDWORD returned, LPOVERLAPPED overlapped);

HANDLE OpenCdDrive(const char* root);
int32_t DisableMediaChangeNotify(const char* root, int32_t value);
int32_t SptdExecScsiCmd(HANDLE handle, const uint8_t* cdb, uint8_t cdbLen, uint8_t* buf, int32_t len, uint8_t dirOut);
int32_t AspiInit();
uint8_t AspiExecScsiCmd(uint8_t haId, uint8_t target, const uint8_t* cdb, uint8_t cdbLen, uint8_t* buf, int32_t len,
                        uint8_t dirOut);
