// Linux services: the one table from errno to the platform's failure numbers.
#pragma once

#include <string>

#include "platform/errors.h"

namespace kestrune::posix {

/// Whether a missing name was meant as a file or as a folder: the two get different numbers.
/// A folder being listed that may not be listed, or whose path is too long, is
/// FolderNotListable: the search passes over it.
enum class Subject { File, Folder, Listing };

/// The OperationError for a system error number. The table (errno_table.cpp) is the only place
/// that looks at errno values.
OperationError ErrorFromErrno(int Errno, Subject What = Subject::File);

/// The OperationError for the current errno, that is for the system call that just failed.
OperationError LastError(Subject What = Subject::File);

/// What the system call that just failed means to code that calls it again or falls back to
/// another call.
enum class LastFailure {
    Interrupted,  // a signal came first: call again
    Unsupported,  // the call cannot serve these files: take a plainer one
    Busy,         // someone else holds the file, or a lease was refused
    Exists,       // the name is taken
    NoEntry,      // nothing has that name
    NotAFolder,   // a name on the way is no folder
    Denied,       // the permission bits refuse it
    NotPermitted, // the system refuses it whatever the bits (another user's file, say)
    Link,         // the name is a link that was not to be followed
    Other,
};
LastFailure LastFailureKind();

/// Whether a failure of that kind means the name names nothing there.
inline bool NamesNothing(LastFailure Kind) { return Kind == LastFailure::NoEntry || Kind == LastFailure::NotAFolder; }

/// Throws the OperationError for the current errno.
[[noreturn]] void ThrowLastError(Subject What = Subject::File);

}  // namespace kestrune::posix
