// Basic value types of the media framework: fixed-width integers under the names the
// interfaces use, times, states and directions.
#pragma once

#include "media/framework/Guid.h"
#include "platform/Result.h"
#include "platform/window/Window.h"

#include <cstdint>

using BYTE = uint8_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using LONGLONG = int64_t;
using LONG_PTR = intptr_t;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;

// Media times in 100-ns units.
using REFERENCE_TIME = int64_t;
// Media times in seconds, as the position interface has them.
using REFTIME = double;
// A window handle passed through the event interface.
using OAHWND = intptr_t;
using OAFilterState = int32_t;

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000; // 100-ns units in one second
constexpr REFERENCE_TIME kUnitsPerMs = 10000;        // 100-ns units in one millisecond

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr int kMaxFilterName = 128; // characters, terminator included
constexpr int kMaxPinName = 128;    // characters, terminator included

// Task memory: what one side allocates and the other frees (media type format blocks, names).
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);
