// The class registry and object creation.
#include "media/framework/ObjectFactory.h"

#include "media/framework/CaptureGraphBuilder.h"
#include "media/framework/FilterGraph.h"
#include "media/framework/MemAllocator.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace {

std::mutex registryLock; // guards Registry()

std::vector<ClassEntry>& Registry()
{
    // Built on first use with three built-in classes whose flags are 0, so RegisteredClasses and
    // FindFileSource never return them.
    static std::vector<ClassEntry> entries = {
        ClassEntry{CLSID_FilterGraph, L"Filter Graph", &CFilterGraph::CreateInstance, 0, {}},
        ClassEntry{CLSID_CaptureGraphBuilder, L"Capture Graph Builder", &CCaptureGraphBuilder::CreateInstance, 0, {}},
        ClassEntry{CLSID_MemoryAllocator, L"Memory Allocator", &CMemAllocator::CreateInstance, 0, {}},
    };
    return entries;
}

std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

} // namespace

void RegisterClass(const ClassEntry& entry)
{
    std::lock_guard lock(registryLock);
    auto& entries = Registry();
    // An entry with the same class id is replaced in place, so ids stay unique and the order is
    // kept.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const ClassEntry& e) { return e.clsid == entry.clsid; });
    if (it != entries.end()) {
        *it = entry;
    } else {
        entries.push_back(entry);
    }
}

void UnregisterClass(REFCLSID clsid)
{
    std::lock_guard lock(registryLock);
    std::erase_if(Registry(), [&](const ClassEntry& e) { return e.clsid == clsid; });
}

std::vector<ClassEntry> RegisteredClasses(uint32_t flags)
{
    std::lock_guard lock(registryLock);
    std::vector<ClassEntry> found;
    for (const ClassEntry& entry : Registry()) {
        // An entry matches if it shares any bit with flags, so flags 0 returns nothing.
        if (entry.flags & flags) {
            found.push_back(entry);
        }
    }
    return found;
}

bool FindFileSource(const std::wstring& fileName, ClassEntry& found)
{
    // The extension includes the dot ("clip.AVI" gives ".avi") and is compared case-insensitively
    // with each registered extension as written. The first matching entry in registry order wins.
    size_t dot = fileName.find_last_of(L'.');
    if (dot == std::wstring::npos) {
        return false;
    }
    std::wstring extension = Lower(fileName.substr(dot));
    std::lock_guard lock(registryLock);
    for (const ClassEntry& entry : Registry()) {
        if ((entry.flags & ClassFileSource) &&
            std::any_of(entry.extensions.begin(), entry.extensions.end(),
                        [&](const std::wstring& e) { return Lower(e) == extension; })) {
            found = entry;
            return true;
        }
    }
    return false;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    // An outer object is accepted only when IUnknown is requested.
    if (outer && iid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    CreateInstanceFunction create = nullptr;
    {
        // The registry lock is released before create runs, so a factory can call RegisterClass
        // without deadlocking on this non-recursive mutex.
        std::lock_guard lock(registryLock);
        for (const ClassEntry& entry : Registry()) {
            if (entry.clsid == clsid) {
                create = entry.create;
                break;
            }
        }
    }
    if (!create) {
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT hr = S_OK;
    // A factory may return an object together with a failed code. The query is then skipped, the
    // hold below is dropped, and the factory's code is returned.
    CUnknown* created = create(outer, &hr);
    if (!created) {
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    // Hold the object while it is asked, so that a failed query frees it.
    created->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) {
        hr = created->NonDelegatingQueryInterface(iid, object);
    }
    created->NonDelegatingRelease();
    return hr;
}
