// Resource and control ids of the screensaver file, shared by its resource
// script and its code. Windows and the installer know some of them: string 1
// is the name the Screen Saver control panel lists.
#pragma once

#define IDS_DESCRIPTION 1
#define IDR_LANGUAGES 11
#define IDI_SETTINGS 100
#define IDR_PREVIEW 150
#define IDD_PLAYLIST 162
#define IDD_SETTINGS 2003

// Settings dialog.
#define IDC_VIDEO_MODE 1001
#define IDC_MONITOR 1002
#define IDC_USE_DESKTOP 1012
#define IDC_BLANK_SCREENS 1013
#define IDC_VIDEO_GROUP 1014
#define IDC_MONITOR_GROUP 1015
#define IDC_SHOW_FPS 1021
#define IDC_TICK_TOCK 1022
#define IDC_EXIT_ON_MOUSE 1023
#define IDC_CHIMES 1025
#define IDC_WEB_TEXT 1027
#define IDC_TICK_TOCK_LABEL 1029
#define IDC_CHIMES_LABEL 1030
#define IDC_TICK_TOCK_VOLUME 1033
#define IDC_CHIMES_VOLUME 1034
#define IDC_GAMMA_LABEL 1042
#define IDC_GAMMA 1043
#define IDC_HIGH_QUALITY 1051
#define IDC_ASPECT_RATIO 1052
#define IDC_MUSIC_LABEL 1053
#define IDC_MUSIC 1054
#define IDC_MUSIC_VOLUME 1055
#define IDC_RUN_AT_STARTUP 1057
#define IDC_NO_MONITOR_SLEEP 1156
#define IDC_EDIT_PLAYLIST 4
#define IDC_VISIT 6

// Playlist dialog.
#define IDC_PLAYLIST 1153
#define IDC_ADD 1154
#define IDC_REMOVE 1155
