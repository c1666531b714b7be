// Linux machine: the POSIX services with the FLTK window's message boxes and event pump.
#include "platform/fltk/fltk_machine.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <chrono>
#include <exception>

#include "platform/fltk/message_box.h"

namespace kestrune::fltk {

FltkMachine::FltkMachine(posix::DriveTable Drives, std::vector<std::string> Args)
    : PosixServices(std::move(Drives), std::move(Args)),
      Window(this->Drives(), Reader(), [this](FormEvent Event) { Raise(Event); }) {
    Window.SearchLister().ReadAheadWith(&ReadAhead());
}

Answer FltkMachine::ShowMessage(const std::string& Text, MessageStyle Style,
                                const std::optional<std::string>& Title) {
    Window.FlushLabels();
    ForgetFileSystem();
    Answer Result = RunMessageBox(Text, Style, Title.value_or(DefaultMessageTitle), Window.Shown(),
                                  Window.Sizes().PixelsPerTwip * 20.0);
    // The user had time to change files meanwhile.
    ForgetFileSystem();
    return Result;
}

void FltkMachine::YieldToUi() {
    Reader().ForgetListing();
    // The scan yields thousands of times a second. Input the toolkit already read, and
    // anything to be drawn, is handled at once; the connection is asked for new input at most
    // every millisecond (no one can click faster), and the toolkit's full round, which also
    // runs the labels' timer, happens at least every ten.
    auto Now = std::chrono::steady_clock::now();
    bool Full = Now - LastFullCheck >= std::chrono::milliseconds(10) || Fl::damage() || InputQueued();
    if (!Full && Now - LastPoll >= std::chrono::milliseconds(1)) {
        LastPoll = Now;
        Full = InputWaiting();
    }
    if (Full) {
        LastFullCheck = LastPoll = Now;
        Fl::check();
    }
}

template <class Work>
void FltkMachine::Guarded(Work&& Run) {
    // Dispatch contains every OperationError: only a fault of the program gets out.
    RunOrEndAfterFault(Run, [this](const std::string& Text) { EndAfterFault(Text); });
}

void FltkMachine::EndAfterFault(const std::string& Text) {
    Window.FlushLabels();
    fltk::EndAfterFault(Text, Window.Shown(), Window.Sizes().PixelsPerTwip * 20.0);
}

void FltkMachine::Raise(FormEvent Event) {
    if (Target == nullptr) return;
    // An event comes after an unknown time: nothing kept of the file system is trusted.
    ForgetFileSystem();
    Guarded([&] { Target->Dispatch(Event); });
}

template void FltkMachine::Guarded<std::function<void()>>(std::function<void()>&&);

}  // namespace kestrune::fltk
