// ASPI for Win32: the request block and entry points that this system uses.
// The same declarations serve both hosts; the layer itself is loaded at run
// time from "WNASPI32.DLL".
#pragma once

#include <windows.h>

#define SENSE_LEN 14

#define SC_HA_INQUIRY 0x00
#define SC_EXEC_SCSI_CMD 0x02
#define SC_ABORT_SRB 0x03

#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
#define SRB_POSTING 0x01

#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ERR 0x04
#define SS_INVALID_CMD 0x80
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82
#define SS_NO_ADAPTERS 0xE8

#define HASTAT_OK 0x00
#define HASTAT_SEL_TO 0x11

#pragma pack(push, 1)

typedef struct {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  BYTE SRB_Target;
  BYTE SRB_Lun;
  WORD SRB_Rsvd1;
  DWORD SRB_BufLen;
  BYTE* SRB_BufPointer;
  BYTE SRB_SenseLen;
  BYTE SRB_CDBLen;
  BYTE SRB_HaStat;
  BYTE SRB_TargStat;
  LPVOID SRB_PostProc;
  BYTE SRB_Rsvd2[20];
  BYTE CDBByte[16];
  BYTE SenseArea[SENSE_LEN + 2];
} SRB_ExecSCSICmd, *PSRB_ExecSCSICmd;

typedef struct {
  BYTE SRB_Cmd;
  BYTE SRB_Status;
  BYTE SRB_HaId;
  BYTE SRB_Flags;
  DWORD SRB_Hdr_Rsvd;
  LPVOID SRB_ToAbort;
} SRB_Abort, *PSRB_Abort;

#pragma pack(pop)

typedef DWORD(__cdecl* SendASPI32CommandFn)(LPVOID srb);
typedef DWORD(__cdecl* GetASPI32SupportInfoFn)(void);
