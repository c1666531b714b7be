// Windows errors: the one translation from Windows error codes to OperationError.
#pragma once

#include "platform/errors.h"

namespace kestrune::win32 {

/// The OperationError for a Windows error code: the number of errors.h that the table gives
/// it, and the system's own message text.
OperationError SystemError(unsigned long Code);

/// The error of the system call that just failed.
OperationError LastSystemError();

/// The error of a folder listing: a folder that the user may not list, or whose path is too
/// long for any call, is FolderNotListable; any other code as SystemError gives it.
OperationError ListingError(unsigned long Code);
OperationError LastListingError();

[[noreturn]] void FailWith(unsigned long Code);
[[noreturn]] void FailWithLastError();

/// Whether the file call that just failed was refused access to its file, which either the
/// file's own protection or another program's hold on it can cause.
bool LastCallWasDenied();

/// Whether the listing call that just failed did so only because the list has no more entries.
bool LastCallEndedList();

/// Whether the call that just failed did so because the user declined the system's prompt.
bool LastCallWasDeclined();

/// The errors that mean "this name names nothing": a probe answers them with no.
bool MeansNotFound(const OperationError& Failure);

}  // namespace kestrune::win32
