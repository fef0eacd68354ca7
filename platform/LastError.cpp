// Per-thread last error and result-code descriptions.
#include "platform/LastError.h"

#include <cerrno>
#include <cstdio>

namespace platform {

namespace {
// thread_local gives each thread its own value, starting at 0, so a failure on one thread never
// overwrites what another is about to read.
thread_local uint32_t lastError = 0;

// One row of kDescriptions: a result code and the text ResultDescription returns for it.
struct CodeText {
    uint32_t code;
    const char* text;
};

// Descriptions of the codes this system can meet; Win32 errors appear as 0x8007xxxx.
constexpr CodeText kDescriptions[] = {
    {0x00000000u, "The operation completed successfully"},
    {0x00000001u, "The operation completed with a false result"},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80070001u, "Incorrect function"},
    {0x80070002u, "The system cannot find the file specified"},
    {0x80070003u, "The system cannot find the path specified"},
    {0x80070004u, "The system cannot open the file"},
    {0x80070005u, "Access is denied"},
    {0x80070006u, "The handle is invalid"},
    {0x80070008u, "Not enough storage is available to process this command"},
    {0x8007000Eu, "Not enough storage is available to complete this operation"},
    {0x80070012u, "There are no more files"},
    {0x80070013u, "The media is write protected"},
    {0x80070015u, "The device is not ready"},
    {0x8007001Fu, "A device attached to the system is not functioning"},
    {0x80070020u, "The process cannot access the file because it is being used by another process"},
    {0x80070026u, "Reached the end of the file"},
    {0x80070032u, "The request is not supported"},
    {0x80070050u, "The file exists"},
    {0x80070057u, "The parameter is incorrect"},
    {0x8007006Du, "The pipe has been ended"},
    {0x80070070u, "There is not enough space on the disk"},
    {0x8007007Bu, "The filename, directory name, or volume label syntax is incorrect"},
    {0x8007007Eu, "The specified module could not be found"},
    {0x8007007Fu, "The specified procedure could not be found"},
    {0x80070091u, "The directory is not empty"},
    {0x800700AAu, "The requested resource is in use"},
    {0x800700B7u, "Cannot create a file when that file already exists"},
    {0x800700CEu, "The filename or extension is too long"},
    {0x800700DFu, "The file size exceeds the limit allowed and cannot be saved"},
    {0x8007010Bu, "The directory name is invalid"},
    {0x8007045Du, "The request could not be performed because of an I/O device error"},
    {0x8007048Fu, "The device is not connected"},
    {0x80070578u, "Invalid window handle"},
    {0x8007057Fu, "Cannot find window class"},
    {0x80070582u, "Class already exists"},
    {0x00040103u, "No more items"},
    {0x80040209u, "The operation cannot be performed because the pins are not connected"},
    {0x8004020Eu, "The buffer is not aligned as required"},
    {0x80040248u, "The specified media type is not accepted"},
};
} // namespace

// Both act only on the calling thread's value.
uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t error) { lastError = error; }

// A pure mapping that leaves lastError alone. Several errno values share a code: EMFILE and ENFILE
// both give 4, ENOSPC and EDQUOT both give 112.
uint32_t LastErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS_CODE;
    case ENOENT: return ERROR_FILE_NOT_FOUND_CODE;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND_CODE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES_CODE;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED_CODE;
    case EBADF: return ERROR_INVALID_HANDLE_CODE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY_CODE;
    case EROFS: return ERROR_WRITE_PROTECT_CODE;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY_CODE;
    case EEXIST: return ERROR_ALREADY_EXISTS_CODE;
    case EINVAL: return ERROR_INVALID_PARAMETER_CODE;
    case EPIPE: return ERROR_BROKEN_PIPE_CODE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL_CODE;
    case EFBIG: return ERROR_FILE_TOO_LARGE_CODE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE_CODE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY_CODE;
    case EISDIR: return ERROR_DIRECTORY_CODE;
    case EIO: return ERROR_IO_DEVICE_CODE;
    case ENODEV:
    case ENXIO: return ERROR_DEVICE_NOT_CONNECTED_CODE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED_CODE;
    // Every errno not listed above, EAGAIN and EINTR included, lands here.
    default: return 31; // a device attached to the system is not functioning
    }
}

// Reads errno at the moment of the call, so it has to run before anything else that could change
// errno.
uint32_t SetLastErrorFromErrno()
{
    lastError = LastErrorFromErrno(errno);
    return lastError;
}

// Linear search over kDescriptions, compared as unsigned 32 bits so a negative HRESULT matches its
// 0x8... row; an unknown code gives an empty text.
std::string ResultDescription(HRESULT code)
{
    for (const CodeText& entry : kDescriptions) {
        if (entry.code == static_cast<uint32_t>(code)) {
            return entry.text;
        }
    }
    return {};
}

std::string ResultText(HRESULT code)
{
    char head[16];
    // head takes "0x", eight hex digits, a space and the terminator, 12 of its 16 bytes. Example:
    // 0x80070070 gives "0x80070070 There is not enough space on the disk"; an unknown code keeps
    // only the head with its trailing space.
    std::snprintf(head, sizeof head, "0x%08X ", static_cast<uint32_t>(code));
    return head + ResultDescription(code);
}

std::string LastErrorText(uint32_t error)
{
    // The value goes through HResultFromWin32 before the lookup, so the table is searched for the
    // converted code, not the raw last-error number.
    return ResultText(HResultFromWin32(static_cast<int32_t>(error)));
}

} // namespace platform
