// Windows elevation: whether the user's rights let the updater write an installation, and the
// update step that the updater runs as a second copy of itself with an administrator's
// rights, started with an internal argument.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::win32 {

class WindowsServices;

/// Whether the current user's rights let the file FullName be created or replaced in its
/// folder: the folder lets the user add files and, when FullName exists, the file lets the
/// user replace it. A read-only mark or another program's hold on the file does not count:
/// rights are not what stops those. Fails with OperationError when the folder cannot be found.
bool UserMayReplace(const std::wstring& FullName);

/// Runs Program with Arguments with an administrator's rights, once the user has agreed in
/// Windows' prompt, and waits until it ends; Owner's windows are kept painted meanwhile, and
/// no input reaches them. The program's exit code, or nothing when the prompt was declined.
/// Fails with OperationError when the program cannot be started.
std::optional<unsigned long> RunElevated(const std::wstring& Program, const std::wstring& Arguments,
                                         void* Owner);

/// What an elevated update step is to do: update Folder (the full path that the set's file
/// names begin with) for set SetName.
struct ElevatedRequest {
    std::string SetName;
    std::string Folder;
};

/// The internal argument that starts the elevated update step for set SetName and the full
/// path Folder.
std::wstring ElevatedArguments(std::wstring_view SetName, std::wstring_view Folder);

/// The request that a command line's arguments carry, or nothing when they are not the
/// internal argument. Anyone can start the updater with any arguments, so the form is checked
/// as outside input: one set name and one full path, both text without control characters,
/// the path without "." or ".." steps. A malformed one fails with BadFileName. Whether the
/// set name is a valid one and the folder holds an installation is for the update to check.
std::optional<ElevatedRequest> ElevatedRequestIn(std::wstring_view Arguments);

/// Holds the updater's own exe open until the process ends, so that nobody may write, rename
/// or remove it meanwhile. Fails with OperationError when it cannot be held.
void HoldOwnProgram();

/// The start of the elevated update step, for a command line's Arguments: the request that
/// they carry (ElevatedRequestIn), or nothing when they are not the internal argument, and
/// then nothing is checked or done. For a request, in this order: the step does not run where
/// the DLL search was not kept to System32 (SystemDllsOnly: what RestrictDllSearch answered),
/// since a DLL that anyone left beside the exe or in the current folder would run with the
/// step's rights; Hold holds the step's own program (HoldOwnProgram); and System becomes the
/// elevated step, which writes only a folder that nobody without those rights may change.
/// A malformed request or a refusal fails with OperationError before anything after it is
/// done: the step is to tell it and end.
std::optional<ElevatedRequest> StartElevatedStep(std::wstring_view Arguments, bool SystemDllsOnly,
                                                 const std::function<void()>& Hold, WindowsServices& System);

}  // namespace kestrune::win32
