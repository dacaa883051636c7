/* The player's dialog, template 101: every value in one place, read by the
   resource script (app/vornadel.rc) and by the Linux template table
   (app/dialog_template.cpp). Plain defines only: the resource compiler reads
   this file too. Positions and sizes are dialog units. */
#ifndef VORNADEL_APP_DIALOG_H
#define VORNADEL_APP_DIALOG_H

#define PLAYER_DIALOG_ID 101
/* WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT */
#define PLAYER_DIALOG_STYLE 0x80C808C0
#define PLAYER_DIALOG_X 0
#define PLAYER_DIALOG_Y 0
#define PLAYER_DIALOG_WIDTH 205
#define PLAYER_DIALOG_HEIGHT 43
#define PLAYER_DIALOG_CAPTION "Vornadel v2 Synthesizer"
#define PLAYER_DIALOG_FONT_POINTS 8
#define PLAYER_DIALOG_FONT_WEIGHT 400
#define PLAYER_DIALOG_FONT "MS Sans Serif"

/* Window class atoms of the controls. */
#define PLAYER_BUTTON_CLASS 0x0080
#define PLAYER_STATIC_CLASS 0x0082

/* Control ids; -1 marks the static texts nobody addresses. */
#define PLAYER_STOP_ID 1 /* IDOK */
#define PLAYER_TEXT_ID -1

/* 1: the default button. WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON */
#define PLAYER_STOP_TEXT "Stop"
#define PLAYER_STOP_RECT 148, 22, 50, 14
#define PLAYER_STOP_STYLE 0x50010001
/* 2: the maker's address, greyed. WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_GROUP | SS_LEFT */
#define PLAYER_ADDRESS_TEXT "vornadel.example"
#define PLAYER_ADDRESS_RECT 7, 28, 68, 8
#define PLAYER_ADDRESS_STYLE 0x58020000
/* 3: WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT */
#define PLAYER_LABEL_TEXT "Now Playing:"
#define PLAYER_LABEL_RECT 7, 7, 42, 8
#define PLAYER_LABEL_STYLE 0x50020000
/* 4: the song title. */
#define PLAYER_TITLE_TEXT "Dravik - Ostrelvane"
#define PLAYER_TITLE_RECT 55, 7, 110, 10
#define PLAYER_TITLE_STYLE 0x50020000

#endif
