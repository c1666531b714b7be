// Linux machine: the POSIX services with the FLTK window's message boxes and event pump.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fltk/form_window.h"
#include "platform/posix/posix_services.h"

namespace kestrune::fltk {

class FltkMachine : public posix::PosixServices {
public:
    FltkMachine(posix::DriveTable Drives, std::vector<std::string> Arguments);

    FormControls Controls() { return Window.Controls(); }
    /// Where the window's events go from now on.
    void Attach(EventSink& Sink) { Target = &Sink; }
    void ShowWindow() { Window.ShowFirst(); }

    Answer ShowMessage(const std::string& Text, MessageStyle Style,
                       const std::optional<std::string>& Title) override;
    void YieldToUi() override;

    /// Runs a piece of the logic from the toolkit: nothing but program end may leave it.
    template <class Work>
    void Guarded(Work&& Run);

private:
    void Raise(FormEvent Event);
    [[noreturn]] void EndAfterFault(const std::string& Text);

    FormWindow Window;
    EventSink* Target = nullptr;
    std::chrono::steady_clock::time_point LastFullCheck{};
    std::chrono::steady_clock::time_point LastPoll{};
};

}  // namespace kestrune::fltk
