#pragma once
// Resource numbers of the program: dialog templates, control ids, menu commands, strings, icon.
// Every back end and every dialog class uses these; the numbers are the ones the dialog
// templates have always carried.

namespace velmora::res {

// Dialog templates
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_VELMORATOOL_DIALOG = 102; // the main window
constexpr int IDD_PORT_DIALOG = 129;
constexpr int IDD_MODEL_DIALOG = 130;
constexpr int IDD_JOB_DIALOG = 131;

// Icon and strings
constexpr int IDR_MAINFRAME = 128; // the application icon, 32x32 and 16x16, 16 colours
constexpr int IDS_ABOUTBOX = 101;  // "&About VelmoraTool..."

// System-menu entry and popup-menu commands
constexpr int IDM_ABOUTBOX = 0x0010;
constexpr int ID_JOB_MODIFY = 40002;
constexpr int ID_JOB_ADD = 40003;
constexpr int ID_JOB_REMOVE = 40004;

// Main window (102)
constexpr int IDC_PARALLELPORT = 1000;
constexpr int IDC_VELMORATYPE = 1001;
constexpr int IDC_ABOUT = 1002;
constexpr int IDC_JOBLIST = 1003;
constexpr int IDC_TESTJTAG = 1004;
constexpr int IDC_ADDJOB = 1005;
constexpr int IDC_REMOVEJOB = 1006;
constexpr int IDC_LOADJOBLIST = 1007;
constexpr int IDC_SAVEJOBLIST = 1008;
constexpr int IDC_EXECUTEJOBLIST = 1009;
constexpr int IDC_STATUSLINE = 1011;
constexpr int IDC_DEBUG = 1123;

// About box (100)
constexpr int IDC_ABOUTTEXT = 1126;

// Port dialog (129)
constexpr int IDC_PORT_NONE = 1012;
constexpr int IDC_PORT_378 = 1013;
constexpr int IDC_PORT_278 = 1014;
constexpr int IDC_PORT_3BC = 1015;
constexpr int IDC_PORT_CUSTOM = 1016;
constexpr int IDC_PORT_CUSTOMTEXT = 1017;

// Model dialog (130)
constexpr int IDC_MODELCODE = 1018;

// Job editor (131): the four kind buttons
constexpr int IDC_KIND_READFLASH = 1019;
constexpr int IDC_KIND_WRITEFLASH = 1020;
constexpr int IDC_KIND_READEEPROM = 1021;
constexpr int IDC_KIND_WRITEEEPROM = 1022;
// read flash
constexpr int IDC_RF_U202 = 1023;
constexpr int IDC_RF_U203 = 1024;
constexpr int IDC_RF_COMPLETE = 1025;
constexpr int IDC_RF_BOOTLOADER = 1026;
constexpr int IDC_RF_FIRMWARE = 1027;
constexpr int IDC_RF_CUSTOM = 1028;
constexpr int IDC_RF_START = 1029;
constexpr int IDC_RF_LENGTH = 1030;
constexpr int IDC_RF_FILE = 1036;
constexpr int IDC_RF_GROUP = 1100;
constexpr int IDC_RF_ICGROUP = 1101;
constexpr int IDC_RF_RANGEGROUP = 1102;
constexpr int IDC_RF_LENGTHLABEL = 1104;
constexpr int IDC_RF_HEXLABEL = 1105;
constexpr int IDC_RF_FILEGROUP = 1106;
// write flash
constexpr int IDC_WF_FILE = 1037;
constexpr int IDC_WF_U202 = 1031;
constexpr int IDC_WF_U203 = 1032;
constexpr int IDC_WF_COMPLETE = 1033;
constexpr int IDC_WF_BOOTLOADER = 1034;
constexpr int IDC_WF_FIRMWARE = 1035;
constexpr int IDC_WF_GROUP = 1107;
constexpr int IDC_WF_FILEGROUP = 1108;
constexpr int IDC_WF_ICGROUP = 1109;
constexpr int IDC_WF_RANGEGROUP = 1110;
// read I2C EEPROM
constexpr int IDC_RE_COMPLETE = 1039;
constexpr int IDC_RE_CUSTOM = 1040;
constexpr int IDC_RE_START = 1041;
constexpr int IDC_RE_LENGTH = 1042;
constexpr int IDC_RE_FILE = 1038;
constexpr int IDC_RE_GROUP = 1111;
constexpr int IDC_RE_RANGEGROUP = 1112;
constexpr int IDC_RE_LENGTHLABEL = 1114;
constexpr int IDC_RE_HEXLABEL = 1115;
constexpr int IDC_RE_FILEGROUP = 1116;
// write I2C EEPROM
constexpr int IDC_WE_FILE = 1043;
constexpr int IDC_WE_COMPLETE = 1044;
constexpr int IDC_WE_CUSTOM = 1045;
constexpr int IDC_WE_START = 1046;
constexpr int IDC_WE_LENGTH = 1047;
constexpr int IDC_WE_GROUP = 1117;
constexpr int IDC_WE_FILEGROUP = 1118;
constexpr int IDC_WE_RANGEGROUP = 1119;
constexpr int IDC_WE_LENGTHLABEL = 1121;
constexpr int IDC_WE_HEXLABEL = 1122;

} // namespace velmora::res
