/*
 * The Fibre Channel HBA API types of the library interface, version 1, as
 * the public FC-HBA standard defines them, and the extended adapter record
 * of the vendor extension entry points. Plain C so that the simulated
 * vendor libraries share it.
 */
#ifndef FCHBA_HBA_HBAAPI_H_
#define FCHBA_HBA_HBAAPI_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
/* C++ has static_assert as a keyword and C11 has _Static_assert, so the layout checks at the end
   of the header hold for the API layer and for the plain C libraries alike. */
#define HBAAPI_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define HBAAPI_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

typedef unsigned char HBA_UINT8;
typedef signed char HBA_INT8;
typedef unsigned short HBA_UINT16;
typedef short HBA_INT16;
typedef unsigned int HBA_UINT32;
typedef int HBA_INT32;
typedef void* HBA_PVOID;
typedef void* HBA_VOIDP;
typedef HBA_UINT8 HBA_BOOLEAN;
/* Using long long keeps this at 64 bits in 32-bit builds too, where long on Linux has only 32. */
typedef long long HBA_INT64;
typedef unsigned long long HBA_UINT64;

#define HBA_VERSION 1

/* ReadLibraryExtension passes only the low 16 bits of such a handle on to the vendor library:
   0x00030001 reaches it as 0x1. The upper half therefore has to be stripped before a vendor call
   there. */
typedef HBA_UINT32 HBA_HANDLE;

typedef HBA_UINT32 HBA_STATUS;
#define HBA_STATUS_OK 0
#define HBA_STATUS_ERROR 1
#define HBA_STATUS_ERROR_NOT_SUPPORTED 2
#define HBA_STATUS_ERROR_INVALID_HANDLE 3
#define HBA_STATUS_ERROR_ARG 4
#define HBA_STATUS_ERROR_ILLEGAL_WWN 5
#define HBA_STATUS_ERROR_ILLEGAL_INDEX 6
#define HBA_STATUS_ERROR_MORE_DATA 7
#define HBA_STATUS_ERROR_STALE_DATA 8
#define HBA_STATUS_SCSI_CHECK_CONDITION 9
#define HBA_STATUS_ERROR_BUSY 10
#define HBA_STATUS_ERROR_TRY_AGAIN 11
#define HBA_STATUS_ERROR_UNAVAILABLE 12

/* The values have gaps (4 is unused, and 10 is followed by 20), so they cannot serve directly as
   indexes into a dense table of names. */
typedef HBA_UINT32 HBA_PORTTYPE;
#define HBA_PORTTYPE_UNKNOWN 1
#define HBA_PORTTYPE_OTHER 2
#define HBA_PORTTYPE_NOTPRESENT 3
#define HBA_PORTTYPE_NPORT 5
#define HBA_PORTTYPE_NLPORT 6
#define HBA_PORTTYPE_FLPORT 7
#define HBA_PORTTYPE_FPORT 8
#define HBA_PORTTYPE_EPORT 9
#define HBA_PORTTYPE_GPORT 10
#define HBA_PORTTYPE_LPORT 20
#define HBA_PORTTYPE_PTP 21

typedef HBA_UINT32 HBA_PORTSTATE;
#define HBA_PORTSTATE_UNKNOWN 1
#define HBA_PORTSTATE_ONLINE 2
#define HBA_PORTSTATE_OFFLINE 3
#define HBA_PORTSTATE_BYPASSED 4
#define HBA_PORTSTATE_DIAGNOSTICS 5
#define HBA_PORTSTATE_LINKDOWN 6
#define HBA_PORTSTATE_ERROR 7
#define HBA_PORTSTATE_LOOPBACK 8

/* The known speeds are separate bits, which lets PortSupportedSpeed combine them: a port capable
   of 1 and 2 Gbit reports 1 | 2 = 3. The value for 10 Gbit is 4, so the number must not be printed
   as a speed. */
typedef HBA_UINT32 HBA_PORTSPEED;
#define HBA_PORTSPEED_UNKNOWN 0
#define HBA_PORTSPEED_1GBIT 1
#define HBA_PORTSPEED_2GBIT 2
#define HBA_PORTSPEED_10GBIT 4

typedef HBA_UINT32 HBA_COS;

/* Being a plain byte array, the name has an alignment of 1 and no byte order to convert. It can
   follow other fields without padding, and two names are compared with memcmp over the 8 bytes. */
typedef struct HBA_wwn {
  HBA_UINT8 wwn[8];
} HBA_WWN, *PHBA_WWN;

/* The 32 bytes form a bit map of 256 FC-4 type codes, one bit for each type. */
typedef struct HBA_fc4types {
  HBA_UINT8 bits[32];
} HBA_FC4TYPES, *PHBA_FC4TYPES;

/* The vendor library writes this record straight into the caller's memory, so field order and
   sizes are binary interface. The texts before NodeWWN take 64 + 64 + 256 + 256 = 640 bytes; the
   name and five texts of 256 bring VendorSpecificID to 648 + 1280 = 1928. Nothing in the type
   guarantees that a text is terminated within its array. */
typedef struct HBA_AdapterAttributes {
  char Manufacturer[64];
  char SerialNumber[64];
  char Model[256];
  char ModelDescription[256];
  HBA_WWN NodeWWN;
  char NodeSymbolicName[256];
  char HardwareVersion[256];
  char DriverVersion[256];
  char OptionROMVersion[256];
  char FirmwareVersion[256];
  HBA_UINT32 VendorSpecificID;
  HBA_UINT32 NumberOfPorts;
  char DriverName[256];
} HBA_ADAPTERATTRIBUTES, *PHBA_ADAPTERATTRIBUTES;

/* Two names and four 32-bit fields put the FC-4 maps at 16 + 16 = 32, and the two maps of 32 bytes
   put the symbolic name at 96. Two texts of 256 bytes and three 32-bit fields then place
   FabricName at 96 + 512 + 12 = 620. */
typedef struct HBA_PortAttributes {
  HBA_WWN NodeWWN;
  HBA_WWN PortWWN;
  HBA_UINT32 PortFcId;
  HBA_PORTTYPE PortType;
  HBA_PORTSTATE PortState;
  HBA_COS PortSupportedClassofService;
  HBA_FC4TYPES PortSupportedFc4Types;
  HBA_FC4TYPES PortActiveFc4Types;
  char PortSymbolicName[256];
  char OSDeviceName[256];
  HBA_PORTSPEED PortSupportedSpeed;
  HBA_PORTSPEED PortSpeed;
  HBA_UINT32 PortMaxFrameSize;
  /* Offset 620 is not a multiple of 8, so this works only because HBA_WWN is a byte array. A
     64-bit integer in its place would move to 624 on x86-64 and shift what follows. */
  HBA_WWN FabricName;
  HBA_UINT32 NumberofDiscoveredPorts;
} HBA_PORTATTRIBUTES, *PHBA_PORTATTRIBUTES;

/* A counter a library does not support reads -1 (all bits set). */
typedef struct HBA_PortStatistics {
  /* The counters are signed so that -1 can stand apart from a real count of zero. Test for it
     before doing arithmetic on a value. */
  HBA_INT64 SecondsSinceLastReset;
  HBA_INT64 TxFrames;
  HBA_INT64 TxWords;
  HBA_INT64 RxFrames;
  HBA_INT64 RxWords;
  HBA_INT64 LIPCount;
  HBA_INT64 NOSCount;
  HBA_INT64 ErrorFrames;
  HBA_INT64 DumpedFrames;
  HBA_INT64 LinkFailureCount;
  HBA_INT64 LossOfSyncCount;
  HBA_INT64 LossOfSignalCount;
  HBA_INT64 PrimitiveSeqProtocolErrCount;
  HBA_INT64 InvalidTxWordCount;
  HBA_INT64 InvalidCRCCount;
} HBA_PORTSTATISTICS, *PHBA_PORTSTATISTICS;

/* This has to change together with the members of HBA_PortStatistics; the size check below
   compares 15 * 8 = 120 bytes with the structure. */
#define HBA_PORTSTATISTICS_COUNTERS 15

typedef enum HBA_fcpbindingtype { TO_D_ID = 1, TO_WWN = 2 } HBA_FCPBINDINGTYPE;

typedef struct HBA_ScsiId {
  char OSDeviceName[256];
  HBA_UINT32 ScsiBusNumber;
  HBA_UINT32 ScsiTargetNumber;
  HBA_UINT32 ScsiOSLun;
} HBA_SCSIID, *PHBA_SCSIID;

typedef struct HBA_FcpId {
  HBA_UINT32 FcId;
  HBA_WWN NodeWWN;
  HBA_WWN PortWWN;
  /* On x86-64 the 20 bytes before this field are padded to 24, while 32-bit x86 aligns it to 4 and
     adds no padding. The record's layout thus depends on the ABI, and no assertion below covers
     it. */
  HBA_UINT64 FcpLun;
} HBA_FCPID, *PHBA_FCPID;

typedef struct HBA_FcpScsiEntry {
  HBA_SCSIID ScsiId;
  HBA_FCPID FcpId;
} HBA_FCPSCSIENTRY, *PHBA_FCPSCSIENTRY;

typedef struct HBA_FCPTargetMapping {
  /* On input this tells the library how many entries the caller has room for, and on return how
     many there are. It must be set before the call, since the library has no other way to learn
     the array's size. */
  HBA_UINT32 NumberOfEntries;
  /* One entry is already part of sizeof, so room for n entries takes sizeof(HBA_FCPTARGETMAPPING)
     + (n - 1) * sizeof(HBA_FCPSCSIENTRY). For n = 3 that adds two entries. */
  HBA_FCPSCSIENTRY entry[1]; /* the caller sizes the array */
} HBA_FCPTARGETMAPPING, *PHBA_FCPTARGETMAPPING;

typedef struct HBA_FCPBindingEntry {
  HBA_FCPBINDINGTYPE type;
  HBA_SCSIID ScsiId;
  HBA_FCPID FcpId;
  HBA_UINT32 FcId;
} HBA_FCPBINDINGENTRY, *PHBA_FCPBINDINGENTRY;

typedef struct HBA_FCPBinding {
  HBA_UINT32 NumberOfEntries;
  /* The size is worked out as for the target mapping: n - 1 further entries beyond the one that
     sizeof counts. */
  HBA_FCPBINDINGENTRY entry[1]; /* the caller sizes the array */
} HBA_FCPBINDING, *PHBA_FCPBINDING;

/* NODE_WWN is 0, so a zero-filled value selects the node name rather than leaving the choice
   unset. */
typedef enum HBA_wwntype { NODE_WWN = 0, PORT_WWN = 1 } HBA_WWNTYPE;

typedef struct HBA_MgmtInfo {
  HBA_WWN wwn;
  HBA_UINT32 unittype;
  HBA_UINT32 PortId;
  HBA_UINT32 NumberOfAttachedNodes;
  HBA_UINT16 IPVersion;
  HBA_UINT16 UDPPort;
  HBA_UINT8 IPAddress[16];
  HBA_UINT16 reserved;
  HBA_UINT16 TopologyDiscoveryFlags;
} HBA_MGMTINFO, *PHBA_MGMTINFO;

typedef struct HBA_Link_EventInfo {
  HBA_UINT32 PortFcId;
  HBA_UINT32 Reserved[3];
} HBA_LINK_EVENTINFO, *PHBA_LINK_EVENTINFO;

typedef struct HBA_RSCN_EventInfo {
  HBA_UINT32 PortFcId;
  HBA_UINT32 NPortPage;
  HBA_UINT32 Reserved[2];
} HBA_RSCN_EVENTINFO, *PHBA_RSCN_EVENTINFO;

typedef struct HBA_Pty_EventInfo {
  HBA_UINT32 PTYData[4];
} HBA_PTY_EVENTINFO, *PHBA_PTY_EVENTINFO;

typedef struct HBA_EventInfo {
  HBA_UINT32 EventCode;
  /* EventCode decides which member may be read. Each member is 16 bytes (4 + 12, 4 + 4 + 8 and 4 *
     4), so the Reserved arrays keep the event record at 20 bytes whichever kind it holds. */
  union {
    HBA_LINK_EVENTINFO Link_EventInfo;
    HBA_RSCN_EVENTINFO RSCN_EventInfo;
    HBA_PTY_EVENTINFO Pty_EventInfo;
  } Event;
} HBA_EVENTINFO, *PHBA_EVENTINFO;

/* The handlers a vendor library registers, in the order of the table. */
typedef HBA_UINT32 (*HBAGetVersionFunc)(void);
typedef HBA_STATUS (*HBALoadLibraryFunc)(void);
typedef HBA_STATUS (*HBAFreeLibraryFunc)(void);
typedef HBA_UINT32 (*HBAGetNumberOfAdaptersFunc)(void);
/* No buffer size is passed, so the library cannot know where the buffer ends; the caller must
   provide enough room beforehand. */
typedef HBA_STATUS (*HBAGetAdapterNameFunc)(HBA_UINT32 adapterindex, char* adaptername);
typedef HBA_HANDLE (*HBAOpenAdapterFunc)(char* adaptername);
typedef void (*HBACloseAdapterFunc)(HBA_HANDLE handle);
typedef HBA_STATUS (*HBAGetAdapterAttributesFunc)(HBA_HANDLE handle,
                                                  PHBA_ADAPTERATTRIBUTES hbaattributes);
typedef HBA_STATUS (*HBAGetAdapterPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 portindex,
                                                      PHBA_PORTATTRIBUTES portattributes);
typedef HBA_STATUS (*HBAGetPortStatisticsFunc)(HBA_HANDLE handle, HBA_UINT32 portindex,
                                               PHBA_PORTSTATISTICS portstatistics);
typedef HBA_STATUS (*HBAGetDiscoveredPortAttributesFunc)(HBA_HANDLE handle, HBA_UINT32 portindex,
                                                         HBA_UINT32 discoveredportindex,
                                                         PHBA_PORTATTRIBUTES portattributes);
typedef HBA_STATUS (*HBAGetPortAttributesByWWNFunc)(HBA_HANDLE handle, HBA_WWN PortWWN,
                                                    PHBA_PORTATTRIBUTES portattributes);
/* Both sizes go in by value, so the call has no way to report how much of the response buffer was
   filled. HBASendRNIDFunc differs: it takes a pointer to the size. */
typedef HBA_STATUS (*HBASendCTPassThruFunc)(HBA_HANDLE handle, void* pReqBuffer,
                                            HBA_UINT32 ReqBufferSize, void* pRspBuffer,
                                            HBA_UINT32 RspBufferSize);
typedef void (*HBARefreshInformationFunc)(HBA_HANDLE handle);
typedef void (*HBAResetStatisticsFunc)(HBA_HANDLE handle, HBA_UINT32 portindex);
typedef HBA_STATUS (*HBAGetFcpTargetMappingFunc)(HBA_HANDLE handle,
                                                 PHBA_FCPTARGETMAPPING mapping);
typedef HBA_STATUS (*HBAGetFcpPersistentBindingFunc)(HBA_HANDLE handle, PHBA_FCPBINDING binding);
typedef HBA_STATUS (*HBAGetEventBufferFunc)(HBA_HANDLE handle, PHBA_EVENTINFO EventBuffer,
                                            HBA_UINT32* EventCount);
/* The record is passed by value here but by pointer in the matching get call. Changing either
   signature would break the calling convention agreed with the vendor libraries. */
typedef HBA_STATUS (*HBASetRNIDMgmtInfoFunc)(HBA_HANDLE handle, HBA_MGMTINFO Info);
typedef HBA_STATUS (*HBAGetRNIDMgmtInfoFunc)(HBA_HANDLE handle, PHBA_MGMTINFO pInfo);
typedef HBA_STATUS (*HBASendRNIDFunc)(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwntype,
                                      void* pRspBuffer, HBA_UINT32* RspBufferSize);
typedef HBA_STATUS (*HBASendScsiInquiryFunc)(HBA_HANDLE handle, HBA_WWN PortWWN,
                                             HBA_UINT64 fcLUN, HBA_UINT8 EVPD,
                                             HBA_UINT32 PageCode, void* pRspBuffer,
                                             HBA_UINT32 RspBufferSize, void* pSenseBuffer,
                                             HBA_UINT32 SenseBufferSize);
typedef HBA_STATUS (*HBASendReportLUNsFunc)(HBA_HANDLE handle, HBA_WWN portWWN,
                                            void* pRspBuffer, HBA_UINT32 RspBufferSize,
                                            void* pSenseBuffer, HBA_UINT32 SenseBufferSize);
typedef HBA_STATUS (*HBASendReadCapacityFunc)(HBA_HANDLE handle, HBA_WWN portWWN,
                                              HBA_UINT64 fcLUN, void* pRspBuffer,
                                              HBA_UINT32 RspBufferSize, void* pSenseBuffer,
                                              HBA_UINT32 SenseBufferSize);

/* A library fills this table by position, so members must never be reordered, inserted or removed.
   Swapping two of them would still pass the size check below, yet calls would reach the wrong
   function. */
typedef struct HBA_EntryPoints {
  HBAGetVersionFunc GetVersionHandler;
  HBALoadLibraryFunc LoadLibraryHandler;
  HBAFreeLibraryFunc FreeLibraryHandler;
  HBAGetNumberOfAdaptersFunc GetNumberOfAdaptersHandler;
  HBAGetAdapterNameFunc GetAdapterNameHandler;
  HBAOpenAdapterFunc OpenAdapterHandler;
  HBACloseAdapterFunc CloseAdapterHandler;
  HBAGetAdapterAttributesFunc GetAdapterAttributesHandler;
  HBAGetAdapterPortAttributesFunc GetAdapterPortAttributesHandler;
  HBAGetPortStatisticsFunc GetPortStatisticsHandler;
  HBAGetDiscoveredPortAttributesFunc GetDiscoveredPortAttributesHandler;
  HBAGetPortAttributesByWWNFunc GetPortAttributesByWWNHandler;
  HBASendCTPassThruFunc SendCTPassThruHandler;
  HBARefreshInformationFunc RefreshInformationHandler;
  HBAResetStatisticsFunc ResetStatisticsHandler;
  HBAGetFcpTargetMappingFunc GetFcpTargetMappingHandler;
  HBAGetFcpPersistentBindingFunc GetFcpPersistentBindingHandler;
  HBAGetEventBufferFunc GetEventBufferHandler;
  HBASetRNIDMgmtInfoFunc SetRNIDMgmtInfoHandler;
  HBAGetRNIDMgmtInfoFunc GetRNIDMgmtInfoHandler;
  HBASendRNIDFunc SendRNIDHandler;
  HBASendScsiInquiryFunc ScsiInquiryHandler;
  HBASendReportLUNsFunc ReportLUNsHandler;
  HBASendReadCapacityFunc ReadCapacityHandler;
} HBA_ENTRYPOINTS, *PHBA_ENTRYPOINTS;

/* The one symbol every HBA API vendor library exports. */
typedef HBA_STATUS (*HBARegisterLibraryFunc)(PHBA_ENTRYPOINTS entrypoints);

/*
 * The record the vendor extension's TESKFC_GetAdapterAttributes2 fills:
 * the standard adapter attributes followed by the PCI identity.
 */
typedef struct ExtendedAdapterAttributes {
  /* This must stay the first member: the node WWN then lies at offset 640, as in the standard
     record, and the extension fields begin at 2192. */
  HBA_ADAPTERATTRIBUTES attributes;
  /* A value of 0x12345678 means subsystem vendor 0x5678 and subsystem device 0x1234. */
  HBA_UINT32 subsystemIdentity; /* low 16 bits vendor, high 16 bits device */
  HBA_UINT8 pciBus;
  HBA_UINT8 pciFunction;
  HBA_UINT8 pciDomain;
  /* The fields before this end at 2192 + 4 + 3 = 2199, and these 9 bytes fill the record to 2208.
     Shrinking them would leave the caller's record smaller than the one the library may write. */
  HBA_UINT8 reserved[9];
} ExtendedAdapterAttributes;

/* The callers treat 0 as success, and call TESKFC_FreeLibrary only after such a result. */
typedef HBA_INT32 (*TeskfcLoadLibraryFunc)(void);
typedef HBA_INT32 (*TeskfcGetNumberOfAdaptersFunc)(void);
typedef HBA_INT32 (*TeskfcGetAdapterNameFunc)(HBA_UINT32 index, char* name);
/* A handle of 0 means that the adapter could not be opened, unlike the neighbouring calls, where 0
   is success. */
typedef HBA_UINT32 (*TeskfcOpenAdapterFunc)(char* name);
typedef HBA_UINT32 (*TeskfcGetAdapterAttributes2Func)(HBA_UINT32 handle,
                                                      ExtendedAdapterAttributes* attributes);
typedef HBA_INT32 (*TeskfcCloseAdapterFunc)(HBA_UINT32 handle);
typedef HBA_INT32 (*TeskfcFreeLibraryFunc)(void);

/* Vendor libraries are separately built binaries, so a layout mismatch would show up only as
   corrupt data at run time. These checks turn it into a compile error. */
HBAAPI_STATIC_ASSERT(sizeof(HBA_WWN) == 8, "HBA_WWN is 8 bytes");
HBAAPI_STATIC_ASSERT(sizeof(HBA_ADAPTERATTRIBUTES) == 2192, "adapter attributes layout");
HBAAPI_STATIC_ASSERT(offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN) == 640, "NodeWWN offset");
HBAAPI_STATIC_ASSERT(offsetof(HBA_ADAPTERATTRIBUTES, VendorSpecificID) == 1928,
                     "VendorSpecificID offset");
HBAAPI_STATIC_ASSERT(offsetof(HBA_ADAPTERATTRIBUTES, DriverName) == 1936, "DriverName offset");
HBAAPI_STATIC_ASSERT(offsetof(HBA_PORTATTRIBUTES, PortSupportedFc4Types) == 32,
                     "port FC4 types offset");
HBAAPI_STATIC_ASSERT(offsetof(HBA_PORTATTRIBUTES, PortSymbolicName) == 96,
                     "port symbolic name offset");
HBAAPI_STATIC_ASSERT(offsetof(HBA_PORTATTRIBUTES, FabricName) == 620, "FabricName offset");
HBAAPI_STATIC_ASSERT(sizeof(HBA_PORTATTRIBUTES) == 632, "port attributes layout");
HBAAPI_STATIC_ASSERT(sizeof(HBA_PORTSTATISTICS) == HBA_PORTSTATISTICS_COUNTERS * 8,
                     "15 counters");
/* Sized in pointers so that it holds for both word sizes: 192 bytes with 64-bit pointers, 96 with
   32-bit ones. */
HBAAPI_STATIC_ASSERT(sizeof(HBA_ENTRYPOINTS) == 24 * sizeof(void (*)(void)), "24 handlers");
HBAAPI_STATIC_ASSERT(sizeof(ExtendedAdapterAttributes) == 2208, "extended record layout");
HBAAPI_STATIC_ASSERT(offsetof(ExtendedAdapterAttributes, subsystemIdentity) == 2192,
                     "subsystem identity offset");
HBAAPI_STATIC_ASSERT(offsetof(ExtendedAdapterAttributes, pciBus) == 2196, "bus offset");
HBAAPI_STATIC_ASSERT(offsetof(ExtendedAdapterAttributes, pciFunction) == 2197,
                     "function offset");
HBAAPI_STATIC_ASSERT(offsetof(ExtendedAdapterAttributes, pciDomain) == 2198, "domain offset");

#ifdef __cplusplus
}
#endif

#endif /* FCHBA_HBA_HBAAPI_H_ */
