// Reference counting and the base interface query of every framework object.
#include "media/framework/Unknown.h"

#include <cstdlib>

HRESULT GetInterface(IUnknown* unk, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    *object = unk;
    unk->AddRef();
    return S_OK;
}

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : objectName(name ? name : ""), owner(outer ? outer : &inner)
{
}

CUnknown::~CUnknown() = default;

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown) {
        *object = &inner;
        NonDelegatingAddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++refCount); }

ULONG CUnknown::NonDelegatingRelease()
{
    int32_t count = --refCount;
    if (count == 0) {
        // Guard against a release from inside the destructor (an interface handed out and
        // given back while tearing down).
        refCount = 1;
        OnFinalRelease();
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* memory) { std::free(memory); }
