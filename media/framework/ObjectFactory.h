// Object creation by class identifier: the framework's own classes and a registry the system's
// filters add to, which also lists the converters intelligent connection may insert and the
// sources that open files by extension.
#pragma once

#include "media/framework/Unknown.h"

#include <string>
#include <vector>

// Makes an object with no reference taken; *result tells whether it is usable.
using CreateInstanceFunction = CUnknown* (*)(IUnknown* outer, HRESULT* result);

enum ClassFlags : uint32_t {
    ClassConverter = 0x1,  // may be inserted between two pins by Connect
    ClassFileSource = 0x2, // opens files (IFileSourceFilter) with the extensions listed
};

struct ClassEntry {
    CLSID clsid;
    std::wstring name;                   // the name a filter gets when the graph adds it itself
    CreateInstanceFunction create;
    uint32_t flags = 0;
    std::vector<std::wstring> extensions; // lower case with the dot, for file sources (".avi")
};

// Adds or replaces a class. Registration is explicit (a static registrar in a static library
// may never be linked in): the system registers its filters at start-up, tests their own.
void RegisterClass(const ClassEntry& entry);
void UnregisterClass(REFCLSID clsid);
// Classes with any of flags, in registration order.
std::vector<ClassEntry> RegisteredClasses(uint32_t flags);
// The file source registered for the extension of fileName (case-insensitive), if any.
bool FindFileSource(const std::wstring& fileName, ClassEntry& entry);

// Creates an object and answers iid. With an outer object only IID_IUnknown can be asked for
// (the inner face of the aggregated object). REGDB_E_CLASSNOTREG for an unknown class.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110u);
