// The identifiers of the desktop program's Windows resources: the two dialog templates, their
// controls, the icon and the manifest.
#pragma once

#define IDI_PROGRAM 101

#define IDD_MAIN 200
#define IDC_LANGUAGE 201
#define IDC_ESTIMATE 202
#define IDC_CSO 203
#define IDC_UMDPAD 204
#define IDC_RIP 205
#define IDC_VOICES 206
#define IDC_MUSIC 207
#define IDC_SNDEFF 208
#define IDC_MOVIES 209
#define IDC_UPDATED 210
#define IDC_CHD 211

#define IDD_PROGRESS 300
#define IDC_BAR 301
#define IDC_TITLE 302
#define IDC_COUNTER 303
#define IDC_DESCRIPTION 304
