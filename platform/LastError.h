// The per-thread last-error value that platform calls set when they fail, in the classic
// numbering (2 file not found, 3 path not found, 5 access denied, 18 no more files, 112 disk
// full, ...), and the descriptions of result codes for log lines.
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <string>

namespace platform {

enum LastErrorCode : uint32_t {
    ERROR_SUCCESS_CODE = 0,
    ERROR_INVALID_FUNCTION_CODE = 1,
    ERROR_FILE_NOT_FOUND_CODE = 2,
    ERROR_PATH_NOT_FOUND_CODE = 3,
    ERROR_TOO_MANY_OPEN_FILES_CODE = 4,
    ERROR_ACCESS_DENIED_CODE = 5,
    ERROR_INVALID_HANDLE_CODE = 6,
    ERROR_NOT_ENOUGH_MEMORY_CODE = 8,
    ERROR_NO_MORE_FILES_CODE = 18,
    ERROR_WRITE_PROTECT_CODE = 19,
    ERROR_NOT_READY_CODE = 21,
    ERROR_SHARING_VIOLATION_CODE = 32,
    ERROR_HANDLE_EOF_CODE = 38,
    ERROR_NOT_SUPPORTED_CODE = 50,
    ERROR_FILE_EXISTS_CODE = 80,
    ERROR_INVALID_PARAMETER_CODE = 87,
    ERROR_BROKEN_PIPE_CODE = 109,
    ERROR_DISK_FULL_CODE = 112,
    ERROR_INVALID_NAME_CODE = 123,
    ERROR_MOD_NOT_FOUND_CODE = 126,
    ERROR_PROC_NOT_FOUND_CODE = 127,
    ERROR_DIR_NOT_EMPTY_CODE = 145,
    ERROR_BUSY_CODE = 170,
    ERROR_ALREADY_EXISTS_CODE = 183,
    ERROR_FILENAME_EXCED_RANGE_CODE = 206,
    ERROR_FILE_TOO_LARGE_CODE = 223,
    ERROR_DIRECTORY_CODE = 267,
    ERROR_IO_DEVICE_CODE = 1117,
    ERROR_DEVICE_NOT_CONNECTED_CODE = 1167,
    ERROR_INVALID_WINDOW_HANDLE_CODE = 1400,
    ERROR_CANNOT_FIND_WND_CLASS_CODE = 1407,
    ERROR_CLASS_ALREADY_EXISTS_CODE = 1410,
};

uint32_t GetLastError();
void SetLastError(uint32_t error);

// Maps an errno value onto the last-error numbering; unknown values become 31 (general failure).
uint32_t LastErrorFromErrno(int err);
// Sets the last error from errno and returns it.
uint32_t SetLastErrorFromErrno();

// Short English description of a result code; empty where none is known.
std::string ResultDescription(HRESULT code);
// "0x%08X %s": the code and its description.
std::string ResultText(HRESULT code);
// The text of a last-error value, turned into a result code first.
std::string LastErrorText(uint32_t error);

} // namespace platform
