// Windows program entry: builds the machine and FindForm, shows the window, runs the logic.
#include <windows.h>

#include <exception>
#include <string>

#include "platform/win32/windows_services.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "ui/find_form.h"

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
    // A drive without a disk answers "not ready" instead of asking the user to insert one.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    try {
        kestrune::win32::WindowsServices System;
        kestrune::win32::NativeFindForm Window(Instance);
        System.AttachWindow(&Window);
        kestrune::FindForm Form(System, Window.Controls());
        Window.SetSink(Form);
        Window.ShowFirst(Show);
        Form.Activate();
        return Window.RunMessageLoop();
    } catch (const std::exception& Failure) {
        MessageBoxW(nullptr, kestrune::win32::Widen(Failure.what()).c_str(),
                    kestrune::win32::Widen(kestrune::DefaultMessageTitle).c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
}
