// The application object and the program's entry routine.
#pragma once

#include "platform/window/resource.h"
#include "platform/window/wnd.h"

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    virtual BOOL InitInstance();
    HICON LoadIcon(UINT nIDResource) const;

    CWnd* m_pMainWnd = nullptr;
    // Set by PostQuitMessage, cleared when a run starts: once a quit is
    // posted, no modal loop of the run starts again.
    BOOL m_bQuitPosted = FALSE;
    int m_nExitCode = 0;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// The program's entry routine: sets up the toolkit, watches the termination
// signals and the display, and calls the application's InitInstance; answers
// the process exit code. A display that cannot be opened ends the program with
// one line on standard error and status 1, as does losing it later.
int AfxWinMain(int argc, char** argv);
