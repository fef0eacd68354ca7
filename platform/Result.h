// Result codes shared by every layer: the 32-bit status values the media framework and the
// system's own operations return, and the tests on them.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT MakeResult(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A platform last-error value as a result code: 0 and below stay, v > 0 becomes 0x8007xxxx.
constexpr HRESULT HResultFromWin32(int32_t error)
{
    return error <= 0 ? error : MakeResult((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}
