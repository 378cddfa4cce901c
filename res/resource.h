// Resource and command identifiers of the game. The numbers are the game's own
// and match the resource table in resourcetable.cpp.
#pragma once

// Dialogs and strings
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102

// Icons, bitmaps and the menu
#define IDR_MAINFRAME 128
#define IDB_BUBBLE_STRIP 129
#define IDB_BLANK_STRIP 130
#define IDI_BUBBLE_RED 131
#define IDI_BUBBLE_ORANGE 132
#define IDI_BUBBLE_YELLOW 133
#define IDI_BUBBLE_GREEN 134
#define IDI_BUBBLE_BLUE 135
#define IDI_BUBBLE_PINK 136
#define IDI_BUBBLE_PURPLE 137
#define IDI_BUBBLE_MARKED 138
#define IDR_CONTEXT_MENU 132

// Sounds
#define IDR_WAVE_POP 145
#define IDR_WAVE_BACKGROUND 146

// Controls
#define IDC_STATIC (-1)
#define IDC_PANEL 1000

// System menu
#define IDM_ABOUTBOX 0x0010

// Commands
#define ID_UNDO 32771
#define ID_MOVING_STANDARD 32777
#define ID_MOVING_CONTINUING 32778
#define ID_MOVING_MOVING 32779
#define ID_MOVING_BIG_MOVING 32780
#define ID_SHOW_3D 32781
#define ID_BACKGROUND_SOUND_OFF 32783
#define ID_APP_EXIT 57665
#define ID_HELP 57670
