// Windows resources: the ids of the icon and of FindForm's controls, shared by the program,
// its resource script and the test driver that reads the window.
#pragma once

#define IDI_KESTRUNE 1

// AbortButton carries the id that the dialog manager sends for the Esc key (IDCANCEL), so
// that Esc and a click are one command.
#define IDC_ABORTBUTTON 2
#define IDC_EXPERTBUTTON 1001
#define IDC_DRIVEBOX 1002
#define IDC_LOCATIONLIST 1003
#define IDC_SEARCHLABEL 1004
#define IDC_STATUSLABEL 1005
#define IDC_DIRECTORYBOX 1006

#define KESTRUNE_WINDOW_CLASS L"KestruneFindForm"
