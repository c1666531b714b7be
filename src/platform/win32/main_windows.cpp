// Windows program entry: builds the machine and FindForm, shows the window, runs the logic.
#include <windows.h>

#include <exception>
#include <optional>
#include <string>

#include "platform/win32/elevation.h"
#include "platform/win32/system_dlls.h"
#include "platform/win32/windows_services.h"
#include "platform/win32/text.h"
#include "platform/win32/window.h"
#include "ui/find_form.h"

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int Show) {
    // Before any DLL is loaded on the program's behalf: none may come from the exe's folder.
    const bool SystemDllsOnly = kestrune::win32::RestrictDllSearch();
    // A drive without a disk answers "not ready" instead of asking the user to insert one.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    return kestrune::RunOrEndAfterFault(
        [&] {
            kestrune::win32::WindowsServices System;
            kestrune::win32::NativeFindForm Window(Instance);
            std::optional<kestrune::win32::ElevatedRequest> Request;
            try {
                Request = kestrune::win32::StartElevatedStep(kestrune::win32::ArgumentsOf(GetCommandLineW()),
                                                             SystemDllsOnly, kestrune::win32::HoldOwnProgram, System);
            } catch (const kestrune::OperationError& Refused) {
                // Anyone may start the updater so: a malformed request is refused like bad
                // input, and a step that cannot run safely with an administrator's rights ends.
                kestrune::ContinueOnFailure(
                    [&] { System.ShowMessage(kestrune::ErrorText(Refused), kestrune::MessageStyle::OkOnly, std::nullopt); });
                System.EndProgram(kestrune::ExitStatus::Failed);
            }
            // The elevated update step is the update alone: its window is never shown, so its
            // boxes have no owner.
            if (!Request) System.AttachWindow(&Window);
            Window.ReadAheadWith(&System.ReadAhead());
            kestrune::FindForm Form(System, Window.Controls());
            Window.SetSink(Form);
            if (Request) Form.ElevatedStep(Request->Folder, Request->SetName);
            Window.ShowFirst(Show);
            Form.Activate();
            return Window.RunMessageLoop();
        },
        [](const std::string& Text) { kestrune::win32::EndAfterFault(nullptr, Text); });
}
