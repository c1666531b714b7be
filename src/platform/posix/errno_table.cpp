// Linux services: the one table from errno to the platform's failure numbers.
//
//   errno                                        number  meaning to the updater
//   EACCES EPERM ENAMETOOLONG (a listing)          77    a folder that may not be listed: passed over
//   EBUSY ETXTBSY EAGAIN                           70    held by another program: close and retry
//   ENOENT (a file)                                53    file not found
//   ENOENT (a folder) ENOTDIR                      76    path not found
//   ENOSPC EDQUOT EFBIG                            61    disk full
//   EIO                                            57    device I/O error
//   ENOMEDIUM ENXIO ENODEV                         71    disk not ready
//   ESTALE EHOSTDOWN EHOSTUNREACH ENETDOWN ...     68    device unavailable
//   ENAMETOOLONG EILSEQ EINVAL                     52    bad file name
//   ENOMEM                                         7     out of memory
//   EACCES EPERM EROFS, anything else (ELOOP, ...) 75    refused: read-only, not permitted, ...
// The description is always the system's own text for the errno.
#include "platform/posix/errno_table.h"

#include <cerrno>
#include <cstring>

namespace kestrune::posix {

namespace {

int NumberFor(int Errno, Subject What) {
    if (What == Subject::Listing && (Errno == EACCES || Errno == EPERM || Errno == ENAMETOOLONG)) {
        return ErrorNumber::FolderNotListable;
    }
    switch (Errno) {
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return ErrorNumber::FileInUse;
    case ENOENT:
        return What == Subject::File ? ErrorNumber::FileNotFound : ErrorNumber::PathNotFound;
    case ENOTDIR:
        return ErrorNumber::PathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ErrorNumber::DiskFull;
    case EIO:
        return ErrorNumber::DeviceIoError;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
        return ErrorNumber::DiskNotReady;
    case ESTALE:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENOTCONN:
        return ErrorNumber::DeviceUnavailable;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
        return ErrorNumber::BadFileName;
    case ENOMEM:
        return ErrorNumber::OutOfMemory;
    default:
        return ErrorNumber::PathAccessError;
    }
}

}  // namespace

OperationError ErrorFromErrno(int Errno, Subject What) {
    return OperationError(NumberFor(Errno, What), std::strerror(Errno));
}

OperationError LastError(Subject What) { return ErrorFromErrno(errno, What); }

void ThrowLastError(Subject What) { throw LastError(What); }

LastFailure LastFailureKind() {
    switch (errno) {
    case EINTR: return LastFailure::Interrupted;
    case EXDEV:
    case ENOSYS:
    case EINVAL:
    case EOPNOTSUPP:
    case EBADF: return LastFailure::Unsupported;
    case EAGAIN:
    case EBUSY: return LastFailure::Busy;
    case EEXIST: return LastFailure::Exists;
    case ENOENT: return LastFailure::NoEntry;
    case ENOTDIR: return LastFailure::NotAFolder;
    case EACCES: return LastFailure::Denied;
    case EPERM: return LastFailure::NotPermitted;
    case ELOOP: return LastFailure::Link;
    default: return LastFailure::Other;
    }
}

}  // namespace kestrune::posix
