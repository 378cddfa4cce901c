// The application object: makes sure the score store's key exists and runs
// the main dialog; the program ends when the dialog does.
#pragma once

#include "platform/window/app.h"
#include "platform/window/dialog.h"

class CZumplingApp : public CWinApp {
public:
    CZumplingApp() = default;
    ~CZumplingApp() override = default;
    BOOL InitInstance() override;
};

extern CZumplingApp theApp;
