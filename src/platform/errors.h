// The one failure type of the platform layer, and the numbers that every machine translates
// its system errors into. Each machine has one table from its own error codes to these.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrune {

/// A platform operation that failed: a number and the platform's description of it.
/// The core tests only `FileInUse` (the update asks to close the program and retry) and
/// `FolderNotListable` (the search passes the folder over); every other number is reported to
/// the user as it is.
class OperationError : public std::runtime_error {
public:
    OperationError(int Code, std::string Text)
        : std::runtime_error(Text), Number(Code), Description(std::move(Text)) {}

    int Number;
    std::string Description;
};

/// How every failed operation is told to the user: "error 76 - Path not found".
inline std::string ErrorText(const OperationError& Failure) {
    return "error " + std::to_string(Failure.Number) + " - " + Failure.Description;
}

/// How a fault is told to the user just before the program ends: a failure that nothing in
/// the logic contains, which is the program's own mistake. Fault is what was caught, or null
/// when it was no std::exception. Both real machines show it in a critical box, then end.
inline std::string FaultText(const std::exception* Fault) {
    const std::string Intro = "The updater met an unexpected fault and ends";
    if (Fault == nullptr) return Intro + ".";
    if (const auto* Failure = dynamic_cast<const OperationError*>(Fault)) {
        return Intro + ": " + ErrorText(*Failure);
    }
    return Intro + ": " + Fault->what();
}

/// Runs Work where no failure may go on: a fault that escapes it (anything, since program end
/// leaves the process directly) is told through EndAfterFault(FaultText(...)), which tells it
/// and ends the program. Gives what Work gives.
template <class Work, class Ending>
std::invoke_result_t<Work&> RunOrEndAfterFault(Work&& Run, Ending&& EndAfterFault) {
    try {
        return Run();
    } catch (const std::exception& Fault) {
        EndAfterFault(FaultText(&Fault));
    } catch (...) {
        EndAfterFault(FaultText(nullptr));
    }
    // EndAfterFault ends the program; nothing may go on after a fault.
    std::terminate();
}

/// The numbers that machines use. Only `FileInUse` and `FolderNotListable` change what the
/// core does; a machine gives `PathAccessError` to every failure that has no number of its own.
namespace ErrorNumber {
inline constexpr int Overflow = 6;           // a search counter would pass 2,147,483,647
inline constexpr int OutOfMemory = 7;
inline constexpr int InternalError = 51;     // a step of the updater's own ended without an outcome
inline constexpr int BadFileName = 52;       // a name no file can have
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIoError = 57;
inline constexpr int DiskFull = 61;
inline constexpr int DeviceUnavailable = 68;
inline constexpr int FileInUse = 70;         // held by another program: close it and retry
inline constexpr int DiskNotReady = 71;
inline constexpr int PathAccessError = 75;   // refused: read-only, not permitted, or no number of its own
inline constexpr int PathNotFound = 76;
inline constexpr int FolderNotListable = 77; // the user may not list the folder, or its path is too long
}  // namespace ErrorNumber

}  // namespace kestrune
