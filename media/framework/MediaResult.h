// Result codes of the media framework, beside the general ones of platform/Result.h.
#pragma once

#include "platform/Result.h"

// Each framework result code is a named compile-time constant of the platform result type. Most
// are built with MakeResult, while the two VFW_S codes are plain literals. The last name is an
// alias, so code that tests for either name matches the same value.
constexpr HRESULT E_ABORT = MakeResult(0x80004004u);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeResult(0x80040200u);
constexpr HRESULT VFW_E_NEED_OWNER = MakeResult(0x80040202u);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeResult(0x80040203u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeResult(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeResult(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeResult(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeResult(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeResult(0x8004020Au);
constexpr HRESULT VFW_E_BADALIGN = MakeResult(0x8004020Eu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeResult(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeResult(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeResult(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = MakeResult(0x80040212u);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeResult(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = MakeResult(0x80040227u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeResult(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = MakeResult(0x80040241u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeResult(0x8004025Fu);
constexpr HRESULT VFW_E_TIMEOUT = MakeResult(0x8004022Eu);
constexpr HRESULT VFW_E_NOT_FOUND = MakeResult(0x80040216u);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeResult(0x80040249u);
constexpr HRESULT VFW_E_NO_INTERFACE = MakeResult(0x80040259u);
// The media type is not accepted: every refusal by type, at connection and at a type check.
constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = MakeResult(0x80040248u);
// Both names hold one value, so a check against VFW_E_TYPE_NOT_ACCEPTED also catches a
// VFW_E_INVALID_MEDIA_TYPE returned elsewhere, and the reverse.
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = VFW_E_INVALID_MEDIA_TYPE;
