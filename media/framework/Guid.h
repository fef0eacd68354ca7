// Identifiers of interfaces, classes, media types and formats (128-bit GUIDs), and the names
// they carry in log lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The identifier of a four-character code ('YV12' and the like): the code in the first field,
// a fixed tail shared by all such identifiers of this system.
constexpr GUID FourCCGuid(uint32_t fourcc)
{
    return GUID{fourcc, 0x7A5E, 0x4D10, {0x9B, 0x3C, 0x51, 0x7E, 0xA0, 0x2D, 0x6C, 0x11}};
}
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// "%08X-%04X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X" of the identifier.
std::string GuidText(const GUID& id);
// The name of a known identifier ("MEDIATYPE_Video", "GUID_NULL", ...), else GuidText.
std::string GuidName(const GUID& id);
// Adds a name for an identifier (the system's own filters and interfaces name themselves).
void RegisterGuidName(const GUID& id, const std::string& name);
